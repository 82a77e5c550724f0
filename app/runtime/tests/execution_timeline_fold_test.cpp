/*
 * Feeds JSON events, written as text, into an ExecutionTimeline and checks what accept leaves
 * behind: which events it takes or refuses, the ids, titles and statuses of the rows it makes, and
 * the timings it keeps. The tests install a manual clock before they build a timeline, so the
 * times it records depend on the test alone. Larger tests run tables of cases and stream the event
 * into the failure message, since a failed check would not tell the row otherwise. When an event
 * brings no id, the number comes from one counter per timeline, shared between kinds of rows, so
 * expected ids depend on event order.
 */
#include <gtest/gtest.h>

#include "app/runtime/execution_timeline.h"
#include "engine/json.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// The view takes its length from the terminating null, so this suits string literals. Tests that
// glue an event together from pieces hold a std::string and call parseJson on it directly.
Json j(const char* text) { return parseJson(std::string_view(text)); }

// A running timeline with something of every kind a bad event could touch.
ExecutionTimeline busyTimeline() {
    ExecutionTimeline t(QStringLiteral("run-1"));
    // The refusals tested later lean on these values. The plan for task T stands at revision 2,
    // step s1 at 50 ms elapsed, and the event id "seen" is used up. The two progress events carry
    // no row id and so take the counter's numbers 1 and 2; the plan, step, question and message do
    // not draw on it.
    for (
        const char* event : {
            R"({"type":"progress","phase":"DECIDE","message":"任务已接收"})",
            R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":2,"steps":[{"id":"a","title":"A","status":"in_progress"},{"id":"b","title":"B","status":"pending"}]}})",
            R"({"type":"step_started","executor_id":"x","step_id":"s1","action":"read_text","progress":{"elapsed_ms":50}})",
            R"({"type":"clarification_request","id":"q1","question":"Which file?"})",
            R"({"type":"message.delta","stream_id":"m","display":{"target":"progress"},"text":"看一下"})",
            R"({"type":"progress","phase":"DECIDE","message":"再判断","event_id":"seen"})",
        }) {
        // A seed event that was refused would leave less state for the bad events to damage, and
        // the test using it would pass for the wrong reason, so acceptance is checked here too.
        EXPECT_TRUE(t.accept(j(event))) << event;
    }
    return t;
}

TEST(ExecutionTimelineFold, IgnoredEventsChangeNothing) {
    test::ScopedManualClock clock;
    // Rows are near misses of events the timeline does take. Where a plan row tests some other
    // fault, its revision is 3, above the stored 2, so the revision cannot be what refuses it; the
    // rows with 0 and 2 test the revision itself. Likewise 3.0 and "3" fail for their JSON type, a
    // single step for being too few, and a progress of 10 ms because step s1 already reached 50.
    // The elapsed_ms rows show that 120.0 is refused although its value is whole.
    const char* ignored[] = {
        "[]",
        R"("text")",
        "null",
        "42",
        R"({"type":"stream","event":"not a map"})",
        R"({"type":"stream"})",
        R"({"type":"progress","phase":"DECIDE","message":"x","timeline_legacy":true})",
        R"({"type":"request_timing","stage":"made_up","elapsed_ms":1})",
        R"({"type":"request_timing","stage":"runtime_ready","elapsed_ms":1.5})",
        R"({"type":"request_timing","stage":"runtime_ready","elapsed_ms":120.0})",
        R"({"type":"request_timing","stage":"runtime_ready","elapsed_ms":-1})",
        R"({"type":"request_timing","stage":"runtime_ready","elapsed_ms":"12"})",
        R"({"type":"request_timing","stage":"runtime_ready"})",
        R"({"type":"request_phase","stage":"elsewhere"})",
        R"({"type":"reasoning.done","reasoning_kind":"summary","text":"   "})",
        R"({"type":"reasoning.done","text":"not a summary"})",
        R"({"type":"reasoning.delta","text":"x"})",
        R"({"type":"notice","message":"x","display":{"target":"thinking"}})",
        R"({"type":"role_delta","role":"r"})",
        R"({"type":"notice","message":"again","event_id":"seen"})",
        R"({"type":"task_plan.updated","plan":{"revision":3,"steps":[{"id":"a","title":"A","status":"pending"},{"id":"b","title":"B","status":"pending"}]}})",
        R"({"type":"task_plan.updated","task_id":"T","plan":"nope"})",
        R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":0,"steps":[{"id":"a","title":"A","status":"pending"},{"id":"b","title":"B","status":"pending"}]}})",
        R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":3.0,"steps":[{"id":"a","title":"A","status":"pending"},{"id":"b","title":"B","status":"pending"}]}})",
        R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":"3","steps":[{"id":"a","title":"A","status":"pending"},{"id":"b","title":"B","status":"pending"}]}})",
        R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":2,"steps":[{"id":"a","title":"A","status":"pending"},{"id":"b","title":"B","status":"pending"}]}})",
        R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":3,"steps":[{"id":"a","title":"A","status":"pending"}]}})",
        R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":3,"steps":[1,2,3,4,5,6,7,8,9]}})",
        R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":3,"steps":[{"id":"a","title":"A","status":"pending"},"b"]}})",
        R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":3,"steps":[{"id":"a","title":"A","status":"pending"},{"id":"b","title":"  ","status":"pending"}]}})",
        R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":3,"steps":[{"id":"a","title":"A","status":"pending"},{"id":"a","title":"B","status":"pending"}]}})",
        R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":3,"steps":[{"id":"a","title":"A","status":"pending"},{"id":"b","title":"B","status":"done"}]}})",
        R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":3,"steps":[{"id":1,"title":"A","status":"pending"},{"id":"b","title":"B","status":"pending"}]}})",
        R"({"type":"message.delta","source":"runtime_action","display":{"target":"progress"},"text":"x"})",
        R"({"type":"message.delta","text":"no display target"})",
        R"({"type":"message.delta","display":{"target":"progress"},"text":"   "})",
        R"({"type":"message.delta","display":"progress","text":"display not a map"})",
        R"({"type":"step_progress","executor_id":"x","step_id":"nope","action":"read_text"})",
        R"({"type":"step_progress","executor_id":"x","action":"read_text"})",
        R"({"type":"step_progress","executor_id":"x","step_id":"s1","progress":{"elapsed_ms":10}})",
        R"({"type":"progress","phase":"DECIDE","message":"x","completion_evidence_autobound":true})",
        R"({"type":"progress","phase":"  heartBEAT ","message":"x"})",
        R"({"type":"progress","message":"x","display":{"title":" Long Task Heartbeat "}})",
        R"({"type":"progress","phase":"ACTION","message":"x"})",
        R"({"type":"progress","phase":"PLAN","message":"  ","display":{"detail":"detail alone"}})",
        R"({"type":"weird"})",
        R"({"type":"memories.x","id":"1"})",
        R"({"type":"memory","id":"1"})",
        R"({"type":"x.memory.recall","id":"1"})",
        R"({"type":5,"message":"x"})",
        R"({"message":"no type"})",
    };
    ExecutionTimeline t = busyTimeline();
    // One snapshot serves the whole loop. As refused events must leave the encoded text identical,
    // the first mismatch names the event that caused it; later mismatches may only be its echo.
    const QString before = t.encode();
    for (const char* event : ignored) {
        // Time moves on before each event, so a refused event that still stamped the current time
        // somewhere in the encoded state would differ from the snapshot.
        clock->advance(1000);
        EXPECT_FALSE(t.accept(j(event))) << event;
        EXPECT_EQ(t.encode(), before) << event;
    }
    // Nothing above used up a generated id either.
    EXPECT_TRUE(t.accept(j(R"({"type":"notice"})")));
    // The two progress rows of busyTimeline took 1 and 2, so 3 is the next free number. Had one
    // refused event drawn a number before being turned away, this would read notice-4 or higher, a
    // loss that the encoded text alone might not show.
    EXPECT_EQ(t.entries().back().id, QStringLiteral("notice-3"));
}

TEST(ExecutionTimelineFold, MistypedFieldsReadWithDefaults) {
    test::ScopedManualClock clock;
    ExecutionTimeline t(QStringLiteral("run-1"));
    // Wrong types do not refuse a tool event; they are read field by field. The number 7 becomes
    // the id text "7", the array name turns into its compact JSON in the title, and the numeric
    // status 1 matches no known word and ends as unknown. The string "12" is not converted to a
    // duration: elapsedMs stays without a value instead of becoming 12 or 0.
    EXPECT_TRUE(t.accept(
        j(R"({"type":"tool.execution.done","id":7,"name":["x"],"params":"str","elapsed_ms":"12","status":1})")));
    const ExecutionEntry& tool = t.entries().back();
    EXPECT_EQ(tool.id, QStringLiteral("tool--7"));
    EXPECT_EQ(tool.title, QStringLiteral(R"(调用工具 · ["x"])"));
    EXPECT_EQ(tool.status, QStringLiteral("unknown"));
    EXPECT_FALSE(tool.elapsedMs.has_value());
    EXPECT_TRUE(t.accept(j(R"({"type":"permission_request","request":"text","message":"Allow?","target":7})")));
    // The tool event brought its own id and left the counter alone, so the first request without
    // an id gets number 1. Its "request" is a string and not an object, which leaves the top-level
    // message as the source of the detail.
    EXPECT_EQ(t.entries().back().id, QStringLiteral("request-1"));
    EXPECT_EQ(t.entries().back().detail, QStringLiteral("Allow?"));
    EXPECT_EQ(t.entries().back().target, QStringLiteral("7"));
    EXPECT_TRUE(t.accept(j(R"({"type":"error"})")));
    // An error event without any text still makes a row, with a stock title, and counts as failed
    // because of its type.
    EXPECT_EQ(t.entries().back().title, QStringLiteral("运行通知"));
    EXPECT_EQ(t.entries().back().status, QStringLiteral("failed"));
}

TEST(ExecutionTimelineFold, RequestsTimingsAndRuntimeActions) {
    test::ScopedManualClock clock;
    ExecutionTimeline t(QStringLiteral("run-1"));
    EXPECT_TRUE(t.accept(j(R"({"type":"permission_request","id":"p"})")));
    EXPECT_TRUE(t.accept(j(R"({"type":"clarification_request","id":"q"})")));
    // The reason inside the request object selects a title of its own for the browser handover;
    // the row is otherwise a request like the two before it.
    EXPECT_TRUE(t.accept(j(R"({"type":"permission_request","id":"h","request":{"reason":"browser_user_handoff"}})")));
    EXPECT_EQ(t.entry(QStringLiteral("request-h"))->title, QStringLiteral("等待你完成浏览器接管"));
    // The response names no request, so it settles the open ones together, and the clarification
    // row q becomes denied along with the permission rows.
    EXPECT_TRUE(t.accept(j(R"({"type":"permission_response","action":"deny"})")));
    for (const char* id : {"request-p", "request-q", "request-h"}) {
        EXPECT_EQ(t.entry(QString::fromLatin1(id))->status, QStringLiteral("denied")) << id;
    }
    EXPECT_TRUE(t.accept(j(R"({"type":"clarification_response"})")));  // true with nothing open
    // The row id is the event type, a dash and the event's id, with the number 7 read as text. An
    // event without an id, like the desktop_capture below, takes the counter instead and gets 1,
    // as nothing before it in this timeline needed a generated number.
    EXPECT_TRUE(t.accept(j(R"({"type":"memory.recall","id":7,"status":"ok"})")));
    EXPECT_EQ(t.entries().back().id, QStringLiteral("memory.recall-7"));
    EXPECT_TRUE(t.accept(j(R"({"type":"desktop_capture","status":"ok"})")));
    EXPECT_EQ(t.entries().back().id, QStringLiteral("desktop_capture-1"));
    EXPECT_EQ(t.entries().back().title, QStringLiteral("desktop_capture"));
    // Texts are read as Qt reads UTF-8: a leading byte-order mark is dropped.
    EXPECT_TRUE(t.accept(j(R"({"type":"\ufeffmemory.recall","id":"b","status":"\ufeffok"})")));
    EXPECT_EQ(t.entries().back().id, QStringLiteral("memory.recall-b"));
    EXPECT_EQ(t.entries().back().status, QStringLiteral("completed"));
    // The tool reports status ok, yet its result says complete is false, and for this
    // image_generation usage call that outranks the status: the row ends as partial, not
    // completed.
    EXPECT_TRUE(t.accept(j(
        R"({"type":"tool.execution.done","id":"u","name":"image_generation","status":"ok","params":{"mode":"usage"},"result":{"complete":false}})")));
    EXPECT_EQ(t.entries().back().status, QStringLiteral("partial"));
    // The phase ACTION is compared with its case: in capitals it is refused, as the ignored table
    // shows, while "action" makes an ordinary notice row. The heartbeat phase differs, being
    // matched in mixed case.
    EXPECT_TRUE(t.accept(j(R"({"type":"progress","phase":"action","message":"lower-case action"})")));
    EXPECT_EQ(t.entries().back().kind, QStringLiteral("notice"));

    // After finish a notice is refused, but a bare request_timing is still taken, so a timing that
    // arrives late is not lost. The same timing wrapped in a stream event is refused. The wrapped
    // one goes first: stage runtime_ready is not yet known then, so its refusal cannot be put down
    // to a repeat.
    t.finish(QStringLiteral("completed"));
    EXPECT_FALSE(t.accept(j(R"({"type":"notice","message":"late"})")));
    EXPECT_FALSE(
        t.accept(j(R"({"type":"stream","event":{"type":"request_timing","stage":"runtime_ready","elapsed_ms":5}})")));
    EXPECT_TRUE(t.accept(j(R"({"type":"request_timing","stage":"runtime_ready","elapsed_ms":5,"clock":"send"})")));
    EXPECT_EQ(t.requestTimings().back(), std::make_pair(QStringLiteral("runtime_ready"), qint64(5)));
    EXPECT_EQ(t.requestTimingClock(), QStringLiteral("send"));
}

TEST(ExecutionTimelineFold, StreamsAndNarration) {
    test::ScopedManualClock clock;
    ExecutionTimeline t(QStringLiteral("run-1"));
    // Neither a stream id nor a call id is given, so the row is named from the counter, call-1.
    // The event has no "text", and its "summary" is enough to open the narration row.
    EXPECT_TRUE(t.accept(j(
        R"({"type":"message.delta","executor_id":"e","role":"r","display":{"target":"progress"},"summary":"第一步"})")));
    EXPECT_EQ(t.entries().back().id, QStringLiteral("commentary-call-1"));
    EXPECT_EQ(t.entries().back().status, QStringLiteral("running"));
    // The same executor and role lead back to the open narration row. The full message completes
    // it in place, hence still one entry and no second row.
    EXPECT_TRUE(t.accept(j(
        R"({"type":"role_message","executor_id":"e","role":"r","display":{"target":"progress"},"text":"第一步完成"})")));
    EXPECT_EQ(t.entries().size(), 1u);
    EXPECT_EQ(t.entries().back().status, QStringLiteral("completed"));
    EXPECT_TRUE(t.accept(
        j(R"({"type":"reasoning.done","reasoning_kind":"summary","subtask_id":"","role":"r","text":"想法"})")));
    // The narration row took number 1, so the summary gets 2. An empty subtask_id adds nothing to
    // the id.
    EXPECT_EQ(t.entries().back().id, QStringLiteral("reasoning-summary-summary-2"));
    // The message turns out to be the answer and not progress, so its narration row is taken out
    // again, even though it was already completed. Only the reasoning row is left, and looking up
    // the old id gives a null pointer.
    EXPECT_TRUE(t.accept(j(R"({"type":"message.done","executor_id":"e","role":"r","display":{"target":"answer"}})")));
    EXPECT_EQ(t.entry(QStringLiteral("commentary-call-1")), nullptr);
    EXPECT_EQ(t.entries().size(), 1u);
}

}  // namespace
// Which entries each event changed, for views that re-lay out those rows only.
TEST(ExecutionTimelineFold, ReportsTheEntriesAnEventChanged) {
    test::ScopedManualClock clock;
    ExecutionTimeline t(QStringLiteral("run-1"));
    // One expected outcome of accept. The updated list must be written in sorted order, because
    // the test sorts what it gets before comparing. The timings flag defaults to false, so only
    // the row that adds a new timing sets it to true.
    struct Step {
        const char* event;
        bool accepted;
        QStringList added, updated, removed;
        bool timings = false;
    };
    // The rows share one timeline and depend on their order. role_started settles progress-1 and
    // introduces call c1; the first delta of that executor and role is therefore filed under
    // commentary-c1 and settles status-c1. The second delta only updates that row, and
    // message.done removes it. A row inserted in between can change which entries those after it
    // report, or the generated number in an id.
    const Step steps[] = {
        {R"({"type":"progress","phase":"DECIDE","message":"任务已接收"})", true, {"progress-1"}, {}, {}},
        // Settling the running status row is a change of that row.
        {R"({"type":"role_started","executor_id":"x","role":"r","call_id":"c1"})",
         true,
         {"status-c1"},
         {"progress-1"},
         {}},
        {R"({"type":"message.delta","executor_id":"x","role":"r","display":{"target":"progress"},"text":"看"})",
         true,
         {"commentary-c1"},
         {"status-c1"},
         {}},
        {R"({"type":"message.delta","executor_id":"x","role":"r","display":{"target":"progress"},"text":"看看"})",
         true,
         {},
         {"commentary-c1"},
         {}},
        {R"({"type":"message.done","executor_id":"x","role":"r","display":{"target":"answer"}})",
         true,
         {},
         {},
         {"commentary-c1"}},
        {R"({"type":"request_timing","stage":"model_request_sent","elapsed_ms":5})", true, {}, {}, {}, true},
        // Known already: nothing changes, though the event is taken.
        {R"({"type":"request_timing","stage":"model_request_sent","elapsed_ms":9})", true, {}, {}, {}, false},
        {R"({"type":"permission_request","id":"p"})", true, {"request-p"}, {}, {}},
        {R"({"type":"clarification_request","id":"q"})", true, {"request-q"}, {}, {}},
        {R"({"type":"permission_response","action":"allow"})", true, {}, {"request-p", "request-q"}, {}},
        {R"({"type":"tool.execution.done","id":"t","status":"ok"})", true, {"tool--t"}, {}, {}},
        {R"({"type":"weird_event"})", false, {}, {}, {}},
    };
    for (const auto& step : steps) {
        ExecutionTimelineChanges changes;
        changes.added << "stale";  // what an earlier call left is replaced
        // The refused event at the end of the table goes through the same checks, so the stale
        // entry has to vanish on refusal as well: the report is reset even when there is nothing
        // to put in it.
        EXPECT_EQ(t.accept(j(step.event), &changes), step.accepted) << step.event;
        QStringList updated = changes.updated;
        updated.sort();  // settled rows come in no fixed order
        EXPECT_EQ(changes.added, step.added) << step.event;
        EXPECT_EQ(updated, step.updated) << step.event;
        EXPECT_EQ(changes.removed, step.removed) << step.event;
        EXPECT_EQ(changes.requestTimings, step.timings) << step.event;
    }
    // Without a report asked for, nothing is recorded anywhere.
    EXPECT_TRUE(t.accept(j(R"({"type":"notice","text":"x"})")));
}

// Plan steps are read as Qt reads their texts: one leading byte-order mark
// dropped, blanks by Unicode, titles redacted; ASCII takes a shorter way.
TEST(ExecutionTimelineFold, PlanStepsReadAsTheirTextForms) {
    test::ScopedManualClock clock;
    // The arguments are pasted in as raw JSON tokens, so a string argument carries its own quotes.
    // That lets the cases below pass 7 or null where a text belongs.
    const auto step = [](const char* id, const char* title, const char* status) {
        return std::string(R"({"id":)") + id + R"(,"title":)" + title + R"(,"status":)" + status + "}";
    };
    // The form a step has once stored: the same three keys in this order, plus an empty
    // action_step_ids. It is compared as exact text with the output of dumpJson, so key order and
    // the absence of spaces count.
    const auto stored = [](const char* id, const char* title, const char* status) {
        return std::string(R"({"id":)") + id + R"(,"title":)" + title + R"(,"status":)" + status +
               R"(,"action_step_ids":[]})";
    };
    const std::string other = step(R"("b")", R"("B")", R"("pending")");
    const std::string otherStored = stored(R"("b")", R"("B")", R"("pending")");
    // Status words must match exactly after one mark is dropped, so "Pending" and " pending" are
    // refused. A title of blanks is refused too, with U+3000 and U+0085 counting as blank but
    // U+001F not. Redaction rewrites the separator: "password: hunter2" is kept as
    // "password=[redacted]". The literal holding the mark's bytes is split before its b, because
    // C++ would otherwise read that b as one more hex digit of \xBF.
    struct Case {
        std::string first;
        std::string kept;  // "" when the plan is refused
    } cases[] = {
        {step(R"("a")", R"("A")", R"("\uFEFFpending")"), stored(R"("a")", R"("A")", R"("pending")")},
        {step(R"("a")", R"("A")", R"("\uFEFF\uFEFFpending")"), ""},
        {step(R"("a")", R"("A")", R"("Pending")"), ""},
        {step(R"("a")", R"("A")", R"(" pending")"), ""},
        {step(R"("\uFEFFb")", R"("A")", R"("pending")"), ""},
        {step(R"("\uFEFFa")", R"("A")", R"("pending")"), stored(R"("a")", R"("A")", R"("pending")")},
        {step(R"("\uFEFF\uFEFFb")", R"("A")", R"("pending")"), stored("\"\xEF\xBB\xBF"
                                                                      "b\"",
                                                                      R"("A")", R"("pending")")},
        {step(R"("步骤")", R"("读配置")", R"("completed")"), stored(R"("步骤")", R"("读配置")", R"("completed")")},
        {step(R"("a")", R"("\t\u000b\r ")", R"("pending")"), ""},
        {step(R"("a")", R"("")", R"("pending")"), ""},
        {step(R"("a")", R"("\u3000\u0085")", R"("pending")"), ""},
        {step(R"("a")", R"("\u001f")", R"("failed")"), stored(R"("a")", R"("\u001f")", R"("failed")")},
        {step(R"("a")", R"("\uFEFF")", R"("pending")"), ""},
        {step(R"("a")", R"("Send api_key=abc123 now")", R"("blocked")"),
         stored(R"("a")", R"("Send api_key=[redacted] now")", R"("blocked")")},
        {step(R"("a")", R"("发送 password: hunter2")", R"("paused")"),
         stored(R"("a")", R"("发送 password=[redacted]")", R"("paused")")},
        {step(R"("a")", R"(7)", R"("pending")"), ""},
        {step(R"("a")", R"("A")", R"(null)"), ""},
    };
    for (const Case& c : cases) {
        ExecutionTimeline t(QStringLiteral("run-1"));
        const std::string event = R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":1,"steps":[)" +
                                  c.first + "," + other + "]}}";
        EXPECT_EQ(t.accept(parseJson(event)), !c.kept.empty()) << event;
        // A refused first plan must leave no task-plan row behind. The lookup then gives null,
        // steps stays empty, and the comparison below expects exactly that; an accepted plan must
        // hold both steps in their given order.
        const ExecutionEntry* plan = t.entry(QStringLiteral("task-plan"));
        const std::string steps = plan ? dumpJson(plan->evidence["steps"]) : std::string();
        EXPECT_EQ(steps, c.kept.empty() ? "" : "[" + c.kept + "," + otherStored + "]") << event;
    }
}

// Words the fold only compares (phases, statuses, error codes) and texts it
// only tests for emptiness read as their QString forms would: a byte-order
// mark before them dropped, Unicode spaces trimmed, numbers as digits.
TEST(ExecutionTimelineFold, WordsReadAsTheirTextForms) {
    test::ScopedManualClock clock;
    struct Case {
        const char* event;
        const char* title;  // of the entry made, or nullptr when the event is refused
        const char* status;
    } cases[] = {
        {R"({"type":"progress","phase":"\tHEARTBEAT\n","message":"x"})", nullptr, nullptr},
        {R"({"type":"progress","phase":"\uFEFFheartbeat","message":"x"})", nullptr, nullptr},
        {R"({"type":"progress","phase":"heartbeat\u00A0","message":"x"})", nullptr, nullptr},
        {R"({"type":"progress","phase":"PLAN","message":"x","display":{"title":"LONG task HEARTBEAT\u2003"}})", nullptr,
         nullptr},
        {R"({"type":"progress","phase":"\uFEFFACTION","message":"x"})", nullptr, nullptr},
        {R"({"type":"progress","phase":"heart beat","message":"x"})", "x", "completed"},
        {R"({"type":"progress","phase":"\uFEFFDECIDE","message":"x"})", "x", "running"},
        {R"({"type":"progress","phase":"\u212Aeartbeat","message":"x"})", "x", "completed"},
        {R"({"type":"step_result","step_id":"s","status":"\uFEFFok"})", "调用工具", "completed"},
        {R"({"type":"step_result","step_id":"s","status":"ok","error":5})", "调用工具", "completed"},
        {R"({"type":"step_result","step_id":"s","status":"mystery","error":5})", "调用工具", "failed"},
        {R"({"type":"step_result","step_id":"s","status":"mystery","error":"\uFEFF"})", "调用工具", "unknown"},
        {R"({"type":"step_result","step_id":"s","status":"mystery","error":null})", "调用工具", "unknown"},
        {R"({"type":"step_result","step_id":"s","status":"ok","error":"\uFEFFcommand_timeout"})", "调用工具",
         "timed_out"},
        {R"({"type":"step_result","step_id":"s","status":"ok","error":"x_permission_blocked_y"})", "调用工具",
         "denied"},
        {R"({"type":"memory.recall","status":"\uFEFFdone","error":"E"})", "memory.recall", "completed"},
        {R"({"type":"notice","text":"\uFEFF","message":"second"})", "second", "completed"},
        {R"({"type":"notice","text":"\uFEFF中文","message":"second"})", "中文", "completed"},
        {R"({"type":"notice","text":null,"message":7})", "7", "completed"},
    };
    for (const Case& c : cases) {
        ExecutionTimeline t(QStringLiteral("run-1"));
        EXPECT_EQ(t.accept(j(c.event)), c.title != nullptr) << c.event;
        // The checks do not stop the test when they fail, so an event wrongly refused would reach
        // back() on an empty list without this second condition.
        if (!c.title || t.entries().empty()) continue;
        EXPECT_EQ(t.entries().back().title, QString::fromUtf8(c.title)) << c.event;
        EXPECT_EQ(t.entries().back().status, QString::fromUtf8(c.status)) << c.event;
    }

    // A plan's task id compares in its stored form.
    const char* steps = R"([{"id":"a","title":"A","status":"pending"},{"id":"b","title":"B","status":"pending"}])";
    // The task is a raw JSON token, so the number 5 and the string "5" can both be passed and
    // compared.
    const auto plan = [&](const char* task, int revision) {
        return parseJson(std::string(R"({"type":"task_plan.updated","task_id":)") + task + R"(,"plan":{"revision":)" +
                         std::to_string(revision) + R"(,"steps":)" + steps + "}}");
    };
    ExecutionTimeline t(QStringLiteral("run-1"));
    EXPECT_TRUE(t.accept(plan(R"("\uFEFFT")", 2)));
    EXPECT_EQ(t.entry(QStringLiteral("task-plan"))->evidence["task_id"], "T");
    // T is stored without its mark, so this is the same task, and revision 1 is older than 2. The
    // number 5 below is another task and may start again at revision 1. The string "5" then equals
    // that stored id, and revision 1 is no longer new.
    EXPECT_FALSE(t.accept(plan(R"("T")", 1)));
    EXPECT_TRUE(t.accept(plan("5", 1)));
    EXPECT_FALSE(t.accept(plan(R"("5")", 1)));
}

// An event id is seen again when its text form is the same, whatever the
// JSON type or a byte-order mark before it.
TEST(ExecutionTimelineFold, EventIdsCompareByTheirTextForms) {
    test::ScopedManualClock clock;
    // Numbers keep their written form, so 5 and 5.0 differ, while 5.0 equals the string "5.0".
    // Objects and arrays compare by their compact JSON. Nothing is normalised: the single
    // character é and an e with a combining accent are two ids. Null, an empty string and a lone
    // mark, which becomes empty, count as no id at all, so such events are never taken for
    // repeats.
    struct Case {
        const char* first;
        const char* second;
        bool repeated;
    } cases[] = {
        {R"("e1")", R"("e1")", true},
        {R"("e1")", R"("E1")", false},
        {R"("5")", "5", true},
        {"5", "5.0", false},
        {R"("5.0")", "5.0", true},
        {R"("true")", "true", true},
        {R"("\uFEFFe1")", R"("e1")", true},
        {R"("\uFEFF\uFEFFe1")", R"("\uFEFFe1")", false},
        {R"("步骤")", R"("步骤")", true},
        {R"("é")", R"("e\u0301")", false},
        {R"({"a":1})", R"("{\"a\":1}")", true},
        {"[1,2]", R"("[1,2]")", true},
        {"null", "null", false},
        {R"("")", R"("")", false},
        {R"("\uFEFF")", R"("")", false},
    };
    for (const Case& c : cases) {
        ExecutionTimeline t(QStringLiteral("run-1"));
        // The two events differ in their text, x and y, so only the event id can make the second
        // one a repeat.
        const std::string first = std::string(R"({"type":"notice","text":"x","event_id":)") + c.first + "}";
        const std::string second = std::string(R"({"type":"notice","text":"y","event_id":)") + c.second + "}";
        EXPECT_TRUE(t.accept(parseJson(first))) << first;
        EXPECT_EQ(t.accept(parseJson(second)), !c.repeated) << first << " then " << second;
    }
}

}  // namespace kelto
