/*
 * Reads and writes attachments as JSON and derives from their stored fields what the interface
 * shows. Nothing derived is cached: icon() asks isImage(), which asks extension(), so a changed
 * label or path takes effect on the next call. An editor context takes precedence over the file
 * type in both the label and the glyph. The two list functions filter by context and by identity
 * and keep the input order.
 */
#include "app/ui/attachment_item.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "engine/text.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

std::optional<Json> optMap(const Json& object, const char* key) {
    auto it = object.find(key);
    // A value that is present but not an object counts as absent, which keeps the rule that both
    // contexts are objects when set.
    if (it == object.end() || !it->is_object()) return std::nullopt;
    return *it;
}

// The lower-cased suffix after the last dot of the last segment, or "".
QString suffixOf(const QString& name) {
    // Both slash directions separate segments, so a dot in a folder name is not taken for a
    // suffix: "a.b/readme" gives "" and "x/Photo.PNG" gives "png".
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList segments = name.split(separators);
    const QString last = segments.isEmpty() ? QString() : segments.last();
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A trailing dot gives no suffix, but a leading one counts: ".env" gives "env".
    if (dot < 0 || dot == last.size() - 1) return QString();
    return last.mid(dot + 1).toLower();
}

bool inList(const QString& s, std::initializer_list<const char*> list) {
    for (const char* item : list) {
        if (s == QLatin1String(item)) return true;
    }
    return false;
}

}  // namespace

AttachmentItem AttachmentItem::fromJson(const Json& object) {
    AttachmentItem item;
    if (!object.is_object()) return item;
    item.path = jsonread::optTextForm(object, "path").value_or(QString());
    item.label = jsonread::optTextForm(object, "label");
    item.mimeType = jsonread::optTextForm(object, "mimeType");
    item.desktopContext = optMap(object, "desktop_context");
    item.editorContext = optMap(object, "editor_context");
    return item;
}

Json AttachmentItem::toJson() const {
    Json out = Json::object();
    out["path"] = qStringToJson(path);
    // Optional fields are written only when set, so an absent label does not come back as an empty
    // one.
    if (label) out["label"] = qStringToJson(*label);
    if (mimeType) out["mimeType"] = qStringToJson(*mimeType);
    if (desktopContext) out["desktop_context"] = *desktopContext;
    if (editorContext) out["editor_context"] = *editorContext;
    return out;
}

QString AttachmentItem::extension() const {
    // The label wins over the path, so label "report.pdf" with path "/tmp/a1" gives "pdf". A label
    // without a suffix falls through to the path.
    QString fromLabel = suffixOf(text::trimmed(label.value_or(QString())));
    if (!fromLabel.isEmpty()) return fromLabel;
    return suffixOf(text::trimmed(path));
}

bool AttachmentItem::isImage() const {
    if (mimeType && mimeType->startsWith(QLatin1String("image/"))) return true;
    // The suffix decides even when another MIME type is set: "application/octet-stream" with
    // "x.png" is still an image.
    return inList(extension(), {"png", "jpg", "jpeg", "gif", "webp", "bmp", "tif", "tiff", "heic", "heif"});
}

QString AttachmentItem::editorInstruction() const {
    if (!editorContext) return QString();
    auto it = editorContext->find("instruction");
    if (it == editorContext->end()) return QString();
    return text::trimmed(jsonTextForm(*it));
}

QString AttachmentItem::displayLabel() const {
    QString base;
    const QString trimmedLabel = text::trimmed(label.value_or(QString()));
    if (!trimmedLabel.isEmpty()) {
        base = trimmedLabel;
    } else {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        base = slash < 0 ? path : path.mid(slash + 1);
    }
    if (!editorContext) return base;
    static const QRegularExpression spaces(QStringLiteral("[" KELTO_ECMA_SPACE "]+"));
    // Runs of whitespace collapse before the length is measured, so line breaks neither reach the
    // label nor use up its 34 units.
    const QString instruction = text::trimmed(editorInstruction().replace(spaces, QStringLiteral(" ")));
    const QString prefix = QStringLiteral("设计评论 · ");
    if (instruction.isEmpty()) return prefix + base;
    if (instruction.size() > 34) return prefix + text::cutUtf16(instruction, 34) + QStringLiteral("…");
    return prefix + instruction;
}

IconGlyph AttachmentItem::icon() const {
    if (editorContext) return IconGlyph::lucide(0xE180);
    if (isImage()) return IconGlyph::lucide(0xE0F6);
    const QString ext = extension();
    if (ext == QLatin1String("pdf")) return IconGlyph::lucide(0xE0CC);
    if (inList(ext, {"ppt", "pptx", "pptm"})) return IconGlyph::lucide(0xE4AE);
    if (inList(ext, {"zip", "rar", "7z", "tar", "gz"})) return IconGlyph::lucide(0xE041);
    // The file system is asked last, so a recognised suffix costs no disk access. A folder named
    // "x.zip" therefore gets the same glyph as a zip file.
    if (!path.isEmpty() && QFileInfo(path).isDir()) return IconGlyph::lucide(0xE0D7);
    return IconGlyph::lucide(0xE0C0);
}

QList<AttachmentItem> retainedDesktopAttachments(const QList<AttachmentItem>& items) {
    QList<AttachmentItem> out;
    for (const auto& item : items) {
        if (item.desktopContext) out.append(item);
    }
    return out;
}

QList<AttachmentItem> dedupeAttachmentItems(const QList<AttachmentItem>& items) {
    QList<AttachmentItem> out;
    QSet<QString> seen;
    const auto encoded = [](const std::optional<Json>& map) {
        // An absent context is encoded as the text null, which stays distinct from an empty
        // object.
        return map ? dumpJsonString(*map) : QStringLiteral("null");
    };
    for (const auto& item : items) {
        const QString path = text::trimmed(item.path);
        if (path.isEmpty()) continue;
        // Label and MIME type are not part of the key: one path with two labels collapses to the
        // first item, while one path with two different design comments keeps both. Trimming
        // affects the key only, and the kept item is unchanged.
        const QString key =
            path + QLatin1Char('|') + encoded(item.desktopContext) + QLatin1Char('|') + encoded(item.editorContext);
        if (seen.contains(key)) continue;
        seen.insert(key);
        out.append(item);
    }
    return out;
}

}  // namespace kelto
