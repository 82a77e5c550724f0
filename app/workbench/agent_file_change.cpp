/*
 * Names a file action and works out its line counts from whatever the change carries. Stored
 * counts come before counts taken from texts, and a patch is read line by line only when neither
 * gives a pair.
 */
#include "app/workbench/agent_file_change.h"

namespace kelto {

QString AgentFileChange::verb() const {
    if (action == QLatin1String("write_text") || action == QLatin1String("write_json")) return QStringLiteral("写入");
    if (action == QLatin1String("append_text")) return QStringLiteral("追加");
    if (action == QLatin1String("edit_text") || action == QLatin1String("replace_text")) return QStringLiteral("修改");
    if (action == QLatin1String("apply_patch")) return QStringLiteral("补丁");
    if (action == QLatin1String("move_path")) return QStringLiteral("移动");
    if (action == QLatin1String("copy_path")) return QStringLiteral("复制");
    return {};
}

// A final line break ends a line and doesn't open another, so "a\nb" and "a\nb\n" both count 2.
qint64 AgentFileChange::textLines(const QString& text) {
    if (text.isEmpty()) return 0;
    const qint64 breaks = text.count(QLatin1Char('\n'));
    return text.endsWith(QLatin1Char('\n')) ? breaks : breaks + 1;
}

std::optional<qint64> AgentFileChange::writtenLineCount() const {
    if (writtenLines) return writtenLines;
    if (content) return textLines(*content);
    return std::nullopt;
}

std::optional<std::pair<qint64, qint64>> AgentFileChange::lineDelta() const {
    // Both stored counts are needed; one alone is ignored.
    if (addedLines && removedLines) return std::pair(*addedLines, *removedLines);
    // Each side picks its source separately, so a stored old count can be paired with a counted
    // new text.
    const std::optional<qint64> oldCount = oldLines  ? oldLines
                                           : oldText ? std::optional(textLines(*oldText))
                                                     : std::nullopt;
    const std::optional<qint64> newCount = newLines  ? newLines
                                           : newText ? std::optional(textLines(*newText))
                                                     : std::nullopt;
    // This is no diff: the new side counts wholly as added and the old side as removed, so 3 lines
    // replaced by 5 give +5 and -3.
    if (oldCount && newCount) return std::pair(*newCount, *oldCount);
    if (!patch) return std::nullopt;
    qint64 added = 0, removed = 0;
    const QString& p = *patch;
    qsizetype start = 0;
    while (start <= p.size()) {
        qsizetype end = start;
        while (end < p.size() && p[end] != QLatin1Char('\n') && p[end] != QLatin1Char('\r')) ++end;
        const QStringView line = QStringView(p).mid(start, end - start);
        // Lines starting with "+++" or "---" are taken as a patch's file headers and not counted.
        if (line.startsWith(QLatin1Char('+')) && !line.startsWith(QLatin1String("+++"))) ++added;
        if (line.startsWith(QLatin1Char('-')) && !line.startsWith(QLatin1String("---"))) ++removed;
        if (end >= p.size()) break;
        // A "\r\n" pair is skipped as one break, while a lone "\r" or "\n" also ends a line.
        start = end + (p[end] == QLatin1Char('\r') && end + 1 < p.size() && p[end + 1] == QLatin1Char('\n') ? 2 : 1);
    }
    // A patch without marked lines gives (0, 0), which still counts as a known delta.
    return std::pair(added, removed);
}

}  // namespace kelto
