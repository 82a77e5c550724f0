// The per-event bookkeeping of a run, one event at a time, without a process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/runtime/run_event_fold.h"
#include "engine/json_read.h"

namespace kelto {
namespace {

Json json(const char* text) { return parseJson(QString::fromUtf8(text)); }

// A record past the first line.
RunEventRecord seen() {
    RunEventRecord record;
    // With this set, the fold doesn't add first_bridge_event, so tests can compare the stages of a
    // single event exactly.
    record.lineSeen = true;
    return record;
}

// Passes one event as both the raw and the redacted form, which suits tests where the two don't
// differ. The record is taken by value and handed on, so a caller that wants to carry state
// forward must use the returned one.
RunEventFold fold(const char* line, RunEventRecord record = seen()) {
    const Json event = json(line);
    return foldRunEvent(std::move(record), event, event);
}

TEST(RunEventFoldTest, StagesMarkedByEachEvent) {
    struct Row {
        const char* line;
        QStringList stages;
    };
    // Each row starts from a fresh record, so no stage depends on the row before. An unknown stage
    // name is dropped, and a delta of blanks, the ideographic space U+3000 included, doesn't count
    // as public content.
    const QList<Row> rows{
        {R"({"type":"request_phase","stage":"model_request_sent"})", {"model_request_sent"}},
        {R"({"type":"request_phase","stage":"made_up"})", {}},
        {R"({"type":"stream","event":{"type":"message.delta","text":"a"}})", {"first_public_content"}},
        {R"({"type":"stream","event":{"type":"message.delta","text":" \u3000"}})", {}},
        {R"({"type":"message.completed","text":"x"})", {"first_public_content"}},
        {R"({"type":"runtime_ready"})", {"runtime_ready"}},
        {R"({"type":"result","result":{"answer":"x"}})", {}},
    };
    for (const Row& row : rows) EXPECT_EQ(fold(row.line).step.stages, row.stages) << row.line;
    // An empty record has seen no line yet, so the first event yields first_bridge_event ahead of
    // its own stage.
    EXPECT_EQ(fold(R"({"type":"runtime_ready"})", RunEventRecord()).step.stages,
              (QStringList{"first_bridge_event", "runtime_ready"}));
}

TEST(RunEventFoldTest, RemembersErrorsQuestionsAndResults) {
    RunEventRecord record = seen();
    // The returned record is fed back in, so the following checks see what earlier errors left
    // behind.
    record = fold(R"({"type":"error","error":" boom "})", record).record;
    EXPECT_EQ(record.lastError, QStringLiteral("boom"));
    record = fold(R"({"type":"error","error":"  "})", record).record;
    EXPECT_EQ(record.lastError, QStringLiteral("boom"));  // a blank one keeps the last
    // An error that is an object is kept as its compact JSON text instead of being lost.
    record = fold(R"({"type":"error","error":{"code":7}})", record).record;
    EXPECT_EQ(record.lastError, QStringLiteral(R"({"code":7})"));

    // The outer optional says whether a request arrived, the inner one whether it had an id. A
    // numeric id 12 is read as the text "12", and a null id still counts as a request, but without
    // an id.
    RunEventStep step = fold(R"({"type":"permission_request","request":{"id":12}})").step;
    ASSERT_TRUE(step.pendingPermission);
    EXPECT_EQ(*step.pendingPermission, QStringLiteral("12"));
    step = fold(R"({"type":"clarification_request","request":{"id":null}})").step;
    ASSERT_TRUE(step.pendingClarification);
    EXPECT_EQ(*step.pendingClarification, std::nullopt);
    // A request that is not an object doesn't register as a pending request at all.
    EXPECT_FALSE(fold(R"({"type":"permission_request","request":"x"})").step.pendingPermission);

    EXPECT_TRUE(fold(R"({"type":"result"})").step.result);
    EXPECT_EQ(fold(R"({"type":"permission_resume_live","pending_id":"p"})").step.liveResume, QStringLiteral("p"));
    // An empty pending id counts the same as no resume.
    EXPECT_EQ(fold(R"({"type":"permission_resume_live","pending_id":""})").step.liveResume, std::nullopt);

    EXPECT_EQ(runEventAnswer(json(R"({"type":"result","result":{"answer":" done "}})")), QStringLiteral("done"));
    // A blank or non-text answer is reported as none, so callers needn't tell an empty answer from
    // a missing one.
    EXPECT_EQ(runEventAnswer(json(R"({"type":"result","result":{"answer":"  "}})")), std::nullopt);
    EXPECT_EQ(runEventAnswer(json(R"({"type":"result","result":{"answer":7}})")), std::nullopt);
}

TEST(RunEventFoldTest, KeepsOnlyUsableCatalogSnapshots) {
    EXPECT_TRUE(fold(R"({"type":"catalog_snapshot","snapshot":{"gateway":{"catalogVersion":1},"models":[]}})")
                    .step.catalogSnapshot);
    // A snapshot needs both catalogVersion 1 and a models member; each refused case lacks one of
    // these.
    EXPECT_FALSE(fold(R"({"type":"catalog_snapshot","snapshot":{"gateway":{"catalogVersion":2},"models":[]}})")
                     .step.catalogSnapshot);
    EXPECT_FALSE(
        fold(R"({"type":"catalog_snapshot","snapshot":{"gateway":{"catalogVersion":1}}})").step.catalogSnapshot);
}

TEST(RunEventFoldTest, ErrorsAreReadFromTheRedactedEvent) {
    const Json raw = json(R"({"type":"error","error":"key sk-secret"})");
    const Json redacted = json(R"({"type":"error","error":"key ***"})");
    // The raw event comes second and the redacted one third. Swapping them would put the key into
    // lastError, from where it could be shown.
    EXPECT_EQ(foldRunEvent(RunEventRecord(), raw, redacted).record.lastError, QStringLiteral("key ***"));
}

// The fold compares its words as bytes; they must read as their text forms
// do: one leading byte-order mark dropped, a second one kept, anything not a
// string no word at all.
TEST(RunEventFoldTest, WordsReadAsTheirTextForms) {
    const std::vector<std::string> spellings{"result",
                                             "\xEF\xBB\xBFresult",
                                             "\xEF\xBB\xBF\xEF\xBB\xBFresult",
                                             "Result",
                                             "result ",
                                             "stream",
                                             "\xEF\xBB\xBFstream",
                                             "runtime_ready",
                                             "\xEF\xBB\xBFruntime_ready"};
    // The reference reading: the member converted to text first and compared afterwards, which the
    // byte comparison has to match.
    auto text = [](const Json& object, const char* key) { return jsonread::string(object, key); };
    for (const std::string& word : spellings) {
        SCOPED_TRACE(word);
        Json event = Json::object();
        event["type"] = word;
        event["stage"] = word;
        // The inner event is a valid delta in every round, so whether first_public_content appears
        // depends on the outer word alone.
        event["event"] = Json{{"type", "\xEF\xBB\xBFmessage.delta"}, {"text", "a"}};
        const RunEventFold folded = foldRunEvent(RunEventRecord(), event, event);
        // What the rules gave when they read the words as text.
        EXPECT_EQ(folded.step.result, text(event, "type") == QLatin1String("result"));
        // Looks for the stage with contains rather than comparing lists, because this record
        // starts without a seen line and other stages may be present.
        EXPECT_EQ(folded.step.stages.contains(QStringLiteral("runtime_ready")),
                  text(event, "type") == QLatin1String("runtime_ready"));
        EXPECT_EQ(folded.step.stages.contains(QStringLiteral("first_public_content")),
                  text(event, "type") == QLatin1String("stream"));
        EXPECT_EQ(runEventAnswer(Json{{"type", word}, {"result", {{"answer", "x"}}}}).has_value(),
                  text(event, "type") == QLatin1String("result"));
    }
    Json phase = Json{{"type", "request_phase"}, {"stage", "\xEF\xBB\xBFmodel_request_sent"}};
    // The stage is reported in its plain spelling, without the mark that came in.
    EXPECT_EQ(foldRunEvent(seen(), phase, phase).step.stages, QStringList{"model_request_sent"});
    const Json numbered = Json{{"type", 5}, {"result", {{"answer", "x"}}}};
    EXPECT_FALSE(foldRunEvent(seen(), numbered, numbered).step.result);
    const Json notText = json(R"({"type":"stream","event":{"type":"message.delta","text":7}})");
    EXPECT_TRUE(foldRunEvent(seen(), notText, notText).step.stages.isEmpty());
}

}  // namespace
}  // namespace kelto
