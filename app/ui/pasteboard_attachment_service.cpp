/*
 * Asks the host for pasteboard attachments and for re-encoded images over a method channel, and
 * turns its JSON replies into attachment items. Reading runs under a time limit and tolerates bad
 * entries, while preparing an image has no limit here and demands a complete answer. Both are
 * coroutines that use the service's channel, so the service must outlive a call in progress.
 */
#include "app/ui/pasteboard_attachment_service.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "engine/clock.h"
#include "engine/text.h"
#include "engine/json_read.h"
#include "engine/within.h"

namespace kelto {

namespace {

// The call keeps running after the time-out; its late answer is dropped.
QCoro::Task<Json> invokeWithin(const MethodChannel& channel, QString method, qint64 timeoutMs) {
    auto calling = within([&channel, method] { return channel.invokeMethod(method); }, timeoutMs);
    std::optional<Outcome<Json>> outcome = co_await calling;
    // An empty outcome means the limit passed first; a failure from the host arrives inside the
    // outcome instead.
    if (!outcome) throw PasteboardTimeoutError(timeoutMs);
    co_return outcome->take();
}

// "H:MM:SS.ffffff", the duration form of the time-out text.
QString durationText(qint64 ms) {
    const qint64 seconds = ms / 1000;
    // Hours are not padded and the milliseconds are widened to microseconds: 8000 ms gives
    // "0:00:08.000000".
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
    // A null reply means nothing to paste and is not an error, unlike any other reply that is not
    // a list.
    if (reply.is_null()) co_return items;
    if (!reply.is_array()) throw FormatError(QStringLiteral("Unexpected pasteboard reply"));
    for (const Json& entry : reply) {
        if (!entry.is_object()) continue;
        AttachmentItem item;
        item.path = jsonread::optTextForm(entry, "path").value_or(QString());
        // The path is required, whereas a missing label or MIME type below simply stays unset.
        if (text::isBlank(item.path)) continue;
        item.label = jsonread::optTextForm(entry, "label");
        item.mimeType = jsonread::optTextForm(entry, "mimeType");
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
    // A reply of another shape becomes an empty object, so it ends in the same FormatError as one
    // with missing fields.
    const Json map = reply.is_object() ? reply : Json::object();
    const QString path = jsonread::optTextForm(map, "path").value_or(QString());
    const QString mimeType = jsonread::optTextForm(map, "mimeType").value_or(QString());
    if (path.isEmpty() || !mimeType.startsWith(QLatin1String("image/")))
        throw FormatError(QStringLiteral("图片准备未返回可用文件"));
    // The result starts as a fresh item: only the new path, the new type and the original's
    // display label are set, and other fields keep their defaults.
    AttachmentItem prepared;
    prepared.path = path;
    prepared.mimeType = mimeType;
    prepared.label = attachment.displayLabel();
    co_return prepared;
}

}  // namespace kelto
