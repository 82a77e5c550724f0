#pragma once

// How a run describes its attachments to the agent runtime: where each file
// is, what kind it is, what the runtime may do with it, and a hint.

#include <QList>
#include <QString>

#include "app/ui/attachment_item.h"
#include "engine/json.h"

namespace kelto {

// One of "image", "pdf", "pptx", "pen", "text", "file".
QString attachmentKind(const AttachmentItem& item);
bool attachmentTextExtractable(const AttachmentItem& item);
bool attachmentExtractionNeeded(const AttachmentItem& item);
// Text → bool, keys in the runtime's order.
Json attachmentCapabilities(const AttachmentItem& item);
QString attachmentContentHint(const AttachmentItem& item);

// One map per attachment, in order.
QList<Json> buildAttachmentPayloadWithCapability(const QList<AttachmentItem>& items, bool imageVisionAvailable);

}  // namespace kelto
