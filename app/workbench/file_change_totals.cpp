/*
 * Sums the changes of a run per file, then per card, and words the result. Changes flow through
 * changeTotals into FileChangeTotals, and ChangeCounts::of reduces one or several of these to what
 * the counts line shows. The has flags travel along so that a real zero stays apart from a missing
 * count.
 */
#include "app/workbench/file_change_totals.h"

#include <QHash>

#include "app/workbench/workbench_texts.h"

namespace kelto {

// Each change feeds just one branch. A written count wins, so lineDelta isn't asked for a change
// that has one.
void FileChangeTotals::add(const AgentFileChange& change) {
    if (const std::optional<qint64> written = change.writtenLineCount()) {
        this->written += *written;
        hasWritten = true;
    } else if (const auto delta = change.lineDelta()) {
        added += delta->first;
        removed += delta->second;
        hasDelta = true;
    } else {
        unknown = true;
    }
}

QList<FileChangeTotals> changeTotals(const QList<AgentFileChange>& changes) {
    QList<FileChangeTotals> out;
    // Maps a path to its position in the result; a position stays valid when the growing list
    // moves its elements.
    QHash<QString, qsizetype> at;
    for (const AgentFileChange& c : changes) {
        auto it = at.constFind(c.path);
        if (it == at.cend()) {
            it = at.insert(c.path, out.size());
            FileChangeTotals t;
            t.path = c.path;
            t.displayPath = c.displayPath;
            out << t;
        }
        out[*it].add(c);
    }
    return out;
}

QString ChangeCounts::text() const {
    // A single change without counts makes the whole line unknown, even when others have numbers,
    // since the sum would be incomplete.
    if (!known()) return QStringLiteral("暂无行数统计");
    QString out;
    if (written) {
        out += QStringLiteral("写入 %1 行").arg(*written);
        if (hasDelta) out += QStringLiteral(" · ");
    }
    if (hasDelta) out += QStringLiteral("+%1 -%2").arg(added).arg(removed);
    return out;
}

ChangeCounts ChangeCounts::of(const FileChangeTotals& t) {
    return ChangeCounts{t.added, t.removed, t.hasWritten ? std::optional(t.written) : std::nullopt, t.hasDelta,
                        t.unknown};
}

ChangeCounts ChangeCounts::of(const QList<FileChangeTotals>& totals) {
    ChangeCounts c;
    bool anyWritten = false;
    qint64 written = 0;
    for (const FileChangeTotals& t : totals) {
        c.added += t.added;
        c.removed += t.removed;
        written += t.written;
        anyWritten = anyWritten || t.hasWritten;
        c.hasDelta = c.hasDelta || t.hasDelta;
        c.unknown = c.unknown || t.unknown;
    }
    // Set only when some file has a written count; otherwise the part would read as 0 lines
    // instead of being left out.
    if (anyWritten) c.written = written;
    return c;
}

namespace changecard {

QString title(int files) {
    if (S::isEn()) return QStringLiteral("Edited %1 file").arg(files) + (files == 1 ? QString() : QStringLiteral("s"));
    return QStringLiteral("已编辑 %1 个文件").arg(files);
}

QString toggleText(int files, bool expanded) {
    if (expanded) return wbtext::pick("收起", "Show less");
    // Counts the files beyond the rows shown when shut: 7 files less 3 rows leave 4.
    const int rest = files - kShutRows;
    if (S::isEn()) return QStringLiteral("Show %1 more").arg(rest);
    return QStringLiteral("显示其余 %1 个文件").arg(rest);
}

}  // namespace changecard

}  // namespace kelto
