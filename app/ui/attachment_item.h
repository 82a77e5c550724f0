#pragma once

// A file attached in the composer or carried by a message.

#include <QList>
#include <QString>

#include <optional>

#include "app/ui/icon_glyph.h"
#include "engine/json.h"

namespace kelto {

struct AttachmentItem {
    QString path;
    std::optional<QString> label;
    std::optional<QString> mimeType;
    std::optional<Json> desktopContext;  // an object when present
    std::optional<Json> editorContext;   // an object when present

    // Never fails on content: a missing path is "", other types read as text.
    static AttachmentItem fromJson(const Json& object);
    Json toJson() const;
    // The base description a run gives the runtime (attachment_payload.cpp).
    Json toStructuredPayload() const;

    QString extension() const;
    bool isImage() const;
    QString editorInstruction() const;
    QString displayLabel() const;
    // Looks at the file system: a path naming a folder gets the folder glyph.
    IconGlyph icon() const;

    friend bool operator==(const AttachmentItem&, const AttachmentItem&) = default;
};

QList<AttachmentItem> retainedDesktopAttachments(const QList<AttachmentItem>& items);
// First of each (path, desktop context, design comment) group; blank paths dropped.
QList<AttachmentItem> dedupeAttachmentItems(const QList<AttachmentItem>& items);

}  // namespace kelto
