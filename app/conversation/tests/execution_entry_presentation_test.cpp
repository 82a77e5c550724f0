/*
 * Checks how one activity entry becomes a display row, and how its evidence JSON becomes labelled
 * sections. The shared test helpers build the entries, presentExecutionEntry turns an entry plus
 * three flags into title, subject, tone and icon, and executionEvidenceSections reads params and
 * result. Expected wording depends on the Language object in scope. An inner Language takes over
 * until its block ends, after which the outer one applies again, so the order of these scopes
 * matters.
 */
#include <gtest/gtest.h>

#include "app/conversation/execution_entry_presentation.h"
#include "app/conversation/tests/execution_test_support.h"
#include "engine/testing/qt_printers.h"

namespace kelto {
namespace {

using Tone = ExecutionEntryPresentation::Tone;
using test::action;
using test::entry;
using test::Language;
using test::shell;
using test::u8;

// Group membership, status and the bypass flag each change the row. The same failed read is a
// warning with an icon on its own, but dim and without an icon once bypassed inside a group.
TEST(ExecutionEntryPresentation, TitlesSubjectsAndTones) {
    // Only the completed command carries this window evidence. Inside a group its title becomes
    // the command itself, which frees the subject to show the app and window as "Terminal ·
    // build".
    Json window = {{"params", {{"app", "Terminal"}, {"window_title", "build"}}}};
    // The uneven spaces and the newline are deliberate: they must collapse to single spaces,
    // giving "npm run build" in both the title and its tooltip.
    const auto completed = shell(QStringLiteral("c"), QStringLiteral("npm   run\n build"), "completed", window);
    const auto timedOut = shell(QStringLiteral("t"), QStringLiteral("sleep  99"), "timed_out");
    const auto failedRead = action(QStringLiteral("f"), "read_text", "failed", QStringLiteral("docs/a.md"));
    // The three flags stand in the order presentExecutionEntry takes them, so swapping two would
    // still compile but test something else.
    struct Case {
        const char* name;
        ExecutionEntry entry;
        bool inGroup, notice, bypassed;
        const char* title;
        const char* subject;
        Tone tone;
        bool icon;
    } cases[] = {
        {"failed read", failedRead, false, false, false, "Failed · Read file", "docs/a.md", Tone::warning, true},
        {"bypassed read", failedRead, true, false, true, "Bypassed · Read file", "docs/a.md", Tone::dim, false},
        {"inline command", completed, true, false, false, "npm run build", "Terminal · build", Tone::muted, false},
        {"timed-out command", timedOut, false, false, false, "Timed out · Run command", "sleep 99", Tone::warning,
         true},
        {"running read", action("r", "read_text", "running", QStringLiteral("a.md")), false, false, false,
         "Running · Read file", "a.md", Tone::muted, true},
        {"settled request", entry("request-1", "request", u8("等待你确认权限"), "denied"), false, false, false,
         "Permission denied", "", Tone::muted, true},
        {"notice", entry("n", "notice", u8("已整理 2 条记忆、0 个主题摘要"), "completed"), false, true, false,
         "已整理 2 条记忆", "", Tone::dim, true},
        {"failed notice", entry("n", "notice", u8("请求失败"), "failed"), false, true, false, "请求失败", "",
         Tone::warning, true},
    };
    Language en(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = presentExecutionEntry(c.entry, c.inGroup, c.notice, c.bypassed);
        EXPECT_EQ(p.title, u8(c.title));
        EXPECT_EQ(p.subject, u8(c.subject));
        EXPECT_EQ(p.tone, c.tone);
        EXPECT_EQ(p.showIcon, c.icon);
    }
    const auto inlined = presentExecutionEntry(completed, true, false, false);
    EXPECT_EQ(inlined.titleTooltip, QStringLiteral("npm run build"));
    // The inline command's subject is a window name, so it is set in the normal font, while the
    // file path of the read below is monospace.
    EXPECT_FALSE(inlined.monospaceSubject);
    EXPECT_TRUE(presentExecutionEntry(failedRead, false, false, false).monospaceSubject);
    {
        // The bypass prefix replaces the failure prefix even outside a group, though the entry's
        // status is still failed.
        Language zh(false);
        EXPECT_EQ(presentExecutionEntry(failedRead, false, false, true).title, u8("已绕过 · 读取文件"));
        EXPECT_EQ(presentExecutionEntry(failedRead, false, false, false).title, u8("失败 · 读取文件"));
    }

    // Nothing to unfold without evidence, detail or subject.
    ExecutionEntry bare = entry(QStringLiteral("n"), "notice", u8("已保存"), "completed");
    // A notice has no subject here, so adding the detail text alone has to flip hasDetails.
    EXPECT_FALSE(presentExecutionEntry(bare, false, true, false).hasDetails);
    bare.detail = QStringLiteral("more");
    EXPECT_TRUE(presentExecutionEntry(bare, false, true, false).hasDetails);

    // Runs after the Chinese block has closed, so the subtask label is expected in English again.
    ExecutionEntry child = action(QStringLiteral("s"), "read_text", "completed");
    child.parent = QStringLiteral("agent-2");
    EXPECT_EQ(presentExecutionEntry(child, true, false, false).subtask, QStringLiteral("Subtask · agent-2"));
}

TEST(ExecutionEntryPresentation, EvidenceSectionsReadParamsAndResult) {
    // Each pair of competing values tests a precedence: the preview beats the full stdout, the
    // numeric exit_code stands beside a null returncode, and the ftp address in params is passed
    // over for the https one in result.
    Json evidence = parseJson(std::string_view(R"({
        "params": {"command": "ls -la", "old_string": "a\nb", "new_string": "c", "url": "ftp://x"},
        "result": {"stdout": "out", "stdout_preview": "preview", "exit_code": 2, "returncode": null,
                   "url": "https://docs.example.com/page?q=1", "verified": true, "browser_visible": "yes",
                   "text_source": "ocr"}
    })"));
    const auto s = executionEvidenceSections(action(QStringLiteral("e"), "edit_text", "failed", {}, evidence));
    EXPECT_EQ(s.command, QStringLiteral("ls -la"));
    EXPECT_EQ(s.output, QStringLiteral("preview"));
    // Old text is split at its newline and each line gets its own minus sign, so "a\nb" against
    // "c" gives two removals and one addition.
    EXPECT_EQ(s.diff, QStringLiteral("- a\n- b\n+ c"));
    // The entry failed, so the diff is shown as not applied; the completed patch below gives the
    // opposite.
    EXPECT_FALSE(s.diffApplied);
    EXPECT_EQ(s.exitCode, QStringLiteral("2"));
    EXPECT_EQ(s.link, QStringLiteral("https://docs.example.com/page?q=1"));
    EXPECT_EQ(s.linkHost, QStringLiteral("docs.example.com"));
    EXPECT_TRUE(s.verified);
    // The evidence holds the string "yes", and only a real boolean true counts.
    EXPECT_FALSE(s.browserVisible);
    EXPECT_EQ(s.textSource, QStringLiteral("ocr"));
    EXPECT_TRUE(s.technicalDetails.startsWith(QStringLiteral("{\n  \"params\": {\n    \"command\"")));

    // A patch wins over old and new; the target is the last link tried.
    Json patch = {{"params", {{"patch", "@@ -1 +1 @@"}, {"old", "x"}}}};
    // Neither params nor result has a url here, which leaves the target to supply the link.
    auto withPatch = action(QStringLiteral("p"), "apply_patch", "completed", QStringLiteral("http://host/x"), patch);
    const auto p = executionEvidenceSections(withPatch);
    EXPECT_EQ(p.diff, QStringLiteral("@@ -1 +1 @@"));
    EXPECT_TRUE(p.diffApplied);
    EXPECT_EQ(p.linkHost, QStringLiteral("host"));
    // A missing exit code stays an empty optional, which keeps it distinct from a code of zero.
    EXPECT_FALSE(p.exitCode.has_value());

    // Params and result that are not maps read as empty; the dump keeps them.
    Json odd = {{"params", Json::array({"command", "rm"})}, {"result", "done"}};
    const auto o =
        executionEvidenceSections(action(QStringLiteral("o"), "run_shell", "completed", QStringLiteral("a.md"), odd));
    EXPECT_TRUE(o.command.isEmpty());
    EXPECT_TRUE(o.output.isEmpty());
    // The target a.md is a plain file name and must not be taken for a link.
    EXPECT_TRUE(o.link.isEmpty());
    EXPECT_TRUE(o.technicalDetails.contains(QStringLiteral("\"rm\"")));

    // Nesting too deep to dump safely is said so, not dumped.
    ExecutionEntry deep = action(QStringLiteral("d"), "read_text", "completed");
    // The pointer moves down to the newest inner array on each pass. It stays valid because an
    // outer array is not touched again once the walk has gone below it.
    Json* at = &(deep.evidence["result"] = Json::array());
    for (int i = 0; i < 2000; ++i) {
        at->push_back(Json::array());
        at = &at->back();
    }
    Language zh(false);
    EXPECT_EQ(executionEvidenceSections(deep).technicalDetails, u8("（证据嵌套过深，无法显示）"));
}

}  // namespace
}  // namespace kelto
