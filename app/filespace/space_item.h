#pragma once

// One entry of an account's file-space catalogue. Immutable: every change
// makes a copy through `copy`.

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

#include "engine/date_time.h"
#include "engine/json.h"

namespace kelto {

struct SpaceItemChanges {
    std::optional<bool> favorite = std::nullopt;
    std::optional<DateTime> modified = std::nullopt;
    std::optional<QString> name = std::nullopt;
    std::optional<std::optional<DateTime>> opened = std::nullopt;
    std::optional<QStringList> projectIds = std::nullopt;
    std::optional<QString> trashPath = std::nullopt;
    std::optional<QStringList> uses = std::nullopt;
    // Clears `trashPath`.
    bool restore = false;
};

struct SpaceItem {
    QString id;
    QString name;
    QString source;
    DateTime created;
    DateTime modified;
    bool favorite = false;
    std::optional<DateTime> opened;
    std::optional<QString> trashPath;
    // Set for an original outside the file space (absolute canonical path).
    std::optional<QString> linkedPath;
    QStringList uses;
    QStringList projectIds;

    bool isLinked() const { return linkedPath.has_value(); }
    bool isTrashed() const { return trashPath.has_value(); }
    QString category() const;

    [[nodiscard]] SpaceItem copy(const SpaceItemChanges& changes) const;

    // Keys in field order; `linkedPath` only when set.
    Json toJson() const;
    // Lenient for optional fields; throws FormatError when a date-time that
    // must be there does not parse.
    static SpaceItem fromJson(const Json& json);

    friend bool operator==(const SpaceItem&, const SpaceItem&) = default;
};

// "文档", "演示", "表格", "图片", "网页" or "其他" by the name's extension.
QString spaceCategory(const QString& name);

// A stored date-time text (UTF-8) as SpaceItem::fromJson reads it; none when
// it does not parse.
std::optional<DateTime> readSpaceDate(std::string_view utf8);

// The lower-cased extension with its dot, or empty.
QString spaceExtension(const QString& name);

}  // namespace kelto
