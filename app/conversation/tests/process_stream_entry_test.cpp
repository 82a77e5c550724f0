/*
 * Checks how trace rows become the lines of a process stream, from wording, icon and kind through
 * to the final visible list. Small builders make rows and ready entries, and tables of cases push
 * them through one function at a time: kind lookup, file name shortening, icon choice and the
 * trace pass. Later tests cover the steps that work on whole lists, namely the ten-line window,
 * dropping duplicates and closing a thinking line. The last test changes the UI language, which is
 * shared by the process, and has to put it back.
 */
#include <gtest/gtest.h>

#include "app/conversation/process_stream_entry.h"
#include "app/ui/string_table.h"

namespace kelto {
namespace {

using Kind = ProcessStreamEntryKind;

QString u(const char* text) { return QString::fromUtf8(text); }

// The parameter order differs from the field order: operation comes before displayDetail here,
// while the aggregate takes displayDetail first and operation last. The sixth field is left as an
// empty string.
RuntimeTraceItem row(const char* id, const char* kind, const char* title, const char* detail, const char* status,
                     const char* operation = "", const char* displayDetail = "") {
    return RuntimeTraceItem{u(id), u(kind), u(title), u(detail), u(status), QString(), u(displayDetail), u(operation)};
}

// Builds a finished, successful status line without a start time. Command precedes detail in the
// parameters, but the aggregate stores detail first.
ProcessStreamEntry entry(const char* text, const char* command = "", const char* detail = "") {
    return ProcessStreamEntry{u(text), u(detail), u(command), IconGlyph::lucide(0xE36A), Kind::status, true, false, {}};
}

QStringList texts(const QList<ProcessStreamEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.text;
    return out;
}

TEST(ProcessStreamEntry, LinesFromRows) {
    struct Case {
        RuntimeTraceItem item;
        const char* text;
        const char* detail;
        const char* command;
        char32_t icon;
        Kind kind;
        bool done, failed;
    };
    // A path feeds two fields: "/Users/me/project/report.md" puts "report.md" into the text and
    // its last two parts, "project/report.md", into the detail. A bare "notes.txt" leaves the
    // detail empty. Status picks the wording and both flags: "failed" expects done and failed
    // together, and "waiting" reads like "running".
    const Case cases[] = {
        {row("a", "tool", "read_text", "", "running", "/Users/me/project/report.md"), "正在读取 report.md",
         "project/report.md", "", 0xE0CC, Kind::fileRead, false, false},
        {row("a", "tool", "read_text", "", "failed", "/Users/me/project/report.md"), "读取失败 report.md",
         "project/report.md", "", 0xE0CC, Kind::fileRead, true, true},
        {row("a", "tool", "read_text", "", "completed", "/Users/me/project/report.md"), "已读取 report.md",
         "project/report.md", "", 0xE0CC, Kind::fileRead, true, false},
        {row("a", "tool", "read_text", "", "waiting", "notes.txt"), "正在读取 notes.txt", "", "", 0xE0CC,
         Kind::fileRead, false, false},
        // Search before read; the search location is worded around the object.
        {row("a", "tool", "search_and_read", "", "running", "在 src 中搜索 TODO"), "正在 src 中搜索 TODO", "", "",
         0xE151, Kind::fileSearch, false, false},
        {row("a", "tool", "search_and_read", "", "failed", "在 src 中搜索 TODO"), "未能在 src 中搜索 TODO", "", "",
         0xE151, Kind::fileSearch, true, true},
        {row("a", "tool", "search_and_read", "", "completed", "在 src 中搜索 TODO"), "已在 src 中搜索 TODO", "", "",
         0xE151, Kind::fileSearch, true, false},
        {row("a", "tool", "search_text", "", "completed", "needle"), "已搜索 needle", "", "", 0xE151, Kind::fileSearch,
         true, false},
        {row("a", "tool", "list_dir", "", "running", "/a/b/c"), "正在查看目录 b/c", "", "", 0xE36A, Kind::directory,
         false, false},
        {row("a", "tool", "write_text", "/w/out/notes.md", "completed"), "已更新 notes.md", "", "", 0xE31F,
         Kind::fileWrite, true, false},
        // A command's operation goes on its command line, never into the detail.
        {row("a", "tool", "run_shell", "", "failed", "npm install /x/y"), "命令执行失败", "", "npm install /x/y",
         0xE181, Kind::command, true, true},
        {row("a", "tool", "run_tests", "", "running", "ctest"), "正在验证", "", "ctest", 0xE181, Kind::verification,
         false, false},
        {row("a", "tool", "fetch_url", "", "completed", "https://example.com"), "已获取网络信息", "https:/example.com",
         "", 0xE0E8, Kind::network, true, false},
        {row("a", "permission", "approve", "", "waiting"), "等待权限确认", "", "", 0xE36A, Kind::permission, false,
         false},
        {row("a", "tool", "load_skill", "", "completed", "pdf"), "已加载技能 pdf", "", "", 0xE36A, Kind::skill, true,
         false},
        // Without a kind of its own the line is the row's readable detail.
        {row("a", "workspace", "look", "", "completed"), "我在通过本地环境获取必要信息。", "", "", 0xE1B1, Kind::status,
         true, false},
    };
    for (const auto& c : cases) {
        // All cases share the assertions below, so the title and status are what tell a failing
        // row apart.
        SCOPED_TRACE((c.item.title + u(" ") + c.item.status).toStdString());
        const auto entries = processEntriesFromTrace({c.item});
        // Stops here on an empty result, because first() must not be called on an empty list.
        ASSERT_EQ(entries.size(), 1);
        const auto& e = entries.first();
        EXPECT_EQ(e.text, u(c.text));
        EXPECT_EQ(e.detail, u(c.detail));
        EXPECT_EQ(e.command, u(c.command));
        EXPECT_EQ(e.icon, IconGlyph::lucide(c.icon));
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.done, c.done);
        EXPECT_EQ(e.failed, c.failed);
        EXPECT_FALSE(e.startedAt.has_value());
    }
}

TEST(ProcessStreamEntry, RowsWithoutLines) {
    // Four reasons for a row to yield no line: a user task, a heartbeat title, a progress row with
    // nothing but a code as its title, and a greeting as display detail.
    const RuntimeTraceItem rows[] = {
        row("a", "task", "用户任务", "帮我看看", "completed"),
        row("a", "progress", "long task heartbeat", "还在处理", "running"),
        // The fallback line would be "正在处理请求" without an operation.
        RuntimeTraceItem{u("progress-1"), u("progress"), u("P2"), QString(), u("running"), QString(), QString(), {}},
        row("a", "progress", "x", "", "running", "", "你好，我是 Kelto"),
    };
    for (const auto& r : rows) EXPECT_TRUE(processEntriesFromTrace({r}).isEmpty()) << r.title.toStdString();
    // With an operation the same row stays.
    auto withOperation = rows[2];
    // The operation is the sole change to the copied row, so it alone decides whether the fallback
    // line is kept.
    withOperation.operation = u("step 2");
    EXPECT_EQ(texts(processEntriesFromTrace({withOperation})), QStringList{u("正在处理请求")});
}

TEST(ProcessStreamEntry, KindsOfTexts) {
    // Several texts match more than one kind, which pins the order: permission beats read,
    // verification beats command, and search beats read. "test" counts as a whole word, so
    // "testing" stays a plain status. "rg" between spaces is a command, while inside a path it
    // means a search. Upper case matches too, and empty text falls back to status.
    const std::pair<const char*, Kind> cases[] = {
        {"tool read_text permission", Kind::permission},
        {"加载技能", Kind::skill},
        {"run the test now", Kind::verification},
        {"testing", Kind::status},
        {"npm install", Kind::command},
        {"git", Kind::command},
        {"screenshot", Kind::vision},
        {"WEATHER", Kind::network},
        {"search and read", Kind::fileSearch},
        {"use rg", Kind::command},
        {"a/rg/b", Kind::fileSearch},
        {"list_dir", Kind::directory},
        {"move", Kind::fileWrite},
        {"stat", Kind::fileRead},
        {"", Kind::status},
    };
    for (const auto& [text, kind] : cases) EXPECT_EQ(processStreamEntryKind(u(text)), kind) << text;
}

TEST(ProcessStreamEntry, FileNames) {
    // The last name with an extension wins, even when other words follow it: "cat a.txt b.json"
    // gives "b.json" and "a.txt then more" gives "a.txt". Without an extension the last two path
    // parts stay, so "/a/b/c" gives "b/c".
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/report.md", "report.md"},
        {"cat a.txt b.json", "b.json"},
        {"a.txt then more", "a.txt"},
        {"/a/b/c", "b/c"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(compactTraceFileName(u(in)), u(out)) << in;
}

TEST(ProcessStreamEntry, VisibleWindow) {
    QList<RuntimeTraceItem> trace;
    for (int i = 0; i < 12; ++i) {
        // The rows share the id "r" and still count as twelve lines, since their texts differ. The
        // temporary byte array lives until the full expression ends, by which time row() has
        // copied the text into a QString.
        trace << row("r", "tool", "read_text", "", "completed", QString("/p/file%1.md").arg(i).toUtf8().constData());
    }
    const auto start = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    // Twelve lines exceed the limit of ten and the cut is made at the front: file0 and file1 go,
    // and so does the older thinking entry.
    const auto lines = visibleProcessEntriesFor(trace, {entry("正在思考 旧的")}, true, start);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines.first().text, u("已读取 file2.md"));
    EXPECT_EQ(lines.last().text, u("已读取 file11.md"));

    // With two rows there is room for what came before. The old thinking entry gives way to a
    // fresh one carrying `start`, placed after "earlier" and ahead of the trace lines: 1 + 1 + 2 =
    // 4 lines.
    const auto few = visibleProcessEntriesFor(trace.mid(0, 2), {entry("正在思考 旧的"), entry("earlier")}, true, start);
    EXPECT_EQ(texts(few), (QStringList{u("earlier"), u("正在思考"), u("已读取 file0.md"), u("已读取 file1.md")}));
    EXPECT_EQ(few[1].kind, Kind::thinking);
    EXPECT_EQ(few[1].icon, IconGlyph::lucide(kThinkingGlyph));
    EXPECT_EQ(few[1].startedAt, start);
    EXPECT_TRUE(few[1].done);
}

TEST(ProcessStreamEntry, Duplicates) {
    // Same text and command, different details: the trace pass keeps both, the dedupe the first.
    const QList<RuntimeTraceItem> trace{row("a", "tool", "write_text", "/w/a/x.md", "completed", "", "第一版草稿"),
                                        row("b", "tool", "write_text", "/w/b/x.md", "completed", "", "第二版草稿")};
    const auto fromTrace = processEntriesFromTrace(trace);
    ASSERT_EQ(fromTrace.size(), 2);
    const auto visible = visibleProcessEntriesFor(trace, {});
    ASSERT_EQ(visible.size(), 1);
    EXPECT_EQ(visible.first().detail, u("第一版草稿"));
    // A row that is repeated unchanged is already merged by the trace pass, before the wider
    // dedupe.
    EXPECT_EQ(processEntriesFromTrace({trace[0], trace[0]}).size(), 1);
    // Text and command form the key. The third entry matches the first on both and is dropped
    // despite its own detail, while the second survives through its command "y".
    EXPECT_EQ(texts(dedupeProcessEntries({entry("a", "x"), entry("a", "y"), entry("a", "x", "other")})),
              (QStringList{u("a"), u("a")}));
}

TEST(ProcessStreamEntry, CompletedThinking) {
    const QList<ProcessStreamEntry> base{entry("正在思考"), entry("已读取 a.md")};
    // Zero seconds removes the running thinking line and adds no summary in its place.
    EXPECT_EQ(texts(completedThinkingEntriesFor(base, 0)), QStringList{u("已读取 a.md")});
    // 75 seconds become 1 minute 15 seconds, and the summary goes to the end of the list.
    const auto after = completedThinkingEntriesFor(base, 75);
    EXPECT_EQ(texts(after), (QStringList{u("已读取 a.md"), u("已思考 1 分 15 秒")}));
    EXPECT_EQ(after.last().kind, Kind::thinking);
    EXPECT_EQ(after.last().icon, IconGlyph::lucide(kThinkingGlyph));
    // A second call with another duration must leave the list alone, so the finished summary keeps
    // its 75 seconds and no second one appears.
    EXPECT_EQ(texts(completedThinkingEntriesFor(after, 90)), texts(after));
}

TEST(ProcessStreamEntry, Icons) {
    // The row's kind is consulted before its title, so "permission_shadow" outranks "search".
    // Matching works on parts of words, which gives "profile" the file-reading glyph, and it also
    // covers the operation, whatever its case.
    const std::pair<RuntimeTraceItem, char32_t> cases[] = {
        {row("a", "permission_shadow", "search", "", ""), 0xE1FF},
        {row("a", "tool", "plan", "", ""), 0xE36A},
        {row("a", "tool", "merge", "", ""), 0xE151},  // "rg" inside a word
        {row("a", "tool", "x", "", "", "RUN it"), 0xE181},
        {row("a", "workspace", "x", "", ""), 0xE1B1},
        {row("a", "tool", "profile", "", ""), 0xE0CC},
    };
    for (const auto& [item, glyph] : cases)
        EXPECT_EQ(traceProcessIcon(item), IconGlyph::lucide(glyph)) << item.title.toStdString();
}

TEST(ProcessStreamEntry, RefreshesFollowTheRowAndTheLanguage) {
    // Lines are remembered between refreshes; a changed row or another
    // language must not get the old line.
    const RuntimeTraceItem task{u("p-1"), u("progress"), u("User Task"), QString(), u("completed"), {}, {}, {}};
    // The language outlives this test, so it is saved first. The checks before the restore are
    // EXPECTs, which do not leave the test early on failure.
    const QString before = S::uiLanguage();
    EXPECT_EQ(texts(processEntriesFromTrace({task})), QStringList{u("User Task")});
    S::setUiLanguage(QStringLiteral("English"));
    EXPECT_EQ(texts(processEntriesFromTrace({task})), QStringList{u("收到你的请求")});
    S::setUiLanguage(before);
    EXPECT_EQ(texts(processEntriesFromTrace({task})), QStringList{u("User Task")});

    auto read = row("r-1", "tool", "read_text", "", "running", "/w/report.md");
    EXPECT_EQ(texts(processEntriesFromTrace({read})), QStringList{u("正在读取 report.md")});
    // The id stays the same and just the status changes; a line remembered by id alone would still
    // say that the file is being read.
    read.status = u("failed");
    EXPECT_EQ(texts(processEntriesFromTrace({read})), QStringList{u("读取失败 report.md")});
}

}  // namespace
}  // namespace kelto
