/*
 * Feeds JSON runtime events through traceItemsFromRuntimeStream and checks the rows that come out,
 * then checks the helpers for operations, paths, text cleaning and display copy on their own. The
 * row list is the only state: each call takes the rows so far and returns the next list, so the
 * order of events decides the order of rows and which earlier row a later event updates. Most rows
 * are compared as text, which pins the fields and the order at once.
 */
#include <gtest/gtest.h>

#include "app/conversation/runtime_trace_stream.h"
#include "engine/json.h"

namespace kelto {
namespace {

Json j(const char* text) { return parseJson(std::string_view(text)); }
QString u(const char* text) { return QString::fromUtf8(text); }

// Trace rows have no stored form; tests compare this dump of every field.
QString dump(const QList<RuntimeTraceItem>& rows) {
    QStringList lines;
    for (const auto& r : rows) {
        // The order here is the column order of the expected strings, so a row ending in
        // "completed|||" has an empty displayTitle, displayDetail and operation.
        lines << QStringList{r.id, r.kind, r.title, r.detail, r.status, r.displayTitle, r.displayDetail, r.operation}
                     .join(QLatin1Char('|'));
    }
    return lines.join(QLatin1Char('\n'));
}

// Events are applied left to right, each on the result of the one before. A result event listed
// before its start event would therefore find no row to update.
QList<RuntimeTraceItem> fold(std::initializer_list<const char*> events, QList<RuntimeTraceItem> rows = {}) {
    for (const char* e : events) rows = traceItemsFromRuntimeStream(rows, j(e));
    return rows;
}

TEST(RuntimeTraceStream, FoldsATurn) {
    const auto rows = fold({
        R"({"type":"safety_review","status":"blocked","summary":"rm -rf"})",
        R"({"type":"role_started","role":"planner"})",
        R"({"type":"role_message","role":"planner","message":"plan ready"})",
        R"({"type":"message.delta","text":"","message":""})",
        R"({"type":"message.delta","text":"Hel"})",
        R"({"type":"message.done","text":"Hello ","display":{"title":" 回答 "}})",
        R"({"type":"progress","phase":"DONE"})",
        R"({"type":"progress","message":"only a message"})",
        R"({"type":"step_started","step_id":"1","action":"read_text","target":"/a/b.txt"})",
        R"({"type":"step_result","step_id":"1","status":"ok","stdout_preview":"42 lines","display":{"operation":"cat b"}})",
        R"({"type":"step_started","action":"write_text","target":"/a/c.txt"})",
        R"({"type":"step_result","action":"write_text","target":"/a/c.txt","status":"error","summary":"disk full"})",
        R"({"type":"step_result","action":"lost","target":"x","status":"ok"})",
        R"({"type":"tool_call.ready","id":"t","name":"Run_Shell","arguments":{"cmd":"  make test  "},"display":{"detail":"building"}})",
        R"({"type":"tool.execution.started","id":"t","name":"Run_Shell","arguments":"not json"})",
        R"({"type":"tool.execution.done","id":"t","name":"Run_Shell","status":"ok","observation":{"metadata":{"summary":" all passed "}}})",
        R"({"type":"tool.execution.done","name":"grep","status":"bad","arguments":"{\"pattern\":\"main\",\"path\":\"/a/b/c/d.txt\"}"})",
        R"({"type":"unknown"})",
    });
    // A step without a step_id gets an id holding the number of rows already present: seven rows
    // come before write_text, hence step-start-7. Its result finds that row by action and target,
    // while the "lost" result matches no start and gets its own row, step-result-8. The unreadable
    // arguments of the second tool event do not erase "make test". The empty delta and the unknown
    // type add no row.
    EXPECT_EQ(dump(rows), u("safety-session|permission|独立安全审核|rm -rf|failed|||\n"
                            "role-planner|role|planner|模型角色开始处理|running|||\n"
                            "role-planner-message|role|planner|plan ready|completed|||\n"
                            "assistant-message-stream|progress|回答|Hello |completed|回答|Hello |\n"
                            "progress-DONE|progress|DONE||completed|||\n"
                            "progress-only a message|progress|进度|only a message|running|||\n"
                            "step-1|workspace|read_text|42 lines|completed|||cat b\n"
                            "step-start-7-write_text-/a/c.txt|workspace|write_text|disk full|failed|||\n"
                            "step-result-8-lost-x|workspace|lost|x|completed|||\n"
                            "tool-t|workspace|Run_Shell|all passed|completed|工具调用完成||make test\n"
                            "tool-done-10|workspace|grep||failed|工具调用完成||"));
}

TEST(RuntimeTraceStream, CapAndInPlaceUpdates) {
    QList<RuntimeTraceItem> rows;
    for (int i = 0; i < 80; ++i) {
        rows = traceItemsFromRuntimeStream(
            rows, Json{{"type", "step_started"}, {"step_id", std::to_string(i)}, {"action", "a"}});
    }
    ASSERT_EQ(rows.size(), 80);
    // Updating must not move the row: if it went to the end, first() would be step-1 here.
    rows = traceItemsFromRuntimeStream(rows, j(R"({"type":"step_result","step_id":"0","status":"ok"})"));
    EXPECT_EQ(rows.first().id, u("step-0"));
    EXPECT_EQ(rows.first().status, u("completed"));
    // The list already holds step-0 to step-79, so an 81st id pushes out the oldest row and keeps
    // the size at 80.
    rows = traceItemsFromRuntimeStream(rows, j(R"({"type":"step_started","step_id":"80","action":"a"})"));
    ASSERT_EQ(rows.size(), 80);
    EXPECT_EQ(rows.first().id, u("step-1"));
    EXPECT_EQ(rows.last().id, u("step-80"));
}

TEST(RuntimeTraceStream, OperationsAndCompactTexts) {
    struct Case {
        const char* event;
        const char* tool;
        const char* out;
    };
    // Paths shrink to their last two parts, so /a/b/c/d.txt becomes c/d.txt. The fallback is used
    // when the arguments are empty or do not parse, and also for typecheck, even though it has a
    // path.
    const Case cases[] = {
        {R"({"arguments":{"cmd":"  ls -la "}})", "Run_Shell", "ls -la"},
        {R"({"arguments":{"pattern":"main","path":"/a/b/c/d.txt"}})", "grep", "在 c/d.txt 中搜索 “main”"},
        {R"({"arguments":{"query":"x"}})", "find_paths", "搜索 “x”"},
        {R"({"arguments":{"dir":"/a/b/c"}})", "search_text", "b/c"},
        {R"({"arguments":{}})", "search_text", "fallback"},
        {R"({"arguments":{"root":"/a/b/c"}})", "read_text", "b/c"},
        {R"({"arguments":"{broken"})", "read_text", "fallback"},
        {R"x({"arguments":{"code":"print(1)"}})x", "python3", "print(1)"},
        {R"({"arguments":{"path":"src"}})", "typecheck", "fallback"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runtimeToolOperationFromStream(j(c.event), u("fallback"), u(c.tool)), u(c.out)) << c.event;
    }
    // The input has 122 characters; the first 96 are kept and three dots follow, giving 99.
    EXPECT_EQ(compactTraceValue(QString(120, QLatin1Char('x')) + u(" y")), QString(96, QLatin1Char('x')) + u("..."));
    // A path inside a text replaces the whole text with its file name, and the inner dot does not
    // cut the name short.
    EXPECT_EQ(compactTraceValue(u("see /tmp/report.final.pdf")), u("report.final.pdf"));
    EXPECT_EQ(compactTracePath(u("'C:\\work\\app\\lib'")), u("app/lib"));
    EXPECT_EQ(compactTracePath(u("/Users/a/project/src/main.rs")), u("src/main.rs"));
    EXPECT_EQ(compactTracePath(u("\"\"")), u(""));
    // The phase prefix and the known phrases are replaced, and then the double spaces, newline and
    // tab each come out as one space with the ends trimmed.
    EXPECT_EQ(cleanTraceText(u(" p1_intake:  Classify user input into Wendrix light/full mode. LIGHT MODE\n\tok ")),
              u("处理方式判断: 判断这次任务适合快速回答还是完整流程 快速处理 ok"));
    // The number 5 is turned into text, and summary is accepted where no title is given.
    EXPECT_EQ(runtimeTraceDisplayFromStream(j(R"({"display":{"summary":" s ","thought":5,"command":"c"}})")),
              (TraceDisplayCopy{u("s"), u("5"), u("c")}));
    EXPECT_EQ(runtimeTraceDisplayFromStream(j(R"({"display":"x"})")), TraceDisplayCopy{});
    // Metadata that is not an object and an empty output are both passed over, so the error text
    // is used, trimmed.
    EXPECT_EQ(observationSummaryFromStream(j(R"({"observation":{"metadata":"x","output":"","error":" e "}})")), u("e"));
    EXPECT_EQ(runtimeStreamText(j(R"({"n":1.0,"z":null})"), "n"), u("1.0"));
    EXPECT_EQ(runtimeStreamText(j(R"({"z":null})"), "z"), u(""));
}

TEST(RuntimeTraceStream, LaterEmptyOperationKeepsTheEarlierOne) {
    auto rows = fold({R"({"type":"tool_call.ready","id":"k","name":"read_text","arguments":{"path":"/a/b/c"}})"});
    // The new row has the same id but only spaces as its operation, which counts as empty and must
    // not replace "b/c".
    rows = upsertRuntimeTraceItem(
        rows, RuntimeTraceItem{u("tool-k"), u("workspace"), u("read_text"), {}, u("running"), {}, {}, u("  ")});
    EXPECT_EQ(rows.first().operation, u("b/c"));
    // The lookup takes the bare call id "k", although the row is stored as "tool-k".
    EXPECT_EQ(existingToolOperation(rows, u("k")), u("b/c"));
    EXPECT_EQ(existingToolOperation(rows, QString()), QString());
}

}  // namespace
}  // namespace kelto
