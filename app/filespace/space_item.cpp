/*
 * Converts catalogue entries to and from JSON, derives a category from a name and applies changes
 * to a copy. A missing or unreadable `created` or `modified` makes reading throw, while an
 * unreadable `opened` just stays unset.
 */
#include "app/filespace/space_item.h"

#include <cstddef>
#include <string>

#include "engine/failure.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

Json textList(const QStringList& values) {
    Json list = Json::array();
    for (const QString& value : values) list.push_back(qStringToJson(value));
    return list;
}

Json dateOrNull(const std::optional<DateTime>& value) {
    return value ? Json(qStringToJson(value->toIso8601())) : Json(nullptr);
}

DateTime requiredDate(const Json& json, std::string_view key) {
    const Json* value = jsonread::member(json, key);
    static const std::string kNone;
    // Both branches are lvalues of one type, so `text` refers to the stored string without a copy;
    // a missing or non-string value goes through the same check below.
    const std::string& text = value && value->is_string() ? value->get_ref<const std::string&>() : kNone;
    const std::optional<DateTime> parsed = readSpaceDate(text);
    if (!parsed) throw FormatError(QStringLiteral("Invalid date format\n") + jsonToQString(text));
    return *parsed;
}

std::optional<QString> optionalText(const Json& json, std::string_view key) {
    const Json* value = jsonread::member(json, key);
    if (!value || !value->is_string()) return std::nullopt;
    return jsonToQString(value->get_ref<const std::string&>());
}

}  // namespace

std::optional<DateTime> readSpaceDate(std::string_view utf8) {
    // Stored dates are short ASCII texts: read them from a buffer on the
    // stack instead of a string of their own, as a catalogue holds thousands.
    constexpr std::size_t kShort = 40;
    char16_t buffer[kShort];
    const auto general = [utf8] { return DateTime::parse(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))); };
    if (utf8.size() > kShort) return general();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x80) return general();
        buffer[i] = char16_t(c);
    }
    // fromRawData wraps the stack buffer without copying it, so this string must not outlive the
    // call.
    return DateTime::parse(QString::fromRawData(reinterpret_cast<const QChar*>(buffer), qsizetype(utf8.size())));
}

QString spaceExtension(const QString& name) {
    // The last dot counts, even in front: "a.tar.GZ" gives ".gz" and ".md" gives ".md".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    return name.mid(dot).toLower();
}

QString spaceCategory(const QString& name) {
    static const QList<std::pair<QStringList, QString>> groups = {
        {{".md", ".txt", ".doc", ".docx", ".pdf", ".rtf"}, QStringLiteral("文档")},
        {{".ppt", ".pptx", ".key"}, QStringLiteral("演示")},
        {{".xlsx", ".xls", ".csv", ".tsv", ".numbers"}, QStringLiteral("表格")},
        {{".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".heic"}, QStringLiteral("图片")},
        {{".html", ".htm", ".url"}, QStringLiteral("网页")},
    };
    // Already lower-cased, so the entries in `groups` must be lower case to match; "A.PDF" is
    // found as ".pdf".
    const QString ext = spaceExtension(name);
    for (const auto& [extensions, label] : groups) {
        if (extensions.contains(ext)) return label;
    }
    return QStringLiteral("其他");
}

QString SpaceItem::category() const { return spaceCategory(name); }

SpaceItem SpaceItem::copy(const SpaceItemChanges& changes) const {
    SpaceItem next = *this;
    if (changes.favorite) next.favorite = *changes.favorite;
    if (changes.modified) next.modified = *changes.modified;
    if (changes.name) next.name = *changes.name;
    // Doubly optional: the outer value says whether to change the field, and an inner none clears
    // it.
    if (changes.opened) next.opened = *changes.opened;
    if (changes.projectIds) next.projectIds = *changes.projectIds;
    if (changes.trashPath) next.trashPath = *changes.trashPath;
    if (changes.uses) next.uses = *changes.uses;
    // Applied after `trashPath`, so `restore` wins when both are set.
    if (changes.restore) next.trashPath.reset();
    return next;
}

// The key order must stay in step with spaceindex::readWrittenForm, which matches the keys
// literally in this order; otherwise it gives up and each load takes the slower general reader.
Json SpaceItem::toJson() const {
    Json json = Json::object();
    json["id"] = qStringToJson(id);
    json["name"] = qStringToJson(name);
    json["source"] = qStringToJson(source);
    json["created"] = qStringToJson(created.toIso8601());
    json["modified"] = qStringToJson(modified.toIso8601());
    json["favorite"] = favorite;
    json["opened"] = dateOrNull(opened);
    json["trashPath"] = trashPath ? Json(qStringToJson(*trashPath)) : Json(nullptr);
    // Left out rather than written as null: the fast reader accepts the key only with a string
    // behind it.
    if (linkedPath) json["linkedPath"] = qStringToJson(*linkedPath);
    json["uses"] = textList(uses);
    json["projectIds"] = textList(projectIds);
    return json;
}

SpaceItem SpaceItem::fromJson(const Json& json) {
    SpaceItem item;
    item.id = jsonread::string(json, "id");
    item.name = jsonread::string(json, "name");
    item.source = jsonread::string(json, "source");
    item.created = requiredDate(json, "created");
    item.modified = requiredDate(json, "modified");
    const Json* favorite = jsonread::member(json, "favorite");
    // A value that is not a boolean reads as false instead of failing.
    item.favorite = favorite && favorite->is_boolean() && favorite->get<bool>();
    const Json* opened = jsonread::member(json, "opened");
    if (opened && opened->is_string()) item.opened = readSpaceDate(opened->get_ref<const std::string&>());
    item.trashPath = optionalText(json, "trashPath");
    item.linkedPath = optionalText(json, "linkedPath");
    item.uses = jsonread::stringList(json, "uses");
    item.projectIds = jsonread::stringList(json, "projectIds");
    return item;
}

}  // namespace kelto
