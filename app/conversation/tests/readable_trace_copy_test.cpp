/*
 * Checks how a trace row is turned into the title, detail and operation that a reader sees, and
 * how a number of seconds becomes a short duration. Rows are built by a helper and run through
 * table-driven cases that compare the complete result. The interface language is shared state, so
 * tests that need English switch it through a scope guard. Expectations for the default language
 * therefore have to be checked before that guard is created.
 */
#include <gtest/gtest.h>

#include "app/conversation/readable_trace_copy.h"
#include "app/ui/string_table.h"

namespace kelto {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// A scope guard: the destructor resets the language when the test ends, even after an early
// return, so later tests do not inherit English.
struct English {
    English() { S::setUiLanguage(QStringLiteral("English")); }
    ~English() { S::setUiLanguage(QString()); }
};

// Values are filled in by position, so their order must match the fields of RuntimeTraceItem. The
// status is fixed to running, and the display texts and operation are left blank unless a case
// needs them.
RuntimeTraceItem row(const char* id, const char* kind, const char* title, const char* detail,
                     const char* displayTitle = "", const char* displayDetail = "", const char* operation = "") {
    return RuntimeTraceItem{u(id),        u(kind),         u(title),         u(detail),
                            u("running"), u(displayTitle), u(displayDetail), u(operation)};
}

// The id matters for progress rows: "progress-1" and "step-1" carry the same texts, but the first
// gets the fixed copy and the second is worded by its phase.
TEST(ReadableTraceCopy, Copies) {
    struct Case {
        RuntimeTraceItem item;
        const char* title;
        const char* detail;
        const char* operation;
    };
    // Matching ignores case and accepts "p1 intake" for "P1_Intake". A workspace path is cut to
    // its last part, so "/a/b/c.txt" gives "c.txt" and "Read c.txt". A given operation wins over
    // the computed one: " rg x " becomes "rg x", not "Search x". Blank details fall back to a
    // stock sentence for several kinds, and inner runs of spaces collapse to one.
    const Case cases[] = {
        {row("progress-1", "progress", "x", "", "P2", ""), "正在处理请求", "", ""},
        {row("step-1", "progress", "P2", "", "P2", ""), "正在规划步骤", "我在检查约束、权限和可用上下文。", ""},
        // No display texts: an internal progress row gets the fixed copy.
        {row("progress-2", "progress", "P1_Intake", ""), "正在处理请求", "", ""},
        {row("step-2", "progress", "P1_Intake", ""), "正在判断处理方式", "我在判断这次任务适合快速回答还是完整流程。",
         ""},
        {row("step-3", "progress", "p1 intake", ""), "正在判断处理方式", "我在判断这次任务适合快速回答还是完整流程。",
         ""},
        {row("s", "progress", "plan", "p2 now"), "正在规划步骤", "我在检查约束、权限和可用上下文。", ""},
        {row("s", "progress", "Light mode", ""), "正在整理执行方案", "我在把需求拆成可执行步骤，并准备调用需要的工具。",
         ""},
        {row("s", "progress", "call tool", "x"), "正在执行任务", "x", ""},  // the detail has no "tool" rule
        {row("s", "progress", "P3", ""), "正在执行任务", "我在执行具体操作，并把结果整理成可回答的信息。", ""},
        {row("s", "progress", "DONE", ""), "正在收尾", "我在整理结果，准备给出最终回答。", ""},
        {row("s", "progress", "", "  some   detail "), "正在推进任务", "some detail", ""},
        // A display title without a display detail keeps the title, takes the rest computed.
        {row("s", "workspace", "grep_files", "alpha", "查找配置", ""), "查找配置", "目标：alpha", "Search alpha"},
        {row("s", "workspace", "grep_files", "alpha"), "正在搜索内容", "目标：alpha", "Search alpha"},
        {row("s", "workspace", "grep_files", ""), "正在搜索内容", "我在通过本地环境获取必要信息。", "Search"},
        {row("s", "workspace", "target_info", "/a/b/c.txt"), "正在读取文件", "目标：c.txt", "Read c.txt"},
        {row("s", "workspace", "ls", ""), "正在查找文件", "我在通过本地环境获取必要信息。", "List files"},
        {row("s", "workspace", "exec", "npm test"), "正在运行命令", "目标：npm test", "Run npm test"},
        {row("s", "workspace", "patch", ""), "正在准备写入", "我在通过本地环境获取必要信息。", "Write file"},
        {row("s", "workspace", "rm", "x.txt"), "正在处理删除请求", "目标：x.txt", "rm x.txt"},
        {row("s", "workspace", "mystery", ""), "正在执行一步操作", "我在通过本地环境获取必要信息。", "mystery"},
        {row("s", "workspace", "", ""), "正在执行一步操作", "我在通过本地环境获取必要信息。", ""},
        {row("s", "workspace", "grep", "x", "", "", " rg x "), "正在搜索内容", "目标：x", "rg x"},
        {row("s", "permission", "p", " d "), "需要你确认权限", "d", ""},
        {row("s", "permission_shadow", "p", ""), "权限策略影子评估", "仅记录权限策略判断，不影响本次执行。", ""},
        {row("s", "clarification", "c", "d"), "需要补充信息", "d", ""},
        {row("s", "task", "anything", " 帮我 "), "收到你的请求", "帮我", ""},
        {row("s", "progress", "用户任务", "P2"), "收到你的请求", "P2", ""},
    };
    for (const auto& c : cases) {
        // Many rows share the id "s", so the title and detail are needed to tell which case
        // failed.
        SCOPED_TRACE((c.item.id + u(" ") + c.item.title + u(" ") + c.item.detail).toStdString());
        EXPECT_EQ(readableTraceCopy(c.item), (TraceDisplayCopy{u(c.title), u(c.detail), u(c.operation)}));
    }
}

TEST(ReadableTraceCopy, UserTaskTitleFollowsTheLanguage) {
    const RuntimeTraceItem zh = row("s", "progress", "用户任务", "detail");
    EXPECT_EQ(readableTraceTitle(zh), u("收到你的请求"));
    // From here on English is active. The Chinese task title stored in an older row must still be
    // recognised.
    English en;
    EXPECT_EQ(readableTraceTitle(zh), u("收到你的请求"));
    // userTask() is evaluated under English, so this covers the title in the current language. The
    // temporary byte array lives until the whole expression ends, long enough for row() to copy
    // from it.
    EXPECT_EQ(readableTraceTitle(row("s", "progress", S::userTask().toUtf8().constData(), "")), u("收到你的请求"));
}

TEST(ReadableTraceCopy, ElapsedDuration) {
    struct Case {
        qint64 seconds;
        const char* zh;
        const char* en;
    };
    // Negative input counts as 0. Parts that are zero are left out, so 60 is "1m". From an hour
    // upwards seconds are dropped: 3661 gives "1h 1m", the same as 3660. Hours do not roll over
    // into days, so 90000 / 3600 is "25h".
    const Case cases[] = {
        {-5, "0 秒", "0s"},
        {0, "0 秒", "0s"},
        {59, "59 秒", "59s"},
        {60, "1 分钟", "1m"},
        {61, "1 分 1 秒", "1m 1s"},
        {75, "1 分 15 秒", "1m 15s"},
        {3599, "59 分 59 秒", "59m 59s"},
        {3600, "1 小时", "1h"},
        {3660, "1 小时 1 分", "1h 1m"},
        {3661, "1 小时 1 分", "1h 1m"},
        {90000, "25 小时", "25h"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatElapsedDuration(c.seconds), u(c.zh)) << c.seconds;
    // Created between the two loops on purpose: the first loop needs the default language and the
    // second needs English.
    English en;
    for (const auto& c : cases) EXPECT_EQ(formatElapsedDuration(c.seconds), u(c.en)) << c.seconds;
}

}  // namespace
}  // namespace kelto
