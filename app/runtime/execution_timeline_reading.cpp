/*
 * Decides how a recorded run is presented: which entries are dropped, how the remaining ones are
 * grouped into blocks, and whether a run or a failed action counts as having gone wrong. The
 * functions only read what they are given and change no shared state. Several checks compare
 * trimmed text with fixed Chinese sentences, so a title that differs by one character no longer
 * matches.
 */
#include "app/runtime/execution_timeline_reading.h"

#include <QSet>

#include "engine/text.h"

namespace kelto {

namespace {

bool isOneOf(const QString& s, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (s == QLatin1String(w)) return true;
    }
    return false;
}

bool isProcessKind(const ExecutionEntry& e) {
    return e.kind == QLatin1String("action") || e.kind == QLatin1String("reasoning_summary");
}

bool hiddenFromFlow(const ExecutionEntry& e) {
    static const QSet<QString> quietNotices = {
        QStringLiteral("已由运行时绑定成功动作证据，无需重新请求模型。"),
        QStringLiteral("联网搜索已返回可直接交付的回答和完整来源，无需再次调用模型。"),
        QStringLiteral("验收已成功且交付物未再变化，已停止重复检查。"),
    };
    if (e.kind == QLatin1String("status") || e.kind == QLatin1String("task_plan")) return true;
    if (isLegacyActionNarration(e)) return true;
    if (e.kind == QLatin1String("notice")) {
        if (quietNotices.contains(text::trimmed(e.title))) return true;
        if (e.id == QLatin1String("end")) return true;
        // Settled notices all end up hidden here, so the two checks above only matter for notices
        // that are still active or want attention.
        if (!e.active() && !e.attention()) return true;
    }
    return false;
}

}  // namespace

bool timelineEndedAbnormally(const ExecutionTimeline& timeline) {
    // A timeline that has not ended gives false whatever its status; "waiting" counts as abnormal
    // once it has ended.
    return timeline.ended() && isOneOf(timeline.endStatus(),
                                       {"failed", "cancelled", "interrupted", "quota_exhausted", "unknown", "waiting"});
}

bool isRunStopReceipt(const QString& text) {
    const QString t = text::trimmed(text);
    return t == QStringLiteral("已请求停止本轮任务。") || t == QStringLiteral("已请求暂停追求目标。");
}

bool isLegacyActionNarration(const ExecutionEntry& entry) {
    static const QSet<QString> lines = {
        QStringLiteral("我在读取相关文件，提取回答需要的信息。"),
        QStringLiteral("我在写入文件内容。"),
        QStringLiteral("我在查看目录，确认里面有哪些文件。"),
        QStringLiteral("我在搜索文本内容，定位相关信息。"),
        QStringLiteral("我在运行本地命令获取结果。"),
        QStringLiteral("我在运行脚本处理数据。"),
        QStringLiteral("我在检查 Git 工作区状态。"),
        QStringLiteral("我在查看本地代码变更。"),
        QStringLiteral("我在查找匹配的文件路径。"),
        QStringLiteral("我在读取文件或目录的基础信息。"),
        QStringLiteral("我在编辑文件内容。"),
        QStringLiteral("我在检索网络信息。"),
        QStringLiteral("我在获取网页内容。"),
        QStringLiteral("我在执行一个本地操作。"),
        QStringLiteral("正在执行当前步骤。"),
    };
    return entry.kind == QLatin1String("commentary") && !entry.active() && !entry.attention() &&
           lines.contains(text::trimmed(entry.title));
}

QList<QList<ExecutionEntry>> timelineFlowBlocks(const ExecutionTimeline& timeline) {
    QList<QList<ExecutionEntry>> blocks;
    for (const auto& e : timeline.entries()) {
        if (hiddenFromFlow(e)) continue;
        // Looking at the first entry is enough, because process entries only join process blocks
        // and any other entry stays alone in its block. Hidden entries are skipped earlier and do
        // not split a block: action, status, action gives one block of two, while action, visible
        // commentary, action gives three.
        if (isProcessKind(e) && !blocks.isEmpty() && isProcessKind(blocks.last().first())) {
            blocks.last().append(e);
        } else {
            blocks.append(QList<ExecutionEntry>{e});
        }
    }
    return blocks;
}

bool executionEntryWasRecovered(const QList<ExecutionEntry>& entries, const ExecutionEntry& entry,
                                const QString& endStatus) {
    if (entry.kind != QLatin1String("action") || entry.status != QLatin1String("failed")) return false;
    // An empty end status passes, so a failure can already count as recovered before an outcome is
    // known.
    if (!endStatus.isEmpty() && endStatus != QLatin1String("completed")) return false;
    const qsizetype at = entries.indexOf(entry);
    if (at < 0) return false;
    // Any later completed action counts, even one unrelated to the failure.
    for (qsizetype i = at + 1; i < entries.size(); ++i) {
        if (entries[i].kind == QLatin1String("action") && entries[i].status == QLatin1String("completed")) return true;
    }
    return false;
}

}  // namespace kelto
