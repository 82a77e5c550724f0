/*
 * Builds the texts shown for a finished run from its ExecutionTimeline, reading the timeline and
 * never changing it. The small functions each give one piece: the duration, the end word, the end
 * note, the detail lines and the usage meta. summarizeCompletedTimeline puts most of them
 * together: it first finds which failures were recovered, then counts what still needs attention,
 * and from these chooses title, meta and dot. Its later steps depend on those earlier results, so
 * their order matters.
 */
#include "app/conversation/execution_run_texts.h"

#include <QRegularExpression>

#include <cmath>

#include "app/conversation/execution_labels.h"
#include "app/conversation/readable_trace_copy.h"
#include "app/runtime/execution_timeline_reading.h"
#include "app/ui/string_table.h"
#include "engine/text.h"

namespace kelto {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }
// The leading "、" is part of the match, so "、10 个主题摘要" is left whole and only a count of exactly
// zero is cut out.
QString withoutEmptyTopics(QString title) { return title.remove(u8("、0 个主题摘要")); }

}  // namespace

// Rounds to the nearest second before formatting, so 1499 ms counts as 1 and 1500 ms as 2. Zero
// and negative times are raised to 1.
QString executionTimelineDurationLabel(qint64 milliseconds) {
    const qint64 seconds = qint64(std::llround(double(milliseconds) / 1000.0));
    return formatElapsedDuration(std::max<qint64>(1, seconds));
}

// A status that matches none of the tests, the empty one included, reads as done, so a new kind of
// failure needs its own line here.
QString executionEndLabel(const QString& endStatus) {
    if (endStatus == QLatin1String("failed")) return localizedText("Failed", "执行失败");
    if (endStatus == QLatin1String("quota_exhausted")) return localizedText("Quota exhausted", "额度不足");
    if (endStatus == QLatin1String("cancelled")) return localizedText("Stopped", "已停止");
    if (isOneOfWords(endStatus, {"interrupted", "unknown"})) return localizedText("Interrupted", "已中断");
    if (endStatus == QLatin1String("waiting")) return localizedText("Waiting for input", "等待补充");
    return localizedText("Done", "已处理");
}

// hideEndReason suppresses only the stored reason; the note that belongs to the status still
// appears.
QString executionEndNote(const ExecutionTimeline& timeline, bool hideEndReason) {
    QString reason = text::trimmed(timeline.endReason());
    if (!reason.isEmpty() && !hideEndReason) return reason;
    const QString& status = timeline.endStatus();
    // A stopped run is worth a note only when some action's outcome is unknown: two such actions
    // give "2 unconfirmed actions", none gives an empty text.
    if (isOneOfWords(status, {"cancelled", "unknown"})) {
        qint64 unknown = 0;
        for (const auto& e : timeline.entries()) {
            if (e.kind == QLatin1String("action") && e.status == QLatin1String("unknown")) ++unknown;
        }
        if (unknown == 0) return QString();
        return S::isEn() ? QString::number(unknown) + QStringLiteral(" unconfirmed actions")
                         : u8("有 ") + QString::number(unknown) + u8(" 个操作需要核对");
    }
    if (status == QLatin1String("interrupted"))
        return localizedText("Connection or execution interrupted", "连接或执行过程意外中断");
    if (status == QLatin1String("quota_exhausted")) return localizedText("Execution paused", "已暂停执行");
    if (status == QLatin1String("waiting"))
        return localizedText("Waiting for your reply to continue", "等你补充信息后继续");
    return QString();
}

QStringList executionRunDetailLines(const ExecutionTimeline& timeline) {
    // Compared with the whole trimmed title, so a notice whose wording differs by one character is
    // listed again.
    static const QStringList internalNotices = {
        u8("已由运行时绑定成功动作证据，无需重新请求模型。"),
        u8("联网搜索已返回可直接交付的回答和完整来源，无需再次调用模型。"),
        u8("验收已成功且交付物未再变化，已停止重复检查。"),
    };
    QStringList lines;
    for (const auto& e : timeline.entries()) {
        if (e.kind != QLatin1String("notice") || e.id == QLatin1String("end")) continue;
        // Notices still active or asking for attention are not settled, so they are kept out of
        // the details.
        if (e.active() || e.attention() || executionEntryIsRedundantNarration(e)) continue;
        if (internalNotices.contains(text::trimmed(e.title))) continue;
        lines << withoutEmptyTopics(e.title);
    }
    if (!timeline.usageSummary().isEmpty())
        lines << timeline.usageSummary() + localizedText(" · Billed by server ledger", " · 已产生用量按服务端账本结算");
    return lines;
}

QString executionRunMeta(const ExecutionTimeline& timeline, bool withDuration) {
    // ECMAScript's `.` stops at every line terminator, its `$` only at the end.
    static const QRegularExpression usage(
        QStringLiteral("本次[" KELTO_ECMA_SPACE "]+([^\\n\\r\\x{2028}\\x{2029}]+?)(?:[" KELTO_ECMA_SPACE "]*·|\\z)"));
    QStringList parts;
    if (withDuration) parts << executionTimelineDurationLabel(timeline.elapsedMs());
    // The capture is lazy and ends at the first "·" or at the end of the text: "本次 1.2k tokens ·
    // 其他" yields "1.2k tokens". Without white space after "本次" nothing matches and the usage part
    // is dropped.
    const auto match = usage.match(timeline.usageSummary());
    const QString used = match.hasMatch() ? text::trimmed(match.captured(1)) : QString();
    if (!used.isEmpty()) parts << used;
    return parts.join(QStringLiteral(" · "));
}

CompletedTimelineSummary summarizeCompletedTimeline(const ExecutionTimeline& timeline, bool showBlocks,
                                                    bool hideEndReason) {
    CompletedTimelineSummary out;
    // Recovery is judged for one entry against the whole run, so the full list is needed before
    // the loop starts.
    const QList<ExecutionEntry> all(timeline.entries().begin(), timeline.entries().end());
    QList<ExecutionEntry> actions;
    bool anyReasoning = false;
    for (const auto& e : all) {
        if (e.kind == QLatin1String("action")) actions << e;
        if (e.kind == QLatin1String("reasoning_summary")) anyReasoning = true;
        if (executionEntryWasRecovered(all, e, timeline.endStatus())) out.bypassedIds.insert(e.id);
    }
    for (const auto& a : actions) {
        // Recovered failures are left out: with two failed actions, one of them bypassed,
        // attentionCount is 1.
        if (isOneOfWords(a.status, {"failed", "denied", "unknown"}) && !out.bypassedIds.contains(a.id))
            ++out.attentionCount;
    }
    out.abnormal = timelineEndedAbnormally(timeline);
    const QString duration = executionTimelineDurationLabel(timeline.elapsedMs());
    const bool en = S::isEn();
    // An abnormal end takes over both title and meta, so the counts of attention and bypassed
    // entries are not put into words here, though the fields stay filled.
    if (out.abnormal) {
        out.title = executionEndLabel(timeline.endStatus()) + QStringLiteral(" · ") + duration;
        out.meta = executionEndNote(timeline, hideEndReason);
    } else {
        if (std::any_of(actions.begin(), actions.end(), executionActionIsSummarizable))
            out.title = executionTimelineHeadline(actions) + QStringLiteral(" · ") + duration;
        else if (anyReasoning)
            out.title = (en ? QStringLiteral("Thought ") : u8("已思考 ")) + duration;
        else
            out.title = (en ? QStringLiteral("Processed ") : u8("已处理 ")) + duration;
        // Attention outranks bypassed entries: with one of each, only the attention text is shown.
        if (out.attentionCount > 0) {
            out.meta = QString::number(out.attentionCount) + localizedText(" need attention", " 项需留意");
        } else if (!out.bypassedIds.isEmpty()) {
            const QString n = QString::number(out.bypassedIds.size());
            out.meta = en ? QStringLiteral("Bypassed ") + n + QStringLiteral(" transient issues")
                          : u8("已绕过 ") + n + u8(" 项瞬时异常");
        }
    }
    // Bypassed failures alone leave the dot at none. Otherwise the end status picks the colour, so
    // a run that ended normally but has an open failure gets amber.
    if (out.abnormal || out.attentionCount > 0) {
        out.dot = isOneOfWords(timeline.endStatus(), {"failed", "quota_exhausted"})
                      ? CompletedTimelineSummary::Dot::warningRed
                      : CompletedTimelineSummary::Dot::warningAmber;
    }
    if (showBlocks) {
        for (auto& block : timelineFlowBlocks(timeline)) {
            // One entry that is not redundant keeps the whole block, including any redundant
            // narration inside it.
            if (std::any_of(block.begin(), block.end(),
                            [](const ExecutionEntry& e) { return !executionEntryIsRedundantNarration(e); }))
                out.blocks << std::move(block);
        }
    }
    // Filled even when showBlocks is false, so the row may still have a body to unfold.
    out.detailLines = executionRunDetailLines(timeline);
    return out;
}

}  // namespace kelto
