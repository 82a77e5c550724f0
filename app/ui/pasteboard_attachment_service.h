#pragma once

// The interface end of the pasteboard channel "wendrix/pasteboard": files and
// images the host read from the pasteboard, and images re-encoded into a
// form the model accepts.

#include <QCoroTask>
#include <QList>

#include "app/ui/attachment_item.h"
#include "engine/failure.h"
#include "engine/method_channel.h"

namespace kelto {

// The host did not answer "readAttachments" in time; kept apart so the paste
// can tell a slow pasteboard from a refused one.
class PasteboardTimeoutError : public Failure {
public:
    explicit PasteboardTimeoutError(qint64 timeoutMs);
    QString toString() const override { return message(); }
};

class PasteboardAttachmentService {
public:
    static constexpr const char* kChannel = "wendrix/pasteboard";
    static constexpr qint64 kReadTimeoutMs = 8'000;

    explicit PasteboardAttachmentService(Messenger* messenger);

    // In pasteboard order; entries that are not maps or have a blank path are
    // dropped. Fails with PasteboardTimeoutError after 8 s (on the injectable
    // clock), with the host's ChannelError, or with a FormatError for a
    // reply that is not a list.
    QCoro::Task<QList<AttachmentItem>> readAttachments() const;
    // Non-images and desktop captures come back unchanged; an image comes
    // back re-encoded. Fails with the host's ChannelError or with the
    // FormatError "图片准备未返回可用文件".
    QCoro::Task<AttachmentItem> prepareImage(AttachmentItem attachment) const;

private:
    MethodChannel m_channel;
};

}  // namespace kelto
