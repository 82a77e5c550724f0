/*
 * Rebuilds process entries in one pass over the text: a command or detail line fills a field of
 * the last entry, any other line not seen before starts an entry of its own, and the list is cut
 * to its newest part at the end.
 */
#include "app/conversation/process_entries_from_text.h"

#include <QSet>

#include "app/conversation/runtime_trace_stream.h"
#include "engine/text.h"

namespace kelto {

QList<ProcessStreamEntry> processEntriesFromText(const QString& text) {
    static const QString commandPrefix = QString::fromUtf8("命令：");
    static const QString detailPrefix = QString::fromUtf8("详情：");
    static const QString thought = QString::fromUtf8("已思考");
    static const QString thinking = QString::fromUtf8("正在思考");
    QList<ProcessStreamEntry> out;
    QSet<QString> taken;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = text::trimmed(cleanTraceText(raw));
        if (line.isEmpty()) continue;
        const bool command = line.startsWith(commandPrefix);
        if (command || line.startsWith(detailPrefix)) {
            const QString rest = text::trimmed(line.mid(command ? commandPrefix.size() : detailPrefix.size()));
            // An attachment with nothing above it is dropped, and a second one of its sort
            // replaces the first.
            if (rest.isEmpty() || out.isEmpty()) continue;
            (command ? out.last().command : out.last().detail) = rest;
            continue;
        }
        if (taken.contains(line)) continue;
        taken.insert(line);
        ProcessStreamEntry entry;
        entry.text = line;
        entry.icon = IconGlyph::lucide(kProcessLineGlyph);
        entry.kind = line.startsWith(thought) || line.startsWith(thinking) ? ProcessStreamEntryKind::thinking
                                                                           : ProcessStreamEntryKind::status;
        entry.done = true;
        out.append(std::move(entry));
    }
    // Cut only after the loop, so a repeat of a dropped line stays out: 100 entries lose the first
    // 20.
    if (out.size() > kMaxProcessEntriesFromText) out = out.mid(out.size() - kMaxProcessEntriesFromText);
    return out;
}

}  // namespace kelto
