#pragma once

// Per-file totals of a run's changes and the texts of the edited-files card.

#include <QList>
#include <QString>

#include <optional>

#include "app/workbench/agent_file_change.h"

namespace kelto {

struct FileChangeTotals {
    QString path;         // the grouping key
    QString displayPath;  // of the path's first change
    qint64 added = 0;
    qint64 removed = 0;
    qint64 written = 0;
    bool hasDelta = false;
    bool hasWritten = false;
    bool unknown = false;

    void add(const AgentFileChange& change);
    friend bool operator==(const FileChangeTotals&, const FileChangeTotals&) = default;
};

// In the order in which paths first occur.
QList<FileChangeTotals> changeTotals(const QList<AgentFileChange>& changes);

// What a counts line shows: the written part, the delta part, or "暂无行数统计".
struct ChangeCounts {
    qint64 added = 0;
    qint64 removed = 0;
    std::optional<qint64> written;
    bool hasDelta = false;
    bool unknown = false;

    bool known() const { return !unknown && (hasDelta || written.has_value()); }
    // The whole line as plain text ("写入 10 行 · +3 -1").
    QString text() const;
    // Of one file: written only when it has a written count.
    static ChangeCounts of(const FileChangeTotals& totals);
    // Of the whole card.
    static ChangeCounts of(const QList<FileChangeTotals>& totals);
    friend bool operator==(const ChangeCounts&, const ChangeCounts&) = default;
};

namespace changecard {

inline constexpr int kShutRows = 3;
inline constexpr const char* kChangesLink = "kelto-workspace://changes";

QString title(int files);                      // "已编辑 2 个文件" / "Edited 2 files"
QString toggleText(int files, bool expanded);  // "显示其余 4 个文件" / "收起"

}  // namespace changecard

}  // namespace kelto
