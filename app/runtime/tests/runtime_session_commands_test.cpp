#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>

#include "app/runtime/first_of.h"
#include "app/runtime/runtime_command_runner.h"
#include "app/runtime/runtime_run_state.h"
#include "app/runtime/runtime_session_controller.h"
#include "app/runtime/tests/runtime_command_fixture.h"
#include "app/runtime/testing/runtime_standin.h"
#include "engine/failure.h"
#include "engine/json_read.h"

using namespace kelto;

using test::account;
using test::CommandFixture;
using test::processAlive;

// Each row runs one command and compares the last recorded request with the expected text as a
// whole, so a changed key order, default or added field fails the row. An intended change to a
// request has to be made here too.
TEST(RuntimeSessionCommandsTest, EveryCommandOfTheTable) {
    CommandFixture f;
    auto& c = *f.controller;
    struct Row {
        const char* name;
        std::function<void()> call;
        // Null means that no new request is to be recorded, which the loop checks by comparing
        // with the request from before the call.
        const char* request;
    };
    const QString root = QStringLiteral("/w");
    const Row rows[] = {
        {"runtime_log_sync",
         [&] {
             const auto event = f.drive(c.syncRuntimeLogs("/a", "t1", "", account()));
             ASSERT_TRUE(event);
             EXPECT_EQ(jsonread::integer(*event, "uploaded", 0), 3);
         },
         R"({"command":"runtime_log_sync","artifactDir":"/a","taskId":"t1","clientVersion":"local","appVersion":"1.0.0_preview","limit":500,"protocol_version":1})"},
        {"generate_title", [&] { EXPECT_EQ(f.drive(c.generateTitle("hello", "auto", account())), "Stand-in title"); },
         R"({"command":"generate_title","prompt":"hello","model":"auto","timeoutMs":12000,"protocol_version":1})"},
        {"jorv_acceptance_plan",
         [&] {
             const Json plan = f.drive(
                 c.generateJorvAcceptancePlan(parseJson(std::string_view(R"({"app":"a"})")), "auto", account()));
             EXPECT_EQ(dumpJson(plan["plan"]), R"({"steps":["open","check"]})");
         },
         R"({"command":"jorv_acceptance_plan","context":{"app":"a"},"model":"auto","protocol_version":1})"},
        {"memory_clear_session", [&] { EXPECT_EQ(f.drive(c.clearSessionMemory(root, "s1")), 4); },
         R"({"command":"memory_clear_session","workspaceRoot":"/w","sessionId":"s1","protocol_version":1})"},
        {"memory_delete", [&] { EXPECT_TRUE(f.drive(c.deleteMemory(root, "m1", "s1"))); },
         R"({"command":"memory_delete","workspaceRoot":"/w","memoryId":"m1","sessionId":"s1","protocol_version":1})"},
        {"native_capabilities",
         [&] {
             const auto a = f.drive(c.loadNativeAvailability());
             EXPECT_EQ(a.browserAvailable, true);
             EXPECT_EQ(a.desktopAvailable, false);
             EXPECT_EQ(a.desktopReason, "no_display");
         },
         nullptr},  // local only: the record folder is out of its reach
        {"model_ping", [&] { EXPECT_TRUE(f.drive(c.pingModel("m1", account()))); },
         R"({"command":"model_ping","model":"m1","timeoutMs":10000,"protocol_version":1})"},
        {"reload_skills", [&] { EXPECT_EQ(f.drive(c.reloadSkills(QStringLiteral("owner-1"))), 7); },
         R"({"command":"reload_skills","protocol_version":1})"},
        {"goal_control", [&] { EXPECT_TRUE(f.drive(c.controlPursuitGoal(root, "s1", "pause", "user", account()))); },
         R"({"command":"goal_control","workspaceRoot":"/w","sessionId":"s1","action":"pause","reason":"user","protocol_version":1})"},
        {"transcribe_audio", [&] { EXPECT_EQ(f.drive(c.transcribeAudio("/a.wav", {})), "你好，世界"); },
         R"({"command":"transcribe_audio","audioPath":"/a.wav","model":"auto","protocol_version":1})"},
        {"memory_summary",
         [&] {
             const auto summary = f.drive(c.loadMemorySummary(root, "s1", "auto"));
             ASSERT_TRUE(summary);
             EXPECT_EQ(summary->total, 5);
             EXPECT_EQ(summary->recent.size(), 2);
             EXPECT_DOUBLE_EQ(summary->context.fraction, 0.25);
         },
         R"({"command":"memory_summary","workspaceRoot":"/w","sessionId":"s1","model":"auto","limit":80,"focusLimit":8,"protocol_version":1})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray before = f.lastRequest();
        row.call();
        if (row.request) {
            EXPECT_EQ(f.lastRequest().toStdString(), row.request);
        } else {
            EXPECT_EQ(f.lastRequest(), before);
        }
    }
    // A folder of blanks counts as none: the answer is an empty optional, and the count below
    // stays what the eleven rows gave, less the local one.
    EXPECT_EQ(f.drive(c.syncRuntimeLogs("  ", "t", "s", account())), std::nullopt);
    // Ten records: the local-only command cannot reach the folder, and the
    // blank artifact folder started nothing.
    EXPECT_EQ(f.startedCount(), 10);
}

TEST(RuntimeSessionCommandsTest, TitlesFromTheAnswerAndWithoutOne) {
    CommandFixture f;
    EXPECT_EQ(f.drive(f.controller->generateTitle("scenario:title:  我的标题 ", "auto", account())), "我的标题");
    // Standard input is closed at once: an answer held until then comes.
    EXPECT_EQ(f.drive(f.controller->generateTitle("scenario:title-slow", "auto", account())), "Stand-in title");
    // Without a title: "", the skip line and the runtime's error with its
    // secret masked.
    test::CapturedStderr captured;
    // Capturing begins after the two good titles, so the text compared below holds what this one
    // call wrote. The comparison is exact: both lines, in this order, with the token replaced by
    // the mask.
    EXPECT_EQ(f.drive(f.controller->generateTitle("scenario:no-title", "auto", account())), "");
    EXPECT_EQ(captured.text().toStdString(),
              "Kelto title generation skipped: no generated_title event\n"
              "Kelto title generation failed: Bearer [REDACTED] refused\n");
}

// Bad output is not treated alike: a memory summary becomes an empty optional and a ping becomes
// false, while a transcription throws a StateError carrying the service's own text.
TEST(RuntimeSessionCommandsTest, MisbehavingOutputGivesEachOperationsNeutralAnswer) {
    CommandFixture f;
    auto& c = *f.controller;
    const QString root = QStringLiteral("/w");
    // A trailing blank line: the last non-blank line answers.
    EXPECT_TRUE(f.drive(c.loadMemorySummary(root, "scenario:trailing-blank", "auto")));
    // A last line that is not JSON.
    EXPECT_FALSE(f.drive(c.loadMemorySummary(root, "scenario:non-json", "auto"), 100));
    // Exit 1 without an accepted error type.
    EXPECT_FALSE(f.drive(c.loadMemorySummary(root, "scenario:exit-1", "auto")));
    // A status other than "ok".
    EXPECT_FALSE(f.drive(c.pingModel("scenario:ping-down", account())));
    // An accepted error with exit 1 keeps its text.
    try {
        f.drive(c.transcribeAudio("scenario:asr-error", account()));
        ADD_FAILURE() << "no failure";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "asr service refused");
    }
}

TEST(RuntimeSessionCommandsTest, OutputPastTheLimitKillsTheTree) {
    CommandFixture f;
    // Read from the same manual clock that drives the time-out, so the difference below is stepped
    // time, not real time. It has to stay under 15,000,000 microseconds, that is 15 s.
    const qint64 before = f.clock->monotonicMicros();
    // Small steps: on a busy machine the 4 MiB take a while to arrive, and
    // the time-out must not win the race.
    EXPECT_FALSE(f.drive(f.controller->loadMemorySummary("/w", "scenario:huge-output", "auto"), 10));
    EXPECT_LT(f.clock->monotonicMicros() - before, 15'000'000);  // the limit ended it, not the time-out
    // This scenario's runtime starts one child of its own. Ending just the runtime would leave
    // that child alive, so both are checked: the child by polling, since a killed process takes a
    // moment to vanish, and the runtime by the pid in its record.
    const auto pids = f.descendants();
    ASSERT_EQ(pids.size(), 1);
    EXPECT_TRUE(test::spinUntil([&] { return !processAlive(pids[0]); }));
    const auto started = QDir(f.records.path()).entryList({QStringLiteral("started-*")});
    ASSERT_EQ(started.size(), 1);
    const qint64 runtimePid =
        jsonread::integer(parseJson(test::readFile(f.records.filePath(started[0])).trimmed()), "pid", 0);
    EXPECT_FALSE(processAlive(runtimePid));
}

TEST(RuntimeSessionCommandsTest, TimeOutsAndCancelledTranscriptions) {
    CommandFixture f;
    auto& c = *f.controller;
    // Sleeping past the 15 s limit: nothing, and the process is gone.
    bool done = false;
    std::optional<RuntimeMemorySummary> summary;
    // The coroutine reaches its captures through this closure, not through its own frame. The
    // closure therefore has to be a named local that is still there when the coroutine resumes;
    // calling a temporary lambda would leave dangling references.
    auto loading = [&]() -> QCoro::Task<void> {
        summary = co_await c.loadMemorySummary("/w", "scenario:sleep", "auto");
        done = true;
    };
    auto waiting = loading();
    ASSERT_TRUE(test::spinUntil([&] { return f.startedCount() == 1; }));
    // Stops 100 ms short of the 15 s limit: after 14,900 ms and the handling of pending events,
    // done must still be false. The first poll below adds 100 ms and reaches 15,000 ms.
    f.clock->advance(14'900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    ASSERT_TRUE(test::spinUntil([&] {
        f.clock->advance(100);
        return done;
    }));
    EXPECT_FALSE(summary);

    // A cancel while the transcription runs: the first failure text, even
    // though the process would answer later.
    std::optional<QString> failure;
    auto transcribe = [&]() -> QCoro::Task<void> {
        try {
            co_await c.transcribeAudio("scenario:late", account());
        } catch (const StateError& error) {
            failure = error.message();
        }
    };
    auto transcribing = transcribe();
    // The sleeping summary was start one, so two means that the transcription's process has
    // started and the cancel meets a live command.
    ASSERT_TRUE(test::spinUntil([&] { return f.startedCount() == 2; }));
    c.cancelAudioTranscription();
    ASSERT_TRUE(test::spinUntil([&] {
        f.clock->advance(100);
        return failure.has_value();
    }));
    EXPECT_EQ(*failure, "语音转写已取消、超时或服务未响应，请重试。");
}

TEST(RuntimeSessionCommandsTest, BadAnswersLeaveNoProcessBehind) {
    CommandFixture f;
    auto& c = *f.controller;
    auto pidsStarted = [&] {
        QList<qint64> pids;
        for (const QString& name : QDir(f.records.path()).entryList({QStringLiteral("started-*")}))
            pids << jsonread::integer(parseJson(test::readFile(f.records.filePath(name)).trimmed()), "pid", 0);
        return pids;
    };
    const struct {
        const char* session;
        bool answered;
    } rows[] = {
        {"scenario:trailing-blank", true},
        {"scenario:non-json", false},
        {"scenario:exit-1", false},
        {"scenario:huge-output", false},
    };
    // Steps small enough that the 15 s time-out stays far off even when node is
    // slow to start on a loaded machine.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.session);
        EXPECT_EQ(f.drive(c.loadMemorySummary("/w", QString::fromUtf8(row.session), "auto"), 10).has_value(),
                  row.answered);
    }
    // A result that would come after the time-out is never read.
    std::optional<std::optional<RuntimeMemorySummary>> late;
    // Two levels of optional keep two facts apart: the outer one is filled when the command has
    // returned, the inner one holds its summary. An empty inner value is thus a finished command
    // without an answer, not one still waiting.
    auto loading = [&]() -> QCoro::Task<void> {
        auto running = c.loadMemorySummary("/w", "scenario:late", "auto");
        late.emplace(co_await running);
    };
    auto waiting = loading();
    // Four rows and this command make five starts. The clock is moved after that, by the full 15 s
    // in one step, so that the time-out comes before the late answer.
    ASSERT_TRUE(test::spinUntil([&] { return f.startedCount() == 5; }, 30000));
    f.clock->advance(15'000);
    ASSERT_TRUE(test::spinUntil([&] {
        f.clock->advance(100);
        return late.has_value();
    }));
    EXPECT_FALSE(*late);
    QList<qint64> pids = pidsStarted();
    pids << f.descendants();
    // Five runtimes plus the one child that the huge-output scenario starts make six. Checking the
    // count first keeps an empty list from passing the loop below.
    ASSERT_EQ(pids.size(), 6);
    for (const qint64 pid : pids) EXPECT_TRUE(test::spinUntil([&] { return !processAlive(pid); })) << pid;
}

TEST(RuntimeSessionCommandsTest, LocalOnlyCommandsSeeOnlyTheAllowList) {
    CommandFixture f;
    f.env.set("ZEMTREL_ACCESS_TOKEN", "secret-token");
    f.env.set("ZEMTREL_API_KEY", "secret-key");
    f.env.set("KELTO_COMMAND_TEST_MARKER", "marker");
    f.env.set("TMPDIR", "/tmp");
    RuntimeCommandOptions localOnly;
    localOnly.localOnly = true;
    const auto event = f.drive(
        f.controller->runCommand(parseJson(std::string_view(R"({"command":"native_capabilities"})")), localOnly));
    ASSERT_TRUE(event);
    const QStringList names = jsonread::stringList(*event, "env_names");
    EXPECT_TRUE(names.contains("PATH"));
    EXPECT_TRUE(names.contains("KELTO_HOST_ROOT"));
    EXPECT_TRUE(names.contains("TMPDIR"));
    // Each reported name is checked against the allow list instead of searching for the planted
    // ones, so a leak of some other variable fails too.
    for (const QString& name : names)
        EXPECT_TRUE(RuntimeCommandRunner::localAllowList().contains(name)) << name.toStdString();

    // The counterpart without the option. Seeing the marker here proves that it was in the
    // environment, so the check above had something to filter.
    const auto wide =
        f.drive(f.controller->runCommand(parseJson(std::string_view(R"({"command":"native_capabilities"})"))));
    ASSERT_TRUE(wide);
    EXPECT_TRUE(jsonread::stringList(*wide, "env_names").contains("KELTO_COMMAND_TEST_MARKER"));
}

namespace {

// Collects what one run delivers while the test goes on. The run writes through a pointer to this
// object, so it must neither move nor go away before done is true; both tests wait for that.
struct LiveRun {
    QList<Json> events;
    QString answer;
    bool done = false;
    QCoro::Task<void> task;

    bool saw(const char* type) const {
        for (const Json& e : events)
            if (e.value("type", "") == type) return true;
        return false;
    }
};

// As a free function this keeps the moved inputs in the coroutine's own frame, while the
// controller and the run are merely referred to. The answer is stored before done, so whoever sees
// done may read it.
QCoro::Task<void> runToTheEnd(RuntimeSessionController& controller, RuntimeRunInputs in, LiveRun* run) {
    auto running = controller.run(std::move(in));
    run->answer = co_await running;
    run->done = true;
}

void startRun(CommandFixture& f, LiveRun& run, const QString& prompt) {
    RuntimeRunInputs in;
    in.projectId = QStringLiteral("p1");
    in.prompt = prompt;
    in.model = QStringLiteral("auto");
    in.permissionMode = PermissionMode::ask;
    in.workspaceRoot = f.records.path();
    in.onEvent = [&run](Json event) -> QCoro::Task<void> {
        run.events.append(event);
        co_return;
    };
    run.task = runToTheEnd(*f.controller, std::move(in), &run);
}

}  // namespace

TEST(RuntimeSessionCommandsTest, LivePermissionResume) {
    CommandFixture f;
    auto& c = *f.controller;
    const QString controls = f.records.filePath(QStringLiteral("controls.jsonl"));
    // No run is active yet: the refusal comes back as a result with an error code, not as an
    // exception, and no control line is written.
    const auto none = f.drive(c.submitLivePermissionResume("p1", "pend-1", "task-1", "req-1", "approve", ""));
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "live_resume_unavailable");
    EXPECT_EQ(none.message, "No active same-process runtime session is available.");
    EXPECT_FALSE(QFile::exists(controls));

    LiveRun run;
    startRun(f, run, QStringLiteral("scenario:live-permission"));
    ASSERT_TRUE(test::spinUntil([&] { return run.saw("permission_pending"); }));
    // Takes the last event, and so relies on the scenario sending nothing after permission_pending
    // until the decision arrives.
    const auto pending = permissionApprovalStateFromEvent(run.events.last());
    ASSERT_TRUE(pending);
    const auto result = f.drive(c.submitLivePermissionResume("p1", "pend-1", "task-1", "req-1", "approve", "fine"));
    EXPECT_TRUE(result.ok);
    const auto resolved = applyPermissionLiveResumeResult(*pending, result);
    EXPECT_TRUE(resolved.resolved);
    EXPECT_TRUE(resolved.executed);
    EXPECT_EQ(resolved.status, "approved");
    // A control line is not a command request: it carries no protocol_version. The whole file is
    // compared, so a line from the refused attempt above or a repeated send would show.
    EXPECT_EQ(
        test::readFile(controls).trimmed().toStdString(),
        R"({"command":"permission_resume_live","pendingId":"pend-1","taskId":"task-1","requestId":"req-1","decision":"approve","reason":"fine"})");
    ASSERT_TRUE(test::spinUntil([&] {
        f.clock->advance(100);
        return run.done;
    }));
    EXPECT_EQ(run.answer, "resumed approve");
}

TEST(RuntimeSessionCommandsTest, LiveResumeTimesOutAfterFifteenSeconds) {
    CommandFixture f;
    auto& c = *f.controller;
    LiveRun run;
    startRun(f, run, QStringLiteral("scenario:sleep"));
    ASSERT_TRUE(test::spinUntil([&] { return run.saw("runtime_ready"); }));
    std::optional<PermissionLiveResumeResult> result;
    auto submit = [&]() -> QCoro::Task<void> {
        result = co_await c.submitLivePermissionResume("p1", "pend-9", "t", "r", "deny", "");
    };
    auto submitting = submit();
    // The line in the file shows that the decision has reached the runtime, which does not answer
    // it. From here 14,900 ms must leave the result empty and the next 100 ms must end the wait.
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(f.records.filePath(QStringLiteral("controls.jsonl"))); }));
    f.clock->advance(14'900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result);
    ASSERT_TRUE(test::spinUntil([&] {
        f.clock->advance(100);
        return result.has_value();
    }));
    EXPECT_EQ(result->error, "live_resume_timeout");
    EXPECT_EQ(result->message, "Timed out waiting for live permission resume result.");
    // The run itself is a sleeping scenario, so it is aborted and the clock stepped until it has
    // ended; its coroutine would otherwise be left holding a pointer to a local of this test.
    c.abort();
    ASSERT_TRUE(test::spinUntil([&] {
        f.clock->advance(100);
        return run.done;
    }));
}

// The runner alone, its command a `sleep` that never answers, under a manual
// clock nobody steps: only dispose() (or the runner's end) can stop the wait.
TEST(RuntimeCommandRunnerTest, DisposeEndsRunningAndStartingCommands) {
    // The stage at which the command is caught: its process handed to the runner, still held back
    // inside the start, or already told to stop by a cancel.
    enum class When { running, starting, terminating };
    const struct {
        const char* name;
        When when;
        bool byDestructor;
    } rows[] = {
        {"running, dispose()", When::running, false},
        {"running, destroyed", When::running, true},
        {"starting, dispose()", When::starting, false},
        // A cancelled transcription whose stop rounds wait on the clock.
        {"terminating, dispose()", When::terminating, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScopedManualClock clock;
        FirstOf started;  // the start waits on it when the row says so
        qint64 pid = 0;
        RuntimeCommandHost host;
        host.clock = &*clock;
        host.resolve = []() -> QCoro::Task<std::optional<RuntimeBridgeInvocation>> {
            co_return RuntimeBridgeInvocation{};
        };
        // Starts a real process but can hold it back from the runner. The pid is stored before the
        // wait, so the test knows of the process while the runner does not have it yet. gated is
        // copied into the closure; the other names are references to locals of this row.
        host.start = [&, gated = row.when == When::starting](
                         RuntimeBridgeInvocation, QProcessEnvironment) -> QCoro::Task<std::unique_ptr<QProcess>> {
            auto process = std::make_unique<QProcess>();
            childprocess::leadOwnGroup(*process);
            process->start(QStringLiteral("sleep"), {QStringLiteral("60")});
            process->waitForStarted();
            pid = process->processId();
            if (gated) co_await started;
            co_return process;
        };
        // Marks the state and kills nothing, so in the terminating row the process lives on until
        // the test ends it with SIGKILL.
        host.terminate = [](const std::shared_ptr<RuntimeRunState>& state) { state->terminationStarted = true; };
        auto runner = std::make_unique<RuntimeCommandRunner>(std::move(host));

        std::optional<std::optional<Json>> answer;
        RuntimeCommandOptions options;
        // Makes the command one that cancelAudio() applies to, which the terminating row needs.
        options.audioRequest = true;
        auto asking = [&]() -> QCoro::Task<void> { answer.emplace(co_await runner->run(Json::object(), options)); };
        auto waiting = asking();
        // While the start is held back the runner may list no state yet, so the pid has to do. In
        // the other rows a state must be listed first, or the cancel and the dispose could come
        // too early.
        ASSERT_TRUE(
            test::spinUntil([&] { return pid > 0 && (row.when == When::starting || !runner->states().isEmpty()); }));
        if (row.when == When::terminating) runner->cancelAudio();
        if (row.byDestructor) {
            runner.reset();
        } else {
            runner->dispose();
        }
        // Released after the dispose: the starting row now hands a live process to a runner that
        // has already been disposed, and that process has to end too. In the other rows nothing
        // waits on it.
        started.settle(0);
        ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }, 5000));
        EXPECT_FALSE(*answer);
        // Those stop rounds are not the runner's to end.
        if (row.when == When::terminating) ::kill(pid_t(pid), SIGKILL);
        // Waiting for the pending reaps as well keeps one row's dead process from being counted in
        // the next.
        EXPECT_TRUE(test::spinUntil([&] { return !processAlive(pid) && childprocess::pendingReaps() == 0; }, 5000));
        if (runner) {
            EXPECT_TRUE(runner->states().isEmpty());
        }
    }
}
