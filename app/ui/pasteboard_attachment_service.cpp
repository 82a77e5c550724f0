#include "app/ui/pasteboard_attachment_service.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "engine/clock.h"
#include "engine/text.h"

namespace kelto {

namespace {

// A channel call raced against a timer. The call keeps running after the
// timer won; its late answer is dropped.
struct CallRace {
    std::optional<Json> value;
    std::exception_ptr error;
    bool answered = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;

    void wake() {
        if (auto handle = std::exchange(waiter, {})) handle.resume();
    }
};

struct CallRaceAwaiter {
    std::shared_ptr<CallRace> race;
    bool await_ready() const noexcept { return race->answered || race->timedOut; }
    void await_suspend(std::coroutine_handle<> handle) { race->waiter = handle; }
    void await_resume() const noexcept {}
};

QCoro::Task<void> driveCall(std::shared_ptr<CallRace> race, QCoro::Task<Json> call) {
    try {
        race->value.emplace(co_await std::move(call));
    } catch (...) {
        race->error = std::current_exception();
    }
    race->answered = true;
    if (!race->timedOut) race->wake();
}

QCoro::Task<Json> invokeWithin(const MethodChannel& channel, QString method, qint64 timeoutMs) {
    auto race = std::make_shared<CallRace>();
    std::weak_ptr<CallRace> weak = race;
    Timer timer = Clock::current().singleShot(timeoutMs, [weak] {
        auto locked = weak.lock();
        if (!locked || locked->answered) return;
        locked->timedOut = true;
        locked->wake();
    });
    driveCall(race, channel.invokeMethod(method));
    CallRaceAwaiter waiting{race};
    co_await waiting;
    timer.cancel();
    if (!race->answered) throw PasteboardTimeoutError(timeoutMs);
    if (race->error) std::rethrow_exception(race->error);
    Json value = std::move(*race->value);
    co_return value;
}

std::optional<QString> textMember(const Json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || it->is_null()) return std::nullopt;
    return jsonTextForm(*it);
}

// "H:MM:SS.ffffff", the duration form of the time-out text.
QString durationText(qint64 ms) {
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg((ms % 1000) * 1000, 6, 10, QLatin1Char('0'));
}

}  // namespace

PasteboardTimeoutError::PasteboardTimeoutError(qint64 timeoutMs)
    : Failure(QStringLiteral("timeout"),
              QStringLiteral("TimeoutException after %1: Future not completed").arg(durationText(timeoutMs))) {}

PasteboardAttachmentService::PasteboardAttachmentService(Messenger* messenger)
    : m_channel(QString::fromLatin1(kChannel), messenger, ChannelSide::Interface) {}

QCoro::Task<QList<AttachmentItem>> PasteboardAttachmentService::readAttachments() const {
    auto call = invokeWithin(m_channel, QStringLiteral("readAttachments"), kReadTimeoutMs);
    const Json reply = co_await call;
    QList<AttachmentItem> items;
    if (reply.is_null()) co_return items;
    if (!reply.is_array()) throw FormatError(QStringLiteral("Unexpected pasteboard reply"));
    for (const Json& entry : reply) {
        if (!entry.is_object()) continue;
        AttachmentItem item;
        item.path = textMember(entry, "path").value_or(QString());
        if (text::isBlank(item.path)) continue;
        item.label = textMember(entry, "label");
        item.mimeType = textMember(entry, "mimeType");
        items << item;
    }
    co_return items;
}

QCoro::Task<AttachmentItem> PasteboardAttachmentService::prepareImage(AttachmentItem attachment) const {
    if (!attachment.isImage() || attachment.desktopContext) co_return attachment;
    Json arguments = Json::object();
    arguments["path"] = qStringToJson(attachment.path);
    auto call = m_channel.invokeMethod(QStringLiteral("prepareImage"), arguments);
    const Json reply = co_await call;
    const Json map = reply.is_object() ? reply : Json::object();
    const QString path = textMember(map, "path").value_or(QString());
    const QString mimeType = textMember(map, "mimeType").value_or(QString());
    if (path.isEmpty() || !mimeType.startsWith(QLatin1String("image/")))
        throw FormatError(QStringLiteral("图片准备未返回可用文件"));
    AttachmentItem prepared;
    prepared.path = path;
    prepared.mimeType = mimeType;
    prepared.label = attachment.displayLabel();
    co_return prepared;
}

}  // namespace kelto
