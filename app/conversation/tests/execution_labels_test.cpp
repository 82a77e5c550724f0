/*
 * Pins down the wording and icons that describe agent activity in English and Chinese. Most tests
 * are tables: a helper builds an entry or a list of entries, one label function is called under
 * each Language, and the result is compared with the exact text. Single entries are covered by
 * status, kind, title, progress and icon rules, while lists are covered by the summary and
 * headline, which count settled actions by kind. Several functions try rules in a fixed order, so
 * many rows hold two competing signals to show which one wins.
 */
#include <gtest/gtest.h>

#include "app/conversation/execution_labels.h"
#include "app/conversation/tests/execution_test_support.h"
#include "engine/testing/qt_printers.h"

namespace kelto {
namespace {

using Kind = ProcessStreamEntryKind;
using test::action;
using test::entry;
using test::Language;
using test::shell;
using test::u8;

// Builds a list of like actions. The static counter runs on across calls, so lists joined with +
// never hold the same id twice.
QList<ExecutionEntry> repeated(const char* operation, int count, const char* status = "completed") {
    QList<ExecutionEntry> out;
    static int serial = 0;
    for (int i = 0; i < count; ++i) out << action(QStringLiteral("a%1").arg(++serial), operation, status);
    return out;
}

// English has a separate form for exactly one, and zero takes the plural: count 1 gives "read a
// file", count 0 gives "read 0 files". Chinese keeps the number in both cases.
TEST(ExecutionLabels, SentencesTakeTheSingularForOneOnlyAndChineseHasOneForm) {
    struct Case {
        Kind kind;
        qint64 count;
        const char* en;
        const char* zh;
    } cases[] = {
        {Kind::fileRead, 1, "read a file", "读取了 1 个文件"},
        {Kind::fileRead, 0, "read 0 files", "读取了 0 个文件"},
        {Kind::fileRead, 3, "read 3 files", "读取了 3 个文件"},
        {Kind::network, 2, "queried the web 2 times", "联网查询了 2 次"},
        {Kind::permission, 1, "confirmed permission", "确认了 1 次权限"},
        {Kind::thinking, 4, "thought 4 times", "思考了 4 次"},
        {Kind::status, 1, "ran an action", "执行了 1 项操作"},
        {Kind::status, 5, "ran 5 actions", "执行了 5 项操作"},
    };
    // The inner block ends the English setting before the Chinese one begins, so the two checks of
    // a row don't mix. The same pattern returns in the tables below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.en);
        {
            Language en(true);
            EXPECT_EQ(executionKindSentence(c.kind, c.count), QString::fromUtf8(c.en));
        }
        Language zh(false);
        EXPECT_EQ(executionKindSentence(c.kind, c.count), u8(c.zh));
    }
    Language en(true);
    EXPECT_EQ(executionKindLabel(Kind::directory), QStringLiteral("Folder"));
    // Status serves as the general kind: its sentences, label and icon speak of an action without
    // saying which.
    EXPECT_EQ(executionKindLabel(Kind::status), QStringLiteral("Action"));
    EXPECT_EQ(executionKindIcon(Kind::vision).codePoint, 0xE0F6u);
    EXPECT_EQ(executionKindIcon(Kind::status).codePoint, 0xE1B1u);
}

// Running and failed entries add nothing to the counts, so a list made only of those falls back to
// the plain "Activity" heading.
TEST(ExecutionLabels, SummariesCountSettledActionsByKindInFirstSeenOrder) {
    const auto three = repeated("read_text", 3);
    const auto two = repeated("edit_text", 2);
    const auto one = repeated("run_shell", 1);
    const auto searches = repeated("search_text", 3);
    const auto lists = repeated("list_dir", 2);
    // Both of these lists share a kind with a counted one or have a kind of their own, so an entry
    // counted by mistake would change the expected text.
    const auto running = repeated("read_text", 2, "running");
    const auto failed = repeated("write_text", 1, "failed");

    // The order of joining sets the order of kinds in the text. The last table row swaps two
    // lists, and its sentence starts with the edits.
    QList<ExecutionEntry> readEditRun = three + two + one;
    QList<ExecutionEntry> fourKinds = three + two + one + searches;
    QList<ExecutionEntry> fiveKinds = three + two + one + searches + lists;
    // The summary spells out three kinds and the headline two; the remainder counts actions, not
    // kinds. For fiveKinds the counts are 3, 2, 1, 3 and 2, so the summary ends with 3 + 2 = 5
    // more and the headline with 1 + 3 + 2 = +6. With two kinds or fewer the headline equals the
    // full sentence.
    struct Case {
        QList<ExecutionEntry> entries;
        const char* enSummary;
        const char* zhSummary;
        const char* zhHeadline;
    } cases[] = {
        {{}, "Activity", "执行记录", "执行记录"},
        {running + failed, "Activity", "执行记录", "执行记录"},
        {running + three + failed, "Read 3 files", "读取了 3 个文件", "读取了 3 个文件"},
        {readEditRun, "Read 3 files, edited 2 files, ran a command",
         "读取了 3 个文件，修改了 2 个文件，运行了 1 条命令", "读取 3 · 修改 2 · +1"},
        {fourKinds, "Read 3 files, edited 2 files, ran a command, and 3 more",
         "读取了 3 个文件，修改了 2 个文件，运行了 1 条命令，等 3 项", "读取 3 · 修改 2 · +4"},
        {fiveKinds, "Read 3 files, edited 2 files, ran a command, and 5 more",
         "读取了 3 个文件，修改了 2 个文件，运行了 1 条命令，等 5 项", "读取 3 · 修改 2 · +6"},
        {two + three, "Edited 2 files, read 3 files", "修改了 2 个文件，读取了 3 个文件",
         "修改了 2 个文件，读取了 3 个文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enSummary);
        {
            Language en(true);
            EXPECT_EQ(executionGroupSummary(c.entries), QString::fromUtf8(c.enSummary));
        }
        Language zh(false);
        EXPECT_EQ(executionGroupSummary(c.entries), u8(c.zhSummary));
        EXPECT_EQ(executionTimelineHeadline(c.entries), u8(c.zhHeadline));
    }
    // Partial results count; the English headline has labels too.
    Language en(true);
    // In English the first two kinds use short labels, and +4 is the one command plus the three
    // searches.
    EXPECT_EQ(executionTimelineHeadline(fourKinds), QStringLiteral("Read 3 · Edit 2 · +4"));
    EXPECT_EQ(executionGroupSummary(repeated("read_text", 1, "partial")), QStringLiteral("Read a file"));
}

// A command is shown with its whitespace collapsed and cut to a fixed length; a path is reduced to
// its last segment.
TEST(ExecutionLabels, ActiveLabelsNameTheCommandOrTheLastPathSegment) {
    // Fifty letters, one space after collapsing, and 49 more letters make 100 units. The label
    // keeps 72 of them before the ellipsis: 50 + 1 + 21.
    const QString hundred = QString(50, QLatin1Char('a')) + QStringLiteral(" \n\t ") + QString(49, QLatin1Char('b'));
    ASSERT_EQ(QString(hundred).simplified().size(), 100);
    // A surrogate pair straddling the cut stays whole: one unit fewer.
    const QString emoji = QString(71, QLatin1Char('x')) + u8("😀") + QStringLiteral("tail");
    // For run_python the text to show comes from the code parameter, not from a command.
    Json code = Json::object();
    code["params"]["code"] = "print(1)";
    // Here params is a list, so the word "command" inside it is no key. The label falls back to
    // the target x.
    Json listParams = Json::object();
    listParams["params"] = Json::array({"command"});
    // A null en marks the two long rows, whose expected text is built by hand below. In the path
    // rows, outer spaces and a trailing slash don't count, so " docs/sub/ " gives "sub", but a
    // lone "/" is kept because nothing else would remain.
    struct Case {
        ExecutionEntry entry;
        const char* en;
        const char* zh;
    } cases[] = {
        {shell(QStringLiteral("c"), hundred, "running"), nullptr, nullptr},
        {shell(QStringLiteral("c"), emoji, "running"), nullptr, nullptr},
        {action(QStringLiteral("p"), "run_python", "running", {}, code, u8("运行脚本")), "Running print(1)",
         "正在运行 print(1)"},
        {action(QStringLiteral("l"), "run_shell", "running", QStringLiteral("x"), listParams, u8("运行命令")),
         "Running x", "正在运行命令 x"},
        {action(QStringLiteral("r"), "read_text", "running", QStringLiteral("docs/notes.md")), "Reading notes.md",
         "正在读取文件 notes.md"},
        {action(QStringLiteral("r"), "read_text", "running", QStringLiteral(" docs/sub/ ")), "Reading sub",
         "正在读取文件 sub"},
        {action(QStringLiteral("r"), "read_text", "running", QStringLiteral("/")), "Reading /", "正在读取文件 /"},
        {action(QStringLiteral("r"), "list_dir", "running"), "Listing…", "正在读取文件"},
    };
    {
        Language en(true);
        // Reads cases by index, as does the next check, so the two long rows have to stay first in
        // the table.
        EXPECT_EQ(executionActiveLabel(cases[0].entry), QStringLiteral("Running ") + QString(50, QLatin1Char('a')) +
                                                            QLatin1Char(' ') + QString(21, QLatin1Char('b')) + u8("…"));
        EXPECT_EQ(executionActiveLabel(cases[1].entry),
                  QStringLiteral("Running ") + QString(71, QLatin1Char('x')) + u8("…"));
    }
    for (const auto& c : cases) {
        // Passing a null pointer on to SCOPED_TRACE as the row's name would say nothing useful, so
        // the skip comes before it.
        if (!c.en) continue;
        SCOPED_TRACE(c.en);
        {
            Language en(true);
            EXPECT_EQ(executionActiveLabel(c.entry), QString::fromUtf8(c.en));
        }
        Language zh(false);
        EXPECT_EQ(executionActiveLabel(c.entry), u8(c.zh));
    }
}

TEST(ExecutionLabels, ProgressNotesTakeTheFirstRuleThatHolds) {
    // The operation is the same for all rows, which leaves status and evidence as the only things
    // that can change the note.
    const auto with = [](const char* status, Json evidence) {
        return action(QStringLiteral("x"), "file_tree_summary", status, {}, std::move(evidence));
    };
    // Wraps its argument under the progress key, where the live counters of a running entry are
    // looked up.
    const auto progress = [](Json p) { return Json{{"progress", std::move(p)}}; };
    // Types are checked strictly: cached has to be a boolean, and a file count of 12.0 is not
    // accepted as an integer. A scan joins the parts it has in a fixed order, with 2048 bytes
    // shown as 2.0 KB, and a current path of "/" adds no part. Zero output bytes means waiting for
    // output, while a missing bytes_read gives no note at all.
    struct Case {
        ExecutionEntry entry;
        const char* en;
        const char* zh;
    } cases[] = {
        {with("completed", Json{{"result", {{"cached", true}}}}), "Using cached scan", "复用扫描快照"},
        {with("completed", Json{{"result", {{"cached", "true"}}}}), "", ""},
        {with("completed", Json::object()), "", ""},
        {with("timed_out", Json::object()), "Timed out, partial output kept", "已超时，保留已取得的输出"},
        {with("partial", Json{{"result", {{"resumable", true}}}}), "Partial result, resumable",
         "部分结果，可从扫描断点继续"},
        {with("partial", Json::object()), "Partial result, incomplete scan", "部分结果，扫描范围未全部覆盖"},
        {with("running", Json::object()), "", ""},
        {with("running", Json{{"progress", "busy"}}), "", ""},
        {with("running", progress({{"kind", "file_scan"},
                                   {"files", 12},
                                   {"bytes", 2048},
                                   {"current_path", "/repo/src/"},
                                   {"phase", "cached"}})),
         "Scanned 12 files · 2.0 KB · src · Using cached scan",
         "已扫描 12 个文件 · 已统计 2.0 KB · src · 复用扫描快照"},
        {with("running", progress({{"kind", "file_scan"}, {"files", 12.0}, {"current_path", "/"}})), "", ""},
        {with("running", progress({{"kind", "process"}, {"output_bytes", 3 * 1048576}})), "Received 3.0 MB",
         "已接收 3.0 MB 输出"},
        {with("waiting", progress({{"kind", "process"}, {"output_bytes", 0}})), "Waiting for output", "等待命令输出"},
        {with("running", progress({{"kind", "file_read"}, {"bytes_read", 10}})), "Read 10 B", "已读取 10 B"},
        {with("running", progress({{"kind", "file_read"}})), "", ""},
        {with("running", progress({{"kind", "other"}, {"files", 3}})), "", ""},
    };
    for (const auto& c : cases) {
        // Several rows expect an empty label, so the trace shows evidence and status to tell them
        // apart.
        SCOPED_TRACE(dumpJson(c.entry.evidence) + " " + c.entry.status.toStdString());
        {
            Language en(true);
            EXPECT_EQ(executionProgressLabel(c.entry), QString::fromUtf8(c.en));
        }
        Language zh(false);
        EXPECT_EQ(executionProgressLabel(c.entry), u8(c.zh));
    }
}

// The value under progress is asked first and the top-level one second, and only known words are
// passed on.
TEST(ExecutionLabels, ModeComesFromProgressThenEvidenceForFileAndCommandOperationsOnly) {
    const auto withMode = [](const char* operation, Json evidence) {
        return action(QStringLiteral("m"), operation, "running", {}, std::move(evidence));
    };
    EXPECT_EQ(executionMode(withMode("read_text", {{"execution_mode", "parallel"}})), QStringLiteral("parallel"));
    EXPECT_EQ(executionMode(withMode("run_shell",
                                     {{"execution_mode", "parallel"}, {"progress", {{"execution_mode", "serial"}}}})),
              QStringLiteral("serial"));
    // A null under progress doesn't block the lookup, so the top-level "serial" is still found.
    EXPECT_EQ(executionMode(
                  withMode("run_tests", {{"progress", {{"execution_mode", nullptr}}}, {"execution_mode", "serial"}})),
              QStringLiteral("serial"));
    // A word outside the known modes gives an empty string and is not shown as it stands.
    EXPECT_EQ(executionMode(withMode("read_text", {{"execution_mode", "batch"}})), QString());
    // The mode itself is valid here; it is the web operation that rules it out.
    EXPECT_EQ(executionMode(withMode("web_fetch", {{"execution_mode", "parallel"}})), QString());
}

// The title decides which of three requests is meant and the status decides the phase. Waiting,
// running and stopping all count as still open.
TEST(ExecutionLabels, RequestLabelsFollowTheTitleAndTheSettledStatus) {
    // Statuses that settle a request without an answer share a fallback, but each request words it
    // differently: a cancelled permission is "unanswered", a failed details request is "No details
    // provided", and an unknown handoff is "incomplete". A title outside the three known ones is
    // returned unchanged in both languages and all phases shown.
    struct Case {
        const char* title;
        const char* status;
        const char* en;
        const char* zh;
    } cases[] = {
        {"等待你确认权限", "waiting", "Waiting for permission", "等待你确认权限"},
        {"等待你补充信息", "running", "Waiting for details", "等待你补充信息"},
        {"等待你完成浏览器接管", "stopping", "Waiting for browser handoff", "等待你完成浏览器接管"},
        {"等待你确认权限", "completed", "Permission allowed", "已回复权限请求"},
        {"等待你确认权限", "denied", "Permission denied", "已拒绝权限请求"},
        {"等待你确认权限", "cancelled", "Permission unanswered", "权限请求未回复"},
        {"等待你补充信息", "completed", "Details provided", "已补充信息"},
        {"等待你补充信息", "denied", "No details provided", "未补充信息"},
        {"等待你补充信息", "failed", "No details provided", "未补充信息"},
        {"等待你完成浏览器接管", "completed", "Returned browser control", "已交回浏览器"},
        {"等待你完成浏览器接管", "denied", "Browser handoff cancelled", "已取消浏览器接管"},
        {"等待你完成浏览器接管", "unknown", "Browser handoff incomplete", "浏览器接管未完成"},
        {"请确认发布", "waiting", "请确认发布", "请确认发布"},
        {"请确认发布", "completed", "请确认发布", "请确认发布"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + c.status);
        const ExecutionEntry e = entry(QStringLiteral("request-1"), "request", u8(c.title), c.status);
        {
            Language en(true);
            EXPECT_EQ(executionRequestLabel(e), u8(c.en));
        }
        Language zh(false);
        EXPECT_EQ(executionRequestLabel(e), u8(c.zh));
    }
}

// A known operation beats the title. After that come the fixed title translations, then the
// operation's name with its underscores turned into spaces, and last the title itself.
TEST(ExecutionLabels, EnglishTitlesComeFromTheOperationThenTheFixedTitles) {
    const auto titled = [](const char* operation, const char* title, Json evidence = Json::object()) {
        return action(QStringLiteral("t"), operation, "completed", {}, std::move(evidence), u8(title));
    };
    // Skill and tool rows add a name from params: skill_name is preferred to skill, and when
    // params is no map or the name is missing, a generic "script" or "tool" takes its place.
    struct Case {
        ExecutionEntry entry;
        const char* en;
    } cases[] = {
        {titled("write_json", "写入 JSON"), "Write file"},
        {titled("git_diff_staged", "查看暂存差异"), "Git diff"},
        {titled("invoke_skill_script", "运行技能", {{"params", {{"skill", "pdf"}}}}), "Run skill · pdf"},
        {titled("invoke_skill_script", "运行技能", {{"params", {{"skill_name", "docx"}, {"skill", "pdf"}}}}),
         "Run skill · docx"},
        {titled("invoke_skill_script", "运行技能", {{"params", "pdf"}}), "Run skill · script"},
        {titled("invoke_mcp_tool", "调用工具", {{"params", {{"tool_name", "search"}}}}), "MCP tool · search"},
        {titled("invoke_mcp_tool", "调用工具"), "MCP tool · tool"},
        {titled("custom_thing", "运行脚本"), "Run script"},
        {titled("custom_thing", "做点别的"), "custom thing"},
        {titled("", "读取技能手册"), "Load skill"},
        {titled("", "做点别的"), "做点别的"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.en);
        Language en(true);
        EXPECT_EQ(executionEntryLocalizedTitle(c.entry), u8(c.en));
    }
    // In Chinese the stored title is shown as it is. Row 8 is the unknown operation, whose English
    // form came from the operation's name; the index ties this check to the table order.
    Language zh(false);
    EXPECT_EQ(executionEntryLocalizedTitle(cases[0].entry), u8("写入 JSON"));
    EXPECT_EQ(executionEntryLocalizedTitle(cases[8].entry), u8("做点别的"));
}

// Each row is a contest between signals. A failed read keeps the icon of a read, the
// permission_shadow kind beats a title about memory, and a notice about memory or a retry beats
// its own failed status. Only a notice with a neutral title lets the status choose.
TEST(ExecutionLabels, IconsTakeTheFirstRuleThatHolds) {
    struct Case {
        ExecutionEntry entry;
        char32_t icon;
    } cases[] = {
        {action(QStringLiteral("u"), "file_tree_summary", "completed", {}, {{"params", {{"mode", "usage"}}}}), 0xE339},
        {action(QStringLiteral("u"), "file_tree_summary", "completed"), 0xE247},
        {entry(QStringLiteral("s"), "reasoning_summary", u8("思考记录"), "completed"), 0xE412},
        {action(QStringLiteral("r"), "read_text", "failed"), 0xE0CC},
        {shell(QStringLiteral("c"), QStringLiteral("ls"), "running"), 0xE181},
        {entry(QStringLiteral("q"), "permission_shadow", u8("记忆"), "completed"), 0xE1FF},
        {entry(QStringLiteral("n"), "notice", u8("已更新记忆"), "failed"), 0xE3C6},
        {entry(QStringLiteral("n"), "notice", QStringLiteral("Memory saved"), "completed"), 0xE3C6},
        {entry(QStringLiteral("n"), "notice", u8("正在重试模型请求"), "failed"), 0xE193},
        {entry(QStringLiteral("n"), "notice", u8("运行通知"), "denied"), 0xE077},
        {entry(QStringLiteral("n"), "notice", u8("运行通知"), "completed"), 0xE0F9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.title.toStdString() + " " + c.entry.operation.toStdString());
        EXPECT_EQ(executionEntryIcon(c.entry).codePoint, c.icon);
    }
    // A group of one kind borrows that kind's icon, the same code point as the single read above.
    // Mixed kinds use the one for Kind::status.
    EXPECT_EQ(executionGroupIcon(repeated("read_text", 2)).codePoint, 0xE0CCu);
    EXPECT_EQ(executionGroupIcon(repeated("read_text", 1) + repeated("run_shell", 1)).codePoint, 0xE1B1u);
    // A request counts as a permission even when its title asks for more details.
    EXPECT_EQ(executionEntryKind(entry(QStringLiteral("q"), "request", u8("等待你补充信息"), "waiting")),
              Kind::permission);
    // The operation is a single space and so names no kind, which leaves the title to point to a
    // folder.
    EXPECT_EQ(
        executionEntryKind(action(QStringLiteral("x"), " ", "running", QStringLiteral("docs"), {}, u8("查看目录"))),
        Kind::directory);
}

// Hiding a line needs three things together: a kind of notice or commentary, the completed status,
// and a text that starts with a known phrase.
TEST(ExecutionLabels, NarrationIsRedundantOnlyWhenSettledAndRepeatingTheRows) {
    struct Case {
        const char* kind;
        const char* title;
        const char* status;
        bool redundant;
    } cases[] = {
        {"commentary", "我在运行本地命令获取结果。", "completed", true},
        {"notice", "同一轮执行了 3 个只读动作", "completed", true},
        {"notice", "同一轮附带执行了2个操作，全部成功", "completed", true},
        {"notice", "  已引用\u30002 条相关记忆", "completed", true},
        {"notice", "引用上下文：报告", "completed", true},
        {"notice", "本轮同一轮执行了 3 个只读动作", "completed", false},
        {"notice", "同一轮执行了 3 个只读动作", "failed", false},
        {"notice", "引用上下文：报告", "running", false},
        {"action", "引用上下文：报告", "completed", false},
        {"commentary", "我在整理结论。", "completed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(executionEntryIsRedundantNarration(entry(QStringLiteral("n"), c.kind, u8(c.title), c.status)),
                  c.redundant);
    }
}

// Status words are matched with their case, so "Completed" with a capital reads as unconfirmed,
// just like a status that is unknown.
TEST(ExecutionLabels, StatusWordsAndStepDurations) {
    struct Case {
        const char* status;
        const char* en;
        const char* zh;
    } cases[] = {
        {"running", "Running", "正在执行"},       {"waiting", "Waiting", "等待确认"},
        {"paused", "Paused", "等待继续"},         {"stopping", "Stopping", "正在停止"},
        {"completed", "Completed", "已完成"},     {"failed", "Failed", "失败"},
        {"timed_out", "Timed out", "已超时"},     {"partial", "Partial", "部分结果"},
        {"denied", "Denied", "未获授权"},         {"cancelled", "Stopped", "已中断"},
        {"interrupted", "Interrupted", "已中断"}, {"quota_exhausted", "Quota exhausted", "额度不足"},
        {"unknown", "Unconfirmed", "结果未确认"}, {"Completed", "Unconfirmed", "结果未确认"},
    };
    for (const auto& c : cases) {
        {
            Language en(true);
            EXPECT_EQ(executionStatusLabel(QString::fromUtf8(c.status)), QString::fromUtf8(c.en));
        }
        Language zh(false);
        EXPECT_EQ(executionStatusLabel(QString::fromUtf8(c.status)), u8(c.zh));
    }
    // Below ten seconds one decimal is kept, and the choice is made before rounding: 9999 ms reads
    // 10.0s while 10000 ms reads 10s. Negative input counts as zero, and 75400 ms drops its
    // fraction to give 1m 15s.
    struct Duration {
        qint64 ms;
        const char* en;
        const char* zh;
    } durations[] = {
        {9949, "9.9s", "9.9 秒"}, {10'000, "10s", "10 秒"},   {0, "0.0s", "0.0 秒"},
        {-500, "0.0s", "0.0 秒"}, {9999, "10.0s", "10.0 秒"}, {75'400, "1m 15s", "1 分 15 秒"},
    };
    for (const auto& d : durations) {
        {
            Language en(true);
            EXPECT_EQ(executionStepDurationLabel(d.ms), QString::fromUtf8(d.en)) << d.ms;
        }
        Language zh(false);
        EXPECT_EQ(executionStepDurationLabel(d.ms), u8(d.zh)) << d.ms;
    }
}

// Being listed takes an absolute path, a known file extension in any letter case, and a place
// under a key that stands for paths.
TEST(ExecutionLabels, ArtifactPathsAreAbsoluteKnownFilesUnderPathKeys) {
    // Left out are the target value, the relative path, the file under the screenshot key and the
    // .bin file. Repeated paths appear once, so table.csv is kept from output_paths and not added
    // again from report_path. The map under output_paths counts whatever its inner key is.
    const Json evidence = parseJson(std::string_view(R"({
        "params": {"path": "/work/notes.md", "target": "/work/other.md"},
        "result": {
            "files": [{"path": "/shots/ONE.PNG"}, {"path": "/shots/two.Jpeg"}, {"path": "relative/three.png"}],
            "screenshot": "/shots/four.png",
            "artifacts": ["/out/report.pdf", "/out/report.pdf", "/out/data.bin"],
            "output_paths": {"csv": "/out/table.csv"},
            "report_path": ["/out/table.csv"]
        }
    })"));
    // The expected order is that of first appearance in the JSON text.
    EXPECT_EQ(executionArtifactPaths(evidence),
              (QStringList{QStringLiteral("/work/notes.md"), QStringLiteral("/shots/ONE.PNG"),
                           QStringLiteral("/shots/two.Jpeg"), QStringLiteral("/out/report.pdf"),
                           QStringLiteral("/out/table.csv")}));

    // Eight valid paths under one key show the limit: the first six are kept in order and the rest
    // dropped.
    Json eight = Json::array();
    for (int i = 1; i <= 8; ++i) eight.push_back({{"path", "/s/" + std::to_string(i) + ".png"}});
    const QStringList six = executionArtifactPaths(Json{{"shots", eight}});
    ASSERT_EQ(six.size(), 6);
    EXPECT_EQ(six.first(), QStringLiteral("/s/1.png"));
    EXPECT_EQ(six.last(), QStringLiteral("/s/6.png"));

    // Not maps at all, and nesting far deeper than any parser would pass.
    EXPECT_TRUE(executionArtifactPaths(Json("/a.png")).isEmpty());
    EXPECT_TRUE(executionArtifactPaths(Json::array({"/a.png"})).isEmpty());
    // Built in memory since a parser may refuse such depth. The search has to get through 5000
    // nested lists, so a version that calls itself once per level would use up stack here.
    Json deep = Json::object();
    Json* at = &(deep["artifacts"] = Json::array());
    for (int i = 0; i < 5000; ++i) {
        at->push_back(Json::array());
        at = &at->back();
    }
    // The only path sits at the very bottom, so an early stop in the search would show up as an
    // empty result.
    at->push_back(Json{{"path", "/deep.png"}});
    EXPECT_EQ(executionArtifactPaths(deep), QStringList{QStringLiteral("/deep.png")});
}

}  // namespace
}  // namespace kelto
