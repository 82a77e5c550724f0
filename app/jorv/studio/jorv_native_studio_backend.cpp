/*
 * Carries studio calls to the native end of a method channel and handles the calls that come back.
 * call() wraps method and params into one "request" and turns the reply into a value or a
 * JorvFailure. install() routes incoming calls to handle(), which answers close checks and puts
 * notifications off to a later event-loop turn. After dispose() incoming work ends quietly, and
 * guarded pointers cover the case that the object itself is gone.
 */
#include "app/jorv/studio/jorv_native_studio_backend.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

#include "app/jorv/jorv_failure.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

const QString kRequestFailed = QStringLiteral("REQUEST_FAILED");
const QString kNotDone = QStringLiteral("操作未完成");

QString orDefault(const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; }

// A missing member, one of another type and an empty text all give the fallback, so a malformed
// error object cannot cause a second failure.
QString nonEmptyText(const Json& object, const char* key, const QString& fallback) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return fallback;
    return orDefault(jsonToQString(it->get_ref<const std::string&>()), fallback);
}

}  // namespace

JorvNativeStudioBackend::JorvNativeStudioBackend(Messenger* messenger, QObject* parent)
    : StudioBackend(parent), m_channel(QString::fromLatin1(kChannel), messenger, ChannelSide::Interface) {}

JorvNativeStudioBackend::~JorvNativeStudioBackend() { dispose(); }

QCoro::Task<Json> JorvNativeStudioBackend::call(QString method, Json params) {
    Json arguments = Json::object();
    arguments["method"] = method.toStdString();
    // Params that are no object are replaced by an empty one, so the native end gets an object in
    // every case.
    arguments["params"] = params.is_object() ? std::move(params) : Json::object();
    Json reply;
    try {
        auto invoking = m_channel.invokeMethod(QStringLiteral("request"), arguments);
        reply = co_await invoking;
    } catch (const ChannelError& error) {
        throw JorvFailure(orDefault(error.code(), kRequestFailed), orDefault(error.message(), kNotDone));
    } catch (const MethodNotImplemented&) {
        throw JorvFailure(kRequestFailed, kNotDone);
    }
    if (!reply.is_object()) throw JorvFailure(kRequestFailed, kNotDone);
    const auto ok = reply.find("ok");
    // Only a boolean true is success. {"ok": true} without a value gives null, while {"ok": 1}
    // ends as a failure.
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
        const auto value = reply.find("value");
        Json result = value != reply.end() ? std::move(*value) : Json();
        co_return result;
    }
    const auto error = reply.find("error");
    const Json& failure = error != reply.end() && error->is_object() ? *error : jsonread::emptyObject();
    // Each part falls back on its own: an error with just the code DENIED keeps it and gets the
    // default message.
    throw JorvFailure(nonEmptyText(failure, "code", kRequestFailed), nonEmptyText(failure, "message", kNotDone));
}

// The reply's value is dropped; the wait is there so that a failure reaches the caller.
QCoro::Task<void> JorvNativeStudioBackend::refresh() {
    auto calling = call(QStringLiteral("home.snapshot"), Json{{"renderer", "flutter"}});
    co_await calling;
}

void JorvNativeStudioBackend::install(NotifyHandler onNotify, CloseCheck canClose) {
    if (m_disposed) return;
    m_onNotify = std::move(onNotify);
    m_canClose = std::move(canClose);
    m_installed = true;
    // The channel may still call the handler after this object is gone; the guarded pointer then
    // gives a null answer.
    QPointer<JorvNativeStudioBackend> self(this);
    m_channel.setMethodCallHandler([self](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        if (!self) co_return Json();
        auto handling = self->handle(method, arguments);
        Json answer = co_await handling;
        co_return answer;
    });
}

QCoro::Task<Json> JorvNativeStudioBackend::handle(QString method, Json arguments) {
    if (m_disposed) co_return Json();
    if (method == QLatin1String("notify")) {
        if (!arguments.is_object()) co_return Json();
        // Listeners hear of it after the native end has its answer.
        QPointer<JorvNativeStudioBackend> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, event = std::move(arguments)] {
                if (!self || self->m_disposed) return;
                emit self->events(event);
                // A slot of the signal above may have disposed or deleted the backend, so both are
                // checked again.
                if (!self || self->m_disposed || !self->m_onNotify) return;
                const NotifyHandler handler = self->m_onNotify;  // it may dispose the backend
                handler(Json(event));
            },
            Qt::QueuedConnection);
        co_return Json();
    }
    if (method == QLatin1String("canClose")) {
        // Without a check nothing stands against closing.
        if (!m_canClose) co_return Json(true);
        // The copy keeps the function alive while its coroutine waits, even if dispose() clears
        // the member meanwhile.
        const CloseCheck check = m_canClose;
        auto asking = check();
        const bool answer = co_await asking;
        co_return Json(answer);
    }
    co_return Json();
}

void JorvNativeStudioBackend::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    // Only a handler set by install() is removed.
    if (m_installed) m_channel.setMethodCallHandler({});
    m_onNotify = {};
    m_canClose = {};
}

}  // namespace kelto
