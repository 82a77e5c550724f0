/*
 * Serves the method calls of one channel by opening, steering and closing app windows and a single
 * home window. Calls enter through the handler set in the constructor and go to handle(), which
 * works on the registry m_apps or on m_home. In the other direction, closings and menu actions go
 * out as events, and requests made by the home window are relayed over the same channel with their
 * outcome turned into an answer map. Window closings come back through appClosed() and
 * homeClosed(), which drop the entry or pointer before they send the event. Callbacks and
 * coroutines can outlive the host, so the callbacks hold it through a QPointer.
 */
#include "host/kelto_jorv_window_host.h"

#include <QApplication>

#include <cmath>
#include <limits>

#include "engine/detach.h"
#include "engine/json_read.h"
#include "host/kelto_callback_result.h"
#include "host/main_flutter_window.h"

namespace kelto {

namespace {

Json windowIdMap(qint64 id) {
    Json map = Json::object();
    map["windowId"] = id;
    return map;
}

// Has the shape {"ok": false, "error": {"code", "message"}}, the counterpart of the {"ok": true,
// "value"} map that relayHomeRequest() builds on success.
Json failureAnswer(const QString& code, const QString& message) {
    Json error = Json::object();
    error["code"] = code.toStdString();
    error["message"] = message.toStdString();
    Json answer = Json::object();
    answer["ok"] = false;
    answer["error"] = std::move(error);
    return answer;
}

std::optional<QString> text(const Json& arguments, const char* key) { return jsonread::optString(arguments, key); }

}  // namespace

KeltoJorvWindowHost::KeltoJorvWindowHost(Messenger* messenger, Options options, QObject* parent)
    : QObject(parent),
      m_messenger(messenger),
      m_channel(QString::fromLatin1(kChannel), messenger, ChannelSide::Host),
      m_options(std::move(options)) {
    QPointer<KeltoJorvWindowHost> self(this);
    m_channel.setMethodCallHandler([self](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        if (!self) throw MethodNotImplemented(QString::fromLatin1(kChannel), method);
        // Arguments that are not a map become an empty one, so the lookups in handle() find no
        // keys and take their path for missing values.
        auto handling = self->handle(method, arguments.is_object() ? arguments : Json::object());
        Json answer = co_await handling;
        co_return answer;
    });
}

// A studio window that is open stays: its requests are then answered
// "window_closed".
KeltoJorvWindowHost::~KeltoJorvWindowHost() = default;

// The pointer is borrowed: the registry owns the app, and a close handled during a co_await can
// remove it, so look it up again after waiting.
KeltoJorvRemoteApp* KeltoJorvWindowHost::app(qint64 windowId) const {
    const auto found = m_apps.find(windowId);
    return found == m_apps.end() ? nullptr : found->second.get();
}

std::optional<qint64> KeltoJorvWindowHost::windowId(const Json& arguments) {
    const auto it = arguments.find("windowId");
    if (it == arguments.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number_unsigned()) return qint64(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT64_MAX));
    if (it->is_number_float()) {
        // Truncation goes toward zero: 7.9 gives 7 and -2.5 gives -2. NaN and the infinities
        // survive it and are refused on the next line.
        const double d = std::trunc(it->get<double>());
        if (!std::isfinite(d)) return std::nullopt;
        if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
        // The bound is 2 to the power 63, because the largest qint64 has no exact double. Casting
        // a double outside the range is undefined, so 1e19 is clamped to the maximum here instead.
        if (d >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
        return qint64(d);
    }
    return std::nullopt;
}

// The call is detached: the sender does not wait for the interface, and no result comes back to
// it.
void KeltoJorvWindowHost::sendEvent(const char* method, const Json& arguments) {
    auto call = m_channel.invokeMethod(QString::fromLatin1(method), arguments);
    detach(std::move(call), QStringLiteral("Jorv window event"));
}

// Picks the action by the method's name. App calls whose window is not open are not errors: they
// answer null, or false for "app.alert". A name that matches no branch ends in
// MethodNotImplemented at the bottom.
QCoro::Task<Json> KeltoJorvWindowHost::handle(QString method, Json arguments) {
    QPointer<KeltoJorvWindowHost> self(this);
    if (method == QLatin1String("home.show")) {
        showHome();
        co_return Json(nullptr);
    }
    if (method == QLatin1String("home.notify")) {
        if (m_home) m_home->notify(arguments);
        co_return Json(nullptr);
    }
    if (method == QLatin1String("home.close")) {
        if (m_home) {
            // QWidget::close() delivers the close event before it returns, so the approval has to
            // be set first.
            m_home->setApproved(true);
            m_home->close();
        }
        co_return Json(nullptr);
    }
    if (method == QLatin1String("app.open")) {
        auto opening = openApp(std::move(arguments));
        Json answer = co_await opening;
        co_return answer;
    }
    if (method == QLatin1String("app.resize")) {
        const auto id = windowId(arguments);
        const auto mode = text(arguments, "mode");
        // Checked before the window is looked up, so a wrong mode is reported as an error even
        // when no such window is open.
        if (!id || !mode || (*mode != QLatin1String("phone") && *mode != QLatin1String("wide"))) {
            throw ChannelError(QStringLiteral("invalid_size"), QStringLiteral("不支持的显示比例"));
        }
        KeltoJorvRemoteApp* target = app(*id);
        if (!target) co_return Json(nullptr);
        CallbackResult<bool> done;
        auto callback = done.callback();
        // The resize callback carries no value; the constant true only completes the wait, and the
        // call is answered once the resize has reported back.
        target->resize(*mode, [callback] { callback(true); });
        auto waiting = done.wait();
        co_await waiting;
        co_return Json(nullptr);
    }
    if (method == QLatin1String("app.focus")) {
        if (const auto id = windowId(arguments)) {
            if (KeltoJorvRemoteApp* target = app(*id)) target->focus();
        }
        co_return Json(nullptr);
    }
    if (method == QLatin1String("app.close")) {
        if (const auto id = windowId(arguments)) {
            const auto found = m_apps.find(*id);
            if (found != m_apps.end()) {
                // Taken out of the registry before finish(), so an appClosed() arriving from
                // inside it finds no entry and does not delete the app a second time. The local
                // pointer deletes it when this block ends.
                std::unique_ptr<KeltoJorvRemoteApp> ended = std::move(found->second);
                m_apps.erase(found);
                ended->setQuiet(true);
                ended->finish();
            }
        }
        co_return Json(nullptr);
    }
    if (method == QLatin1String("app.alert")) {
        const auto id = windowId(arguments);
        KeltoJorvRemoteApp* target = id ? app(*id) : nullptr;
        // A missing window gives the same answer as a refusal. An absent "cancel" stays absent,
        // while an absent "confirm" gets a default label.
        if (!target) co_return Json(false);
        CallbackResult<bool> done;
        target->alert(text(arguments, "title").value_or(QString()), text(arguments, "message").value_or(QString()),
                      text(arguments, "confirm").value_or(QStringLiteral("好")), text(arguments, "cancel"),
                      done.callback());
        auto waiting = done.wait();
        const bool confirmed = co_await waiting;
        co_return confirmed;
    }
    if (method == QLatin1String("canvas.open")) {
        const auto session = text(arguments, "sessionId");
        // Both ways end in an error; only the code differs. The first needs an existing home
        // window, a window id and a session id that is not empty.
        if (m_home && windowId(arguments) && session && !session->isEmpty()) {
            throw ChannelError(QStringLiteral("LEGACY_CANVAS_UNAVAILABLE"),
                               QStringLiteral("设计器已改用共享 Flutter 画布"));
        }
        throw ChannelError(QStringLiteral("no_workspace"), QStringLiteral("应用窗口没有打开"));
    }
    if (method == QLatin1String("canvas.close")) co_return Json(nullptr);
    if (method == QLatin1String("closeAll")) {
        // The loop runs over a local map, so an appClosed() called from finish() searches the
        // empty m_apps and cannot erase an entry under the iteration. The clear() gives the
        // moved-from map a definite state.
        auto apps = std::move(m_apps);
        m_apps.clear();
        for (auto& [id, ended] : apps) {
            ended->setQuiet(true);
            ended->finish();
        }
        co_return Json(nullptr);
    }
    if (method == QLatin1String("main.focus")) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* main = qobject_cast<MainFlutterWindow*>(window)) {
                main->raise();
                main->activateWindow();
                break;
            }
        }
        co_return Json(nullptr);
    }
    if (method == QLatin1String("debug.state")) {
        Json apps = Json::array();
        for (const auto& [id, entry] : m_apps) apps.push_back(entry->state());
        Json state = Json::object();
        // True only while the window is visible; a home window that exists but is hidden counts as
        // false.
        state["home"] = bool(m_home && m_home->isVisible());
        state["apps"] = std::move(apps);
        state["canvas"] = nullptr;
        co_return state;
    }
    throw MethodNotImplemented(QString::fromLatin1(kChannel), method);
}

// Answers null once the app has launched, or at once if its window is already open. Bad arguments,
// a failed construction and a failed launch are thrown as ChannelError, the last two under the
// same code.
QCoro::Task<Json> KeltoJorvWindowHost::openApp(Json arguments) {
    const auto id = windowId(arguments);
    const auto session = text(arguments, "sessionId");
    if (!id || !session || session->isEmpty()) {
        throw ChannelError(QStringLiteral("invalid_window"), QStringLiteral("应用窗口参数无效"));
    }
    // One window per id: a second open only brings the first to the front, and its other
    // arguments, the session id among them, are not compared or used.
    if (KeltoJorvRemoteApp* open = app(*id)) {
        open->focus();
        co_return Json(nullptr);
    }
    QPointer<KeltoJorvWindowHost> self(this);
    std::unique_ptr<KeltoJorvRemoteApp> created;
    try {
        created = std::make_unique<KeltoJorvRemoteApp>(
            *id, m_messenger, arguments,
            [self](qint64 windowId, bool byUser) {
                if (self) self->appClosed(windowId, byUser);
            },
            [self](qint64 windowId, const QString& action) {
                if (!self) return;
                Json event = windowIdMap(windowId);
                event["action"] = action.toStdString();
                self->sendEvent("app.menu", event);
            },
            m_options.folders);
    } catch (const Failure& failure) {
        // Nothing has been registered yet at this point, so a failed construction leaves m_apps
        // unchanged.
        throw ChannelError(QStringLiteral("app_launch_failed"), failure.message());
    }
    KeltoJorvRemoteApp* launching = created.get();
    // Registered before the launch, so that calls and callbacks arriving while it is awaited find
    // the app. One of them may also remove it, which is why launching is not touched after the
    // co_await.
    m_apps[*id] = std::move(created);
    CallbackResult<std::optional<QString>> done;
    launching->launch(arguments, done.callback());
    auto waiting = done.wait();
    const std::optional<QString> error = co_await waiting;
    if (error) throw ChannelError(QStringLiteral("app_launch_failed"), *error);
    co_return Json(nullptr);
}

// An id without an entry is fine, as after "app.close", which removes it beforehand. The event
// depends on byUser alone and not on whether an entry was found.
void KeltoJorvWindowHost::appClosed(qint64 windowId, bool byUser) {
    const auto found = m_apps.find(windowId);
    if (found != m_apps.end()) {
        // Its own call-back runs inside it: deleted on a later turn.
        found->second.release()->deleteLater();
        m_apps.erase(found);
    }
    if (byUser) sendEvent("app.closed", windowIdMap(windowId));
}

void KeltoJorvWindowHost::showHome() {
    // At most one home window is tracked: while it exists, another show request activates it
    // instead of making a second one.
    if (m_home) {
        QApplication::setActiveWindow(m_home);
        m_home->activate();
        return;
    }
    QPointer<KeltoJorvWindowHost> self(this);
    auto* home = new KeltoJorvFlutterHomeWindow(
        [self](QString method, Json params) -> QCoro::Task<Json> {
            // The window can outlive the host. Its requests then get a failure map as a normal
            // answer, not an exception.
            if (!self) co_return failureAnswer(QStringLiteral("window_closed"), QStringLiteral("窗口已关闭"));
            auto relay = self->relayHomeRequest(std::move(method), std::move(params));
            Json answer = co_await relay;
            co_return answer;
        },
        [self] {
            if (self) self->homeClosed();
        },
        m_options.studio);
    m_home = home;
    home->show();
}

// The pointer is cleared by hand because the deletion comes later; a "home.show" in between then
// makes a new window instead of activating the closed one.
void KeltoJorvWindowHost::homeClosed() {
    // It deletes itself once closed.
    m_home = nullptr;
    sendEvent("home.closed", nullptr);
}

QCoro::Task<Json> KeltoJorvWindowHost::relayHomeRequest(QString method, Json params) {
    Json request = Json::object();
    request["method"] = method.toStdString();
    request["params"] = std::move(params);
    // The channel is copied so that the coroutine works on locals alone from here on, and the host
    // may go away while the answer is pending.
    const MethodChannel channel = m_channel;
    try {
        auto call = channel.invokeMethod(QStringLiteral("home.request"), request);
        Json value = co_await call;
        Json answer = Json::object();
        answer["ok"] = true;
        answer["value"] = std::move(value);
        co_return answer;
    } catch (const ChannelError& error) {
        // The error's code passes through unchanged, and an empty message gets a general text.
        // Only the two exception types caught here become answer maps; others leave the coroutine.
        co_return failureAnswer(error.code(),
                                error.message().isEmpty() ? QStringLiteral("请求没有完成") : error.message());
    } catch (const MethodNotImplemented&) {
        co_return failureAnswer(QStringLiteral("unavailable"), QStringLiteral("请求没有完成"));
    }
}

}  // namespace kelto
