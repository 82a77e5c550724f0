/*
 * Checks how a timeline is restored from its stored JSON, how it ends, and how its rows are read
 * for display. The decode tests build documents from text and look at what is refused, defaulted
 * or continued; the lifecycle tests feed events under a manual clock and then call finish or
 * stopping. The last test covers the reading helpers, which group rows into blocks and classify
 * single rows.
 */
#include <gtest/gtest.h>

#include "app/runtime/execution_timeline.h"
#include "app/runtime/execution_timeline_reading.h"
#include "engine/json.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// The fold tests define a helper with this same name and signature. Both sit in unnamed
// namespaces, so the two files can be linked into one test program without a clash.
Json j(const char* text) { return parseJson(std::string_view(text)); }
QString u(const char* text) { return QString::fromUtf8(text); }

// The first argument is a run of members without braces and must not be empty, since a comma
// follows it. The second may be empty: stored("\"version\":1", "") gives
// {"version":1,"entries":[]}.
QString stored(const char* top, const char* entries) {
    return u("{") + u(top) + u(R"(,"entries":[)") + u(entries) + u("]}");
}

TEST(ExecutionTimeline, DecodeRefusesWhatIsNotATimeline) {
    // Decoding is all or nothing for entries: in the last case a well-formed first entry does not
    // save the document from the [] after it. The version must be the number 1, not the text "1".
    const QString bad[] = {
        u("not json"),
        u("[]"),
        u(R"({"version":2,"runId":"r"})"),
        u(R"({"runId":"r"})"),
        u(R"({"version":"1","runId":"r"})"),
        u(R"({"version":1})"),
        u(R"({"version":1,"runId":7})"),
        u(R"({"version":1,"runId":"r","entries":{}})"),
        stored(R"("version":1,"runId":"r")", "3"),
        stored(R"("version":1,"runId":"r")", R"({"kind":"k","title":"t"})"),
        stored(R"("version":1,"runId":"r")", R"({"id":"a","kind":"k","title":5})"),
        stored(R"("version":1,"runId":"r")", R"({"id":"a","kind":"k","title":"t"},[])"),
    };
    for (const auto& text : bad)
        EXPECT_FALSE(ExecutionTimeline::decode(text, false, 1).has_value()) << text.toStdString();
}

TEST(ExecutionTimeline, DecodeToleratesAndDefaults) {
    // Optional parts are more forgiving than required ones. "yes" is not a boolean, so the run
    // counts as not ended, and of the four timings only the whole, non-negative 120 survives. With
    // no startedAt stored, the start is the 700 of the first entry; the passed 999 fills in only
    // where an entry has no time of its own.
    const auto t = ExecutionTimeline::decode(
        stored(
            R"("version":1,"runId":"r","ended":"yes","requestTimings":{"model_request_sent":120,"b":-3,"c":"x","d":1.5},"requestTimingClock":"other")",
            R"({"id":"a","kind":"k","title":"t","at":700,"evidence":"no"},{"id":"a","kind":"k2","title":"t2"})"),
        false, 999);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->startedAt(), 700);
    EXPECT_FALSE(t->ended());
    EXPECT_EQ(t->requestTimingClock(), u("controller_run"));
    ASSERT_EQ(t->requestTimings().size(), 1u);
    EXPECT_EQ(t->requestTimings()[0], std::make_pair(u("model_request_sent"), qint64(120)));
    // A repeated id does not drop a row. Both entries stay in the list, and only lookup by id has
    // to choose between them.
    EXPECT_EQ(t->entries().size(), 2u);
    EXPECT_EQ(t->entries().front().status, u("unknown"));
    EXPECT_EQ(t->entries().front().evidence, Json::object());
    EXPECT_EQ(t->entries().back().at, 999);
    EXPECT_EQ(t->entry(u("a"))->kind, u("k2"));  // the later one wins the index
    // With no entries to take a start from, the fallback time passed in is used.
    EXPECT_EQ(ExecutionTimeline::decode(u(R"({"version":1,"runId":"r"})"), false, 42)->startedAt(), 42);
    EXPECT_EQ(
        ExecutionTimeline::decode(u(R"({"version":1.0,"runId":"r","entries":null})"), false, 42)->entries().size(), 0u);
}

TEST(ExecutionTimeline, GeneratedIdsContinuePastStoredOnes) {
    test::ScopedManualClock clock;
    struct Case {
        const char* entries;
        const char* next;
    };
    // The next number lies past both the count of stored rows and the number at the end of a
    // stored id: three rows give 4, and notice-9 among two rows gives 10. The sixteen-digit suffix
    // is not taken as a number, so only the count of one matters and the result is 2.
    const Case cases[] = {
        {R"({"id":"a","kind":"k","title":"t"},{"id":"b","kind":"k","title":"t"},{"id":"c","kind":"k","title":"t"})",
         "notice-4"},
        {R"({"id":"progress-1","kind":"k","title":"t"},{"id":"notice-9","kind":"k","title":"t"})", "notice-10"},
        {R"({"id":"x-1234567890123456","kind":"k","title":"t"})", "notice-2"},
    };
    for (const auto& c : cases) {
        auto t = ExecutionTimeline::decode(stored(R"("version":1,"runId":"r")", c.entries));
        ASSERT_TRUE(t.has_value());
        EXPECT_TRUE(t->accept(j(R"({"type":"notice"})")));
        EXPECT_EQ(t->entries().back().id, u(c.next)) << c.entries;
    }
}

TEST(ExecutionTimeline, UpsertNeverRevivesAndStampsTheStartOnce) {
    // The clock is set in units a thousand times finer than the stored milliseconds: 1'000'000'000
    // is recorded as 1'000'000, and advance(10) adds 10 ms to make 1'000'010.
    test::ScopedManualClock clock(1'000'000'000);
    ExecutionTimeline t(u("r"));
    EXPECT_TRUE(t.accept(j(R"({"type":"tool_call.ready","id":"1","name":"read_text"})")));
    clock->advance(10);
    EXPECT_TRUE(t.accept(j(R"({"type":"tool.execution.started","id":"1","name":"read_text"})")));
    // This pointer is read again after later events. They all update the same tool row and add no
    // other, and the checks rely on it staying in place meanwhile.
    const ExecutionEntry* e = t.entry(u("tool--1"));
    EXPECT_EQ(e->evidence["execution_started_at"], 1'000'010);
    clock->advance(10);
    EXPECT_TRUE(t.accept(j(R"({"type":"tool.execution.started","id":"1","status":"waiting"})")));
    EXPECT_EQ(e->status, u("waiting"));
    clock->advance(10);
    // Another start 20 ms later must not move the stamp, or the run time already counted would be
    // lost.
    EXPECT_TRUE(t.accept(j(R"({"type":"tool.execution.started","id":"1"})")));
    EXPECT_EQ(e->evidence["execution_started_at"], 1'000'010);
    EXPECT_TRUE(t.accept(j(R"({"type":"tool.execution.done","id":"1","status":"ok"})")));
    // The event is accepted, yet a completed row does not go back to running. A further done event
    // may still replace one final status with another, as the switch to failed shows.
    EXPECT_TRUE(t.accept(j(R"({"type":"tool.execution.started","id":"1"})")));
    EXPECT_EQ(e->status, u("completed"));
    EXPECT_TRUE(t.accept(j(R"({"type":"tool.execution.done","id":"1","status":"failed"})")));
    EXPECT_EQ(e->status, u("failed"));
}

TEST(ExecutionTimeline, FinishingByEndStatus) {
    test::ScopedManualClock clock(1'000'000'000);
    // Builds a fresh timeline for one end status, with a plan, an open step and a running status
    // row, and ends it 500 ms later. The clock is shared and keeps advancing between calls, but
    // each timeline measures from its own start.
    const auto run = [&](const char* status) {
        ExecutionTimeline t(u("r"));
        t.accept(j(
            R"({"type":"task_plan.updated","task_id":"T","plan":{"revision":1,"steps":[{"id":"a","title":"A","status":"in_progress"},{"id":"b","title":"B","status":"pending"}]}})"));
        t.accept(j(R"({"type":"step_started","step_id":"s","action":"run_shell"})"));
        t.accept(j(R"({"type":"progress","phase":"DECIDE","message":"go"})"));
        clock->advance(500);
        t.finish(u(status), u("why"), u("sum"));
        return t;
    };
    struct Case {
        const char* status;
        const char* step;
        const char* row;
        const char* plan;
        const char* endTitle;  // "" when no end notice
        const char* endStatus;
    };
    // The open step becomes unknown in each case, because no result ever came back for it. The
    // status row takes the end status, except that waiting turns into paused. The plan step in
    // progress is paused, or blocked when the run waits for the user, and the pending one is left
    // alone. A status not known, such as odd, is kept as it is and gets a general title.
    const Case cases[] = {
        {"completed", "unknown", "completed", "paused", "", ""},
        {"failed", "unknown", "failed", "paused", "执行失败 · 请查看错误原因", "failed"},
        {"waiting", "unknown", "paused", "blocked", "等待你补充信息后继续", "paused"},
        {"cancelled", "unknown", "cancelled", "paused", "已中断 · 用户停止；未返回结果的操作需要核对", "cancelled"},
        {"interrupted", "unknown", "interrupted", "paused", "已中断 · 连接或执行过程意外中断", "interrupted"},
        {"quota_exhausted", "unknown", "quota_exhausted", "paused", "额度不足 · 已暂停执行", "quota_exhausted"},
        {"unknown", "unknown", "unknown", "paused", "运行已中断；未确认的操作不会自动重放", "unknown"},
        {"odd", "unknown", "odd", "paused", "本轮未完成，请查看结果与错误说明", "odd"},
    };
    for (const auto& c : cases) {
        const ExecutionTimeline t = run(c.status);
        EXPECT_EQ(t.entry(u("step--s"))->status, u(c.step)) << c.status;
        EXPECT_EQ(t.entry(u("step--s"))->elapsedMs, 500);
        EXPECT_EQ(t.entry(u("progress-1"))->status, u(c.row)) << c.status;
        EXPECT_EQ(t.entry(u("task-plan"))->evidence["steps"][0]["status"], c.plan) << c.status;
        EXPECT_EQ(t.entry(u("task-plan"))->evidence["steps"][1]["status"], "pending");
        const ExecutionEntry* end = t.entry(u("end"));
        if (*c.endTitle) {
            // A fatal check, since the lines after it read through the pointer.
            ASSERT_NE(end, nullptr) << c.status;
            EXPECT_EQ(end->title, u(c.endTitle));
            EXPECT_EQ(end->status, u(c.endStatus));
        } else {
            EXPECT_EQ(end, nullptr);
        }
        EXPECT_TRUE(t.ended());
        EXPECT_EQ(t.endStatus(), u(c.status));
        EXPECT_EQ(t.usageSummary(), u("sum"));
    }
    ExecutionTimeline twice = run("failed");
    const QString first = twice.encode();
    clock->advance(100);
    // Finishing again changes nothing: neither the new status and texts nor the 100 ms that have
    // passed reach the encoded form.
    twice.finish(u("completed"), u("other"), u("other"));
    EXPECT_EQ(twice.encode(), first);
}

TEST(ExecutionTimeline, Duration) {
    test::ScopedManualClock clock(10'000'000);
    ExecutionTimeline open(u("r"));
    clock->advance(250);
    EXPECT_EQ(open.elapsedMs(), 250);
    const auto old = ExecutionTimeline::decode(stored(
        R"("version":1,"runId":"r","startedAt":1000,"ended":true)",
        R"({"id":"a","kind":"k","title":"t","at":2000},{"id":"b","kind":"k","title":"t","at":6000,"elapsedMs":2000})"));
    // No end time is stored, so it is derived from the rows: b began at 6000 and took 2000, which
    // ends the run at 8000, and 8000 - 1000 = 7000.
    EXPECT_EQ(old->elapsedMs(), 7000);
    const auto before = ExecutionTimeline::decode(stored(R"("version":1,"runId":"r","startedAt":9000,"ended":true)",
                                                         R"({"id":"a","kind":"k","title":"t","at":10})"));
    // The only row lies before the start, 10 against 9000. The negative difference is reported as
    // 0, and the same holds below for a stored end time.
    EXPECT_EQ(before->elapsedMs(), 0);
    const auto backwards =
        ExecutionTimeline::decode(stored(R"("version":1,"runId":"r","startedAt":9000,"endedAt":10,"ended":true)", ""));
    EXPECT_EQ(backwards->elapsedMs(), 0);
}

TEST(ExecutionTimeline, Stopping) {
    test::ScopedManualClock clock;
    ExecutionTimeline t(u("r"));
    t.accept(j(R"({"type":"step_started","step_id":"s","action":"run_shell"})"));
    t.accept(j(R"({"type":"permission_request","id":"p"})"));
    // Open rows become stopping, and a separate row tells the user so. This is not yet an end: the
    // step can still take its real result, which is why the late event below completes it.
    t.stopping();
    EXPECT_EQ(t.entry(u("step--s"))->status, u("stopping"));
    EXPECT_EQ(t.entry(u("request-p"))->status, u("stopping"));
    EXPECT_EQ(t.entry(u("stop"))->title, u("正在停止，等待执行器退出"));
    EXPECT_TRUE(t.entry(u("stop"))->attention());
    // A late result still lands while stopping.
    EXPECT_TRUE(t.accept(j(R"({"type":"step_result","step_id":"s","status":"ok"})")));
    EXPECT_EQ(t.entry(u("step--s"))->status, u("completed"));
}

// Makes a row directly, without decoding. Options is filled by position with empty values, as the
// tests vary only id, kind, status and title.
ExecutionEntry entry(const char* id, const char* kind, const char* status, const char* title = "t") {
    return ExecutionEntry(u(id), u(kind), u(title), u(status), QString(),
                          ExecutionEntry::Options{{}, {}, {}, Json::object(), 0, {}});
}

TEST(ExecutionTimelineReading, FlowBlocksAndFlags) {
    // Actions and reasoning in a row form one block, here 2, 3 and 4, while the request 6 and the
    // failed notice 9 each stand alone. Left out are the status row 1, the completed notice 5, the
    // narration 7, the end notice and the plan. Row 10 is left out although it failed like 9,
    // because of its text.
    const QString text = stored(
        R"("version":1,"runId":"r","ended":true,"endStatus":"failed")",
        R"({"id":"1","kind":"status","title":"s"},)"
        R"({"id":"2","kind":"action","title":"a","status":"completed"},)"
        R"({"id":"3","kind":"reasoning_summary","title":"r","status":"completed"},)"
        R"({"id":"4","kind":"action","title":"a","status":"failed"},)"
        R"({"id":"5","kind":"notice","title":"done","status":"completed"},)"
        R"({"id":"6","kind":"request","title":"q","status":"completed"},)"
        R"({"id":"7","kind":"commentary","title":" 我在写入文件内容。 ","status":"completed"},)"
        R"({"id":"8","kind":"action","title":"a","status":"completed"},)"
        R"({"id":"9","kind":"notice","title":"bad","status":"failed"},)"
        R"({"id":"10","kind":"notice","title":"验收已成功且交付物未再变化，已停止重复检查。","status":"failed"},)"
        R"({"id":"end","kind":"notice","title":"e","status":"failed"},)"
        R"({"id":"11","kind":"task_plan","title":"p","status":"info"})");
    const auto t = ExecutionTimeline::decode(text);
    ASSERT_TRUE(t.has_value());
    QStringList shape;
    for (const auto& block : timelineFlowBlocks(*t)) {
        QStringList ids;
        for (const auto& e : block) ids << e.id;
        shape << ids.join(QLatin1Char(','));
    }
    EXPECT_EQ(shape, (QStringList{u("2,3,4"), u("6"), u("8"), u("9")}));
    EXPECT_TRUE(timelineEndedAbnormally(*t));
    EXPECT_FALSE(timelineEndedAbnormally(ExecutionTimeline(u("r"), 0)));

    // Surrounding blanks do not matter, but the row must be completed: the same sentence in a
    // running row is not treated as legacy narration.
    EXPECT_TRUE(isLegacyActionNarration(entry("c", "commentary", "completed", " 正在执行当前步骤。\n")));
    EXPECT_FALSE(isLegacyActionNarration(entry("c", "commentary", "running", "正在执行当前步骤。")));
    EXPECT_TRUE(isRunStopReceipt(u(" \n已请求停止本轮任务。\n ")));
    EXPECT_TRUE(isRunStopReceipt(u("已请求暂停追求目标。")));
    // Only the closing full stop is missing, and that is enough: the receipt must match as a whole
    // once it is trimmed.
    EXPECT_FALSE(isRunStopReceipt(u("已请求停止本轮任务")));

    const QList<ExecutionEntry> list = {entry("1", "action", "failed"), entry("2", "notice", "completed"),
                                        entry("3", "action", "completed")};
    // Row 1 failed and the later action, row 3, completed, so the failure counts as overcome when
    // the run completed or has no end status yet. It does not when the run itself failed, nor for
    // a row that never failed, nor for one that is not in the list.
    EXPECT_TRUE(executionEntryWasRecovered(list, list[0], u("completed")));
    EXPECT_TRUE(executionEntryWasRecovered(list, list[0], QString()));
    EXPECT_FALSE(executionEntryWasRecovered(list, list[0], u("failed")));
    EXPECT_FALSE(executionEntryWasRecovered(list, list[2], u("completed")));
    EXPECT_FALSE(executionEntryWasRecovered(list, entry("9", "action", "failed"), u("completed")));
}

}  // namespace
}  // namespace kelto
