/*
 * Checks how executionBlockModel() turns a list of entries and a set of flags into what a block
 * shows: its form, title, rows, ring and thought text. The model is computed afresh on each call,
 * so a test changes the flags or entries and calls again. Titles depend on the language, so a
 * Language object has to be in scope when a model with a checked title is built: true gives
 * English, false Chinese.
 */
#include <gtest/gtest.h>

#include "app/conversation/execution_block_model.h"
#include "app/conversation/tests/execution_test_support.h"
#include "engine/testing/qt_printers.h"

namespace kelto {
namespace {

using Form = ExecutionBlockForm;
using test::action;
using test::entry;
using test::Language;
using test::reads;
using test::shell;
using test::u8;

// The defaults describe a settled, folded block; the remaining flags keep the values
// ExecutionBlockFlags gives them.
ExecutionBlockFlags flags(bool live = false, bool expanded = false) {
    ExecutionBlockFlags f;
    f.live = live;
    f.expanded = expanded;
    return f;
}

TEST(ExecutionBlockModel, FormsFollowTheVisibleEntries) {
    Language zh(false);
    // Approval matters only while the request waits: the same waiting request is a requestCard
    // with this flag and an entryLine without it, and a completed one is an entryLine even with
    // it.
    ExecutionBlockFlags canApprove;
    canApprove.canApprove = true;
    ExecutionBlockFlags quiet;
    quiet.quietCommentary = true;
    const auto request = entry(QStringLiteral("request-1"), "request", u8("等待你确认权限"), "waiting");
    struct Case {
        const char* name;
        QList<ExecutionEntry> entries;
        ExecutionBlockFlags flags;
        Form form;
    } cases[] = {
        {"nothing", {}, flags(), Form::empty},
        {"only a plan and narration",
         {entry("task-plan", "task_plan", u8("任务计划"), "info"),
          entry("c", "commentary", u8("我在写入文件内容。"), "completed")},
         flags(),
         Form::empty},
        {"commentary", {entry("c", "commentary", u8("先看看"), "running")}, flags(), Form::commentary},
        {"quiet commentary", {entry("c", "commentary", u8("先看看"), "completed")}, quiet, Form::quietCommentary},
        {"request with approve", {request}, canApprove, Form::requestCard},
        {"request without approve", {request}, flags(true), Form::entryLine},
        {"settled request",
         {entry("request-1", "request", u8("等待你确认权限"), "completed")},
         canApprove,
         Form::entryLine},
        {"attention notice", {entry("n", "notice", u8("模型请求失败"), "failed")}, flags(), Form::noticeRow},
        {"settled notice", {entry("n", "notice", u8("已保存"), "completed")}, flags(), Form::entryLine},
        {"failures only", reads(2, "failed"), flags(), Form::actionList},
        {"failures while live", reads(2, "failed"), flags(true), Form::processGroup},
        {"thought",
         {entry("reasoning-summary-1", "reasoning_summary", u8("思考记录"), "completed", u8("想"))},
         flags(),
         Form::thoughtRow},
        {"actions", reads(2), flags(), Form::processGroup},
    };
    // The cases share one expectation, so the trace is what names the failing one. The two
    // "failures" cases differ only in the live flag, which turns an actionList into a
    // processGroup.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(executionBlockModel(c.entries, c.flags).form, c.form);
    }
}

TEST(ExecutionBlockModel, UnfoldedGroupsShowTheRowLimitAndCountTheRest) {
    const QList<ExecutionEntry> entries = reads(45);
    // Settled and unfolded with the default row limit: 45 reads show 30 rows and count 15 as
    // hidden. A limit of 60 exceeds the list, so the hidden count stops at 0 rather than going
    // negative.
    auto f = flags(false, true);
    auto m = executionBlockModel(entries, f);
    EXPECT_EQ(m.rows.size(), 30u);
    EXPECT_EQ(m.hiddenRows, 15);
    f.rowLimit = 60;
    m = executionBlockModel(entries, f);
    EXPECT_EQ(m.rows.size(), 45u);
    EXPECT_EQ(m.hiddenRows, 0);
    // Folded and settled: only rows that need the eye, the bypassed left out.
    QList<ExecutionEntry> mixed = reads(3);
    // Appended after the three reads, so "bad" is entry 3 and "ok" is entry 4; the row checks at
    // the end rely on that order.
    mixed << action(QStringLiteral("bad"), "read_text", "failed")
          << action(QStringLiteral("ok"), "read_text", "failed");
    auto folded = flags();
    folded.bypassedIds = {QStringLiteral("ok")};
    m = executionBlockModel(mixed, folded);
    ASSERT_EQ(m.rows.size(), 1u);
    // A row holds the index of its entry, not the entry, so it has meaning only against the list
    // the model was built from.
    EXPECT_EQ(mixed[m.rows[0].entry].id, QStringLiteral("bad"));
    EXPECT_FALSE(m.ring);
    EXPECT_EQ(m.groupIcon.codePoint, 0xE0CCu);
    {
        Language en(true);
        // The title counts only the three plain reads; neither failure is included, whether
        // bypassed or not.
        EXPECT_EQ(executionBlockModel(mixed, folded).title, QStringLiteral("Read 3 files"));
    }
    // Unfolded, bypassed rows are marked.
    folded.expanded = true;
    // Folding filters rows, unfolding does not: all five entries return in list order, and the
    // bypassed id now only sets a mark on its row.
    m = executionBlockModel(mixed, folded);
    EXPECT_EQ(m.rows.size(), 5u);
    EXPECT_TRUE(m.rows[4].bypassed);
    EXPECT_FALSE(m.rows[3].bypassed);
}

TEST(ExecutionBlockModel, HeadersNameWhatRunsNow) {
    Json progress = {{"progress", {{"kind", "process"}, {"output_bytes", 2048}}}};
    // The run of spaces is deliberate: the title squeezes it to "npm test".
    const auto cmd = shell(QStringLiteral("c1"), QStringLiteral("npm   test"), "running", progress);
    Json parallel = {{"execution_mode", "parallel"}};
    const auto p1 = shell(QStringLiteral("p1"), QStringLiteral("make a"), "running", parallel);
    const auto p2 = shell(QStringLiteral("p2"), QStringLiteral("make b"), "running", parallel);
    const auto pr = action(QStringLiteral("pr"), "read_text", "running", QStringLiteral("a.md"), parallel);
    // Entries that run in parallel are counted, as "commands" when all are commands and as
    // "actions" when a read is among them. Without the parallel mode the last running entry is
    // named, here "b" rather than "a". A live block whose entries have all finished falls back to
    // "Thinking".
    struct Case {
        const char* name;
        QList<ExecutionEntry> entries;
        ExecutionBlockFlags flags;
        const char* en;
        const char* zh;
        bool ring;
    } cases[] = {
        {"one command", {cmd}, flags(true), "Running npm test", "正在运行 npm test", true},
        {"two parallel commands", {p1, p2}, flags(true), "Running 2 commands", "正在并行运行 2 条命令", true},
        {"a parallel read and command", {p1, pr}, flags(true), "Running 2 actions", "正在并行执行 2 项操作", true},
        {"two serial commands",
         {shell("s1", QStringLiteral("a"), "running"), shell("s2", QStringLiteral("b"), "running")},
         flags(true),
         "Running b",
         "正在运行 b",
         true},
        {"live between actions", reads(2), flags(true), "Thinking", "思考中", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Language en(true);
            EXPECT_EQ(executionBlockModel(c.entries, c.flags).title, QString::fromUtf8(c.en));
        }
        Language zh(false);
        const auto m = executionBlockModel(c.entries, c.flags);
        EXPECT_EQ(m.title, u8(c.zh));
        EXPECT_EQ(m.ring, c.ring);
        EXPECT_TRUE(m.muted);
    }
    Language en(true);
    // The 2048 bytes received give "2.0 KB", so a kilobyte is 1024 here. A lone running command is
    // told wholly by the header, which leaves no rows and no body.
    const auto one = executionBlockModel({cmd}, flags(true));
    EXPECT_EQ(one.progressNote, QStringLiteral("Received 2.0 KB"));
    EXPECT_TRUE(one.rows.empty());
    EXPECT_FALSE(one.hasBody);
    EXPECT_EQ(executionBlockModel({p1, p2}, flags(true)).mode, QStringLiteral("parallel"));
    auto stopping = flags(true);
    // Stopping wins over the running command: it replaces the title and turns the ring off
    // although the entry still says "running".
    stopping.stopping = true;
    const auto stop = executionBlockModel({cmd}, stopping);
    EXPECT_EQ(stop.title, QStringLiteral("Stopping"));
    EXPECT_FALSE(stop.ring);
    // The live reasoning joins the unfolded body as its last thought.
    auto reasoning = flags(true, true);
    reasoning.liveReasoning = QStringLiteral("  weighing options \n");
    const auto live = executionBlockModel(reads(1), reasoning);
    EXPECT_EQ(live.liveThought, QStringLiteral("weighing options"));
    EXPECT_TRUE(live.hasBody);
}

TEST(ExecutionBlockModel, ThoughtRowsTitleAndJoinTheirText) {
    // Has a title of its own and padded text; the model keeps the title while this is the only
    // thought, and trims the text.
    const auto summary =
        entry(QStringLiteral("summary-1"), "reasoning_summary", u8("比较两种方案"), "completed", u8(" 先看结构 "));
    const auto stored =
        entry(QStringLiteral("reasoning-summary-2"), "reasoning_summary", u8("思考记录"), "completed", u8("再找待办"));
    const auto empty = entry(QStringLiteral("summary-3"), "reasoning_summary", u8("已思考"), "completed");
    Language zh(false);
    auto m = executionBlockModel({summary}, flags());
    EXPECT_EQ(m.title, u8("比较两种方案"));
    EXPECT_EQ(m.thoughtText, u8("先看结构"));
    EXPECT_TRUE(m.hasChevron());
    // With two thoughts neither title stands for both, so the generic one is used and the texts
    // are joined in entry order by a blank line.
    m = executionBlockModel({summary, stored}, flags());
    EXPECT_EQ(m.title, u8("已思考"));
    EXPECT_EQ(m.thoughtText, u8("先看结构\n\n再找待办"));
    // Without text there is nothing to unfold, hence no chevron.
    m = executionBlockModel({empty}, flags());
    EXPECT_EQ(m.title, u8("已思考"));
    EXPECT_FALSE(m.hasChevron());
    EXPECT_FALSE(m.ring);
    // Live reasoning is added after the stored text by the same blank line, and it switches the
    // title to the thinking one and the ring on.
    auto live = flags(true);
    live.liveReasoning = u8("还在想");
    m = executionBlockModel({stored}, live);
    EXPECT_EQ(m.title, u8("思考中"));
    EXPECT_EQ(m.thoughtText, u8("再找待办\n\n还在想"));
    EXPECT_TRUE(m.ring);
}

}  // namespace
}  // namespace kelto
