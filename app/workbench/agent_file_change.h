#pragma once

// One successful file action of an agent run, with the line counts the
// edited-files card and the changes tab read from it.

#include <QString>

#include <optional>
#include <utility>

#include "engine/date_time.h"

namespace kelto {

struct AgentFileChange {
    QString path;         // absolute
    QString displayPath;  // relative to the workspace root when under it
    QString action;       // "write_text", "edit_text", … (lower case)
    DateTime changedAt;
    std::optional<QString> oldText;
    std::optional<QString> newText;
    std::optional<QString> patch;
    std::optional<QString> content;
    std::optional<QString> destination;
    std::optional<qint64> writtenLines;
    std::optional<qint64> oldLines;
    std::optional<qint64> newLines;
    std::optional<qint64> addedLines;
    std::optional<qint64> removedLines;
    bool previewOmitted = false;

    // "写入", "追加", "修改", "补丁", "移动", "复制"; empty for other actions.
    QString verb() const;
    // (added, removed) when known.
    std::optional<std::pair<qint64, qint64>> lineDelta() const;
    std::optional<qint64> writtenLineCount() const;
    // 0 for "", else the line breaks plus one unless the text ends with one.
    static qint64 textLines(const QString& text);

    friend bool operator==(const AgentFileChange&, const AgentFileChange&) = default;
};

}  // namespace kelto
