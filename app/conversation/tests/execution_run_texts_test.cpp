/*
 * Covers the texts for a whole run: its duration, how it ended, the detail lines below it and the
 * summary row of a finished timeline. timelineOf packs entries, status, milliseconds, an optional
 * reason and an optional usage line into a timeline, and the functions under test derive their
 * wording from it. The summary combines the other parts, so its title ends in the duration and its
 * meta can carry the reason or the count of unconfirmed actions. Language again selects the
 * wording for the scope it lives in.
 */
#include <gtest/gtest.h>

#include "app/conversation/execution_run_texts.h"
#include "app/conversation/tests/execution_test_support.h"
#include "engine/testing/qt_printers.h"

namespace kelto {
namespace {

using Dot = CompletedTimelineSummary::Dot;
using test::action;
using test::entry;
using test::Language;
using test::timelineOf;
using test::u8;

// Rounding is to the nearest second with a floor of one: 1499 ms gives 1s, 1500 ms gives 2s, and
// zero or a negative time still gives 1s. A part that is zero is left out, so a full hour reads
// "1h".
TEST(ExecutionRunTexts, DurationsRoundToWholeSecondsAndNeverReadZero) {
    struct Case {
        qint64 ms;
        const char* en;
        const char* zh;
    } cases[] = {
        {0, "1s", "1 秒"},           {200, "1s", "1 秒"},   {1499, "1s", "1 秒"},
        {1500, "2s", "2 秒"},        {-4000, "1s", "1 秒"}, {65'000, "1m 5s", "1 分 5 秒"},
        {3'600'000, "1h", "1 小时"},
    };
    for (const auto& c : cases) {
        {
            Language en(true);
            EXPECT_EQ(executionTimelineDurationLabel(c.ms), QString::fromUtf8(c.en)) << c.ms;
        }
        Language zh(false);
        EXPECT_EQ(executionTimelineDurationLabel(c.ms), u8(c.zh)) << c.ms;
    }
}

TEST(ExecutionRunTexts, EndLabelsAndNotesByStatus) {
    // The notice is unknown too, but it is no action, so the expected count stays at two.
    const QList<ExecutionEntry> twoUnknown = {action(QStringLiteral("a"), "read_text", "unknown"),
                                              action(QStringLiteral("b"), "run_shell", "unknown"),
                                              entry(QStringLiteral("n"), "notice", u8("x"), "unknown")};
    // Cancelled appears twice because its note depends on the entries: empty without unknown
    // actions, a count with them. For an unknown status the count takes the place where
    // interrupted has its general sentence. A status that isn't recognised reads as done.
    struct Case {
        const char* status;
        QList<ExecutionEntry> entries;
        const char* labelEn;
        const char* labelZh;
        const char* noteEn;
        const char* noteZh;
    } cases[] = {
        {"failed", {}, "Failed", "执行失败", "", ""},
        {"quota_exhausted", {}, "Quota exhausted", "额度不足", "Execution paused", "已暂停执行"},
        {"cancelled", {}, "Stopped", "已停止", "", ""},
        {"cancelled", twoUnknown, "Stopped", "已停止", "2 unconfirmed actions", "有 2 个操作需要核对"},
        {"unknown", twoUnknown, "Interrupted", "已中断", "2 unconfirmed actions", "有 2 个操作需要核对"},
        {"interrupted", {}, "Interrupted", "已中断", "Connection or execution interrupted", "连接或执行过程意外中断"},
        {"waiting", {}, "Waiting for input", "等待补充", "Waiting for your reply to continue", "等你补充信息后继续"},
        {"completed", {}, "Done", "已处理", "", ""},
        {"no-such-status", {}, "Done", "已处理", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const ExecutionTimeline timeline = timelineOf(c.entries, c.status, 1000);
        {
            Language en(true);
            EXPECT_EQ(executionEndLabel(QString::fromUtf8(c.status)), QString::fromUtf8(c.labelEn));
            EXPECT_EQ(executionEndNote(timeline, false), QString::fromUtf8(c.noteEn));
        }
        Language zh(false);
        EXPECT_EQ(executionEndLabel(QString::fromUtf8(c.status)), u8(c.labelZh));
        EXPECT_EQ(executionEndNote(timeline, false), u8(c.noteZh));
    }
    // A stored reason speaks first, unless hidden.
    const ExecutionTimeline failed = timelineOf({}, "failed", 1000, QStringLiteral("  disk full \n"));
    EXPECT_EQ(executionEndNote(failed, false), QStringLiteral("disk full"));
    EXPECT_EQ(executionEndNote(failed, true), QString());
}

TEST(ExecutionRunTexts, DetailLinesKeepSettledNoticesAndTheUsage) {
    // Only n1 survives, and it loses its part about zero summaries. Dropped are the running and
    // failed notices, the one that repeats the rows, the one about finished checks, the end marker
    // and the commentary.
    const QList<ExecutionEntry> entries = {
        entry(QStringLiteral("n1"), "notice", u8("已整理 3 条记忆、0 个主题摘要"), "completed"),
        entry(QStringLiteral("n2"), "notice", u8("仍在运行"), "running"),
        entry(QStringLiteral("n3"), "notice", u8("请求失败"), "failed"),
        entry(QStringLiteral("n4"), "notice", u8("同一轮执行了 2 个操作"), "completed"),
        entry(QStringLiteral("n5"), "notice", u8(" 验收已成功且交付物未再变化，已停止重复检查。"), "completed"),
        entry(QStringLiteral("end"), "notice", u8("已完成"), "completed"),
        entry(QStringLiteral("c"), "commentary", u8("说明"), "completed"),
    };
    // Detail lines keep this text whole, double space included, and add the billing remark. The
    // meta takes just the token count before the first separator.
    const QString usage = u8("本次  1,234 tokens · 输入 1,000 · 输出 234");
    const ExecutionTimeline timeline = timelineOf(entries, "completed", 12'000, {}, usage);
    {
        Language zh(false);
        EXPECT_EQ(executionRunDetailLines(timeline),
                  (QStringList{u8("已整理 3 条记忆"), usage + u8(" · 已产生用量按服务端账本结算")}));
        EXPECT_EQ(executionRunMeta(timeline, true), u8("12 秒 · 1,234 tokens"));
        // The flag decides whether the duration is part of the meta; with neither duration nor
        // usage the result is empty.
        EXPECT_EQ(executionRunMeta(timeline, false), QStringLiteral("1,234 tokens"));
    }
    Language en(true);
    EXPECT_EQ(executionRunDetailLines(timeline).last(), usage + QStringLiteral(" · Billed by server ledger"));
    EXPECT_EQ(executionRunMeta(timelineOf({}, "completed", 400), true), QStringLiteral("1s"));
    EXPECT_EQ(executionRunMeta(timelineOf({}, "completed", 400), false), QString());
    // The count has to follow 本次 and at least one blank, where the wide space is accepted too. It
    // ends at a separator or a newline, so text after either is not taken along.
    struct Meta {
        const char* usage;
        const char* part;
    } metas[] = {
        {"本次 88 tokens", "88 tokens"}, {"本次\u300088 tokens ·余下", "88 tokens"},
        {"本次88 tokens", ""},           {"本次 88 tokens\n· 账本", "88 tokens"},
        {"累计 88 tokens", ""},
    };
    for (const auto& m : metas) {
        EXPECT_EQ(executionRunMeta(timelineOf({}, "completed", 0, {}, u8(m.usage)), false), u8(m.part)) << m.usage;
    }
}

// A failed run and its hidden-reason twin share title and red dot; only the meta differs.
TEST(ExecutionRunTexts, SummaryRowTitlesMetasAndDots) {
    // The order of this entry and the read after it decides the outcome. Failure first and success
    // later counts as bypassed with no dot, while the reverse needs attention and gets an amber
    // one.
    const auto failedRead = action(QStringLiteral("a1"), "read_text", "failed");
    const auto read = action(QStringLiteral("a2"), "read_text", "completed");
    const auto edit = action(QStringLiteral("a3"), "edit_text", "completed");
    const auto thought =
        entry(QStringLiteral("reasoning-summary-1"), "reasoning_summary", u8("思考记录"), "completed", u8("先看结构"));
    // Without counted actions the title falls back to "Thought" if there is a reasoning entry, and
    // otherwise to "Processed". Both get the one-second floor, for 0 ms as for 900 ms.
    struct Case {
        const char* name;
        ExecutionTimeline timeline;
        bool hideReason;
        const char* title;
        const char* meta;
        Dot dot;
    } cases[] = {
        {"failed with reason", timelineOf({read}, "failed", 3000, QStringLiteral("model error")), false, "Failed · 3s",
         "model error", Dot::warningRed},
        {"failed, reason hidden", timelineOf({read}, "failed", 3000, QStringLiteral("model error")), true,
         "Failed · 3s", "", Dot::warningRed},
        {"cancelled",
         timelineOf({action("u1", "run_shell", "unknown"), action("u2", "run_shell", "unknown")}, "cancelled", 2000),
         false, "Stopped · 2s", "2 unconfirmed actions", Dot::warningAmber},
        {"bypassed", timelineOf({failedRead, read}, "completed", 5000), false, "Read a file · 5s",
         "Bypassed 1 transient issues", Dot::none},
        {"attention", timelineOf({read, failedRead}, "completed", 5000), false, "Read a file · 5s", "1 need attention",
         Dot::warningAmber},
        {"headline", timelineOf({read, edit, action("s", "search_text", "completed")}, "completed", 61'000), false,
         "Read 1 · Edit 1 · +1 · 1m 1s", "", Dot::none},
        {"thought", timelineOf({thought}, "completed", 0), false, "Thought 1s", "", Dot::none},
        {"processed", timelineOf({entry("n", "notice", u8("运行通知"), "completed")}, "completed", 900), false,
         "Processed 1s", "", Dot::none},
    };
    Language en(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto summary = summarizeCompletedTimeline(c.timeline, true, c.hideReason);
        EXPECT_EQ(summary.title, QString::fromUtf8(c.title));
        EXPECT_EQ(summary.meta, QString::fromUtf8(c.meta));
        EXPECT_EQ(summary.dot, c.dot);
    }
    {
        Language zh(false);
        // The indexes into cases here and below depend on the table order: 3 is the bypassed run,
        // 5 the headline run and 6 the thought run.
        const auto bypassed = summarizeCompletedTimeline(cases[3].timeline, true, false);
        EXPECT_EQ(bypassed.meta, u8("已绕过 1 项瞬时异常"));
        // The ids let a caller mark the very rows that were bypassed; here that is just the failed
        // read.
        EXPECT_EQ(bypassed.bypassedIds, QSet<QString>{QStringLiteral("a1")});
        EXPECT_EQ(summarizeCompletedTimeline(cases[6].timeline, true, false).title, u8("已思考 1 秒"));
    }
    // Blocks only when asked for; a run with nothing to show has no body.
    EXPECT_EQ(summarizeCompletedTimeline(cases[5].timeline, true, false).blocks.size(), 1);
    EXPECT_TRUE(summarizeCompletedTimeline(cases[5].timeline, false, false).blocks.isEmpty());
    EXPECT_FALSE(summarizeCompletedTimeline(cases[5].timeline, false, false).hasBody());
    // Blocks are requested here, so the missing body comes from the end marker, which is not shown
    // as an entry.
    const auto onlyEnd = timelineOf({entry("end", "notice", u8("已完成"), "completed")}, "completed", 10);
    EXPECT_FALSE(summarizeCompletedTimeline(onlyEnd, true, false).hasBody());
}

}  // namespace
}  // namespace kelto
