#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <functional>
#include <vector>

#include "engine/process_tree.h"
#include "app/runtime/testing/runtime_standin.h"
#include "engine/failure.h"

namespace kelto {
namespace {

using test::StandinFixture;

TEST(RuntimeSessionRunTest, TurnGetsItsAnswerAndSendsTheRequestInOrder) {
    StandinFixture f;
    auto in = f.inputs(QStringLiteral("say hello"));
    in.accessToken = QStringLiteral("tok-secret");
    in.accountBaseUrl = QStringLiteral("https://accounts.example.test");
    in.reasoningLevel = QStringLiteral("high");
    in.topicMemoryPrompt = Json{{"enabled", false}, {"budget", 500}};
    in.resumeTaskId = QStringLiteral("task-9");
    in.sessionId = QStringLiteral("s-1");
    in.preflightAlreadyDone = true;
    in.selectedSkillPaths = {QStringLiteral("/skills/a"), QStringLiteral("/skills/a"), QStringLiteral("/skills/b")};
    in.attachments = Json::array({Json{{"name", "a.txt"}}});
    const QString answer = test::await(f.controller->run(std::move(in)));
    EXPECT_EQ(answer, QStringLiteral("Hello from the stand-in"));

    const auto lines = f.recorded(QStringLiteral("request.jsonl"));
    ASSERT_EQ(lines.size(), 1);
    const Json request = parseJson(lines[0]);
    // The whole key list is compared in order, so a key that is added, moved or left out of the
    // request shows up here.
    const std::vector<std::string> expected{"goal",
                                            "workspaceRoot",
                                            "model",
                                            "sessionId",
                                            "resumeTaskId",
                                            "timeoutSec",
                                            "enableTerminal",
                                            "enableDesktop",
                                            "enableBrowser",
                                            "browserVisible",
                                            "enableMcp",
                                            "executionMode",
                                            "contextMemoryEnhancement",
                                            "permissionMode",
                                            "attachments",
                                            "messages",
                                            "selectedSkillPaths",
                                            "topicMemoryPrompt",
                                            "reasoningLevel",
                                            "preflightAlreadyDone",
                                            "accountProvider",
                                            "protocol_version"};
    EXPECT_EQ(test::keysOf(request), expected);
    // The second /skills/a is dropped and the first occurrences keep their order: three paths
    // become two.
    EXPECT_EQ(request["selectedSkillPaths"], Json::array({"/skills/a", "/skills/b"}));
    EXPECT_EQ(request["sessionId"], "s-1");
    // The shell's object travels as it is.
    EXPECT_EQ(request["topicMemoryPrompt"], (Json{{"enabled", false}, {"budget", 500}}));
    EXPECT_EQ(request["timeoutSec"], 900);

    // The run's environment reached the runtime; the token never reached a file of ours.
    const auto envs = QDir(f.records.path()).entryList({QStringLiteral("env-*.json")});
    ASSERT_EQ(envs.size(), 1);
    const Json env = parseJson(f.recorded(envs[0])[0]);
    EXPECT_EQ(env["ZEMTREL_ACCOUNT_TOKEN"], "tok-secret");
    // The variable is handed over with an empty value, not left out.
    EXPECT_EQ(env["ZEMTREL_API_KEY"], "");
    EXPECT_EQ(env["KELTO_NATIVE_TASK_LIFECYCLE"], "interactive");
    EXPECT_EQ(env["KELTO_HOST_ROOT"], test::standinRoot().toStdString());

    for (const char* stage :
         {"controller_handoff", "runtime_resolved", "tools_configured", "process_started", "first_bridge_event",
          "runtime_ready", "model_request_sent", "first_public_content", "process_exited"})
        EXPECT_TRUE(f.hasStage(stage)) << stage;
    EXPECT_FALSE(f.hasStage("preloaded_runtime_claimed"));
    EXPECT_FALSE(f.controller->isRunningProject(QStringLiteral("p1")));
}

TEST(RuntimeSessionRunTest, EveryEndingBecomesOneAnswer) {
    struct Case {
        const char* scenario;
        QString answer;
    };
    // A run that ends badly by its messages gives a call failure. A non-zero exit gives its code,
    // then on a new line the reported error or else what was on standard error. A process ended by
    // a signal shows the negated number, -9 for signal 9, and an error that is an object is
    // printed as JSON.
    const QList<Case> cases{
        {"non-json", QStringLiteral("Kelto 调用失败：FormatException: ")},
        {"protocol-2", QStringLiteral("Kelto 调用失败：Bad state: 运行内核的通信版本不兼容，请更新 Kelto 后重试。")},
        {"no-answer", QStringLiteral("Kelto 已完成，但没有返回可展示回答。")},
        {"unknown", QStringLiteral("still fine")},
        {"error-exit", QStringLiteral("Kelto 执行失败（exit 3）\nmodel quota exhausted")},
        {"stderr-exit", QStringLiteral("Kelto 执行失败（exit 3）\nonly stderr detail")},
        {"crash", QStringLiteral("Kelto 执行失败（exit -9）")},
        {"replay:error-object", QStringLiteral(R"(Kelto 执行失败（exit 3）
{"code":"quota_exhausted","detail":"resets at 09:00"})")},
        {"hold-stdout", QStringLiteral("held answer")},
    };
    for (const Case& c : cases) {
        StandinFixture f;
        const QString answer = f.turn(QStringLiteral("scenario:") + QLatin1String(c.scenario));
        // The parser's own wording follows this prefix and is left open.
        if (c.answer.endsWith(QStringLiteral("FormatException: ")))
            EXPECT_TRUE(answer.startsWith(c.answer)) << c.scenario << " " << answer.toStdString();
        else
            EXPECT_EQ(answer, c.answer) << c.scenario;
        EXPECT_FALSE(f.controller->isRunningProject(QStringLiteral("p1"))) << c.scenario;
    }
}

TEST(RuntimeSessionRunTest, UnknownEventsArePassedOnUntouched) {
    StandinFixture f;
    EXPECT_EQ(f.turn(QStringLiteral("scenario:unknown")), QStringLiteral("still fine"));
    int mystery = 0;
    for (const Json& e : f.events) {
        // The event has to arrive once with its nested payload intact, and the run has to carry on
        // to its answer.
        if (e.value("type", "") == "mystery.kind") {
            ++mystery;
            EXPECT_EQ(e["payload"]["a"], 1);
        }
    }
    EXPECT_EQ(mystery, 1);
}

// Buffered lines whose deliveries complete at once must not hold the event
// loop: other posted work gets a turn at least every 8 ms of the
// controller's clock while the burst lasts.
TEST(RuntimeSessionRunTest, ABurstOfBufferedEventsLetsPostedWorkRun) {
    // This clock moves only when a delivery advances it, which turns the 8 ms limit into a count
    // of deliveries whatever the machine's speed.
    test::ScopedManualClock clock;
    RuntimeSessionOptions options;
    options.bridgeRoot = test::standinRoot();
    options.prewarmEnabled = false;
    options.clock = &*clock;
    RuntimeSessionController controller(std::move(options));
    // The wait in the first delivery needs real time; on the manual clock it would not end, as
    // nothing would step it.
    SystemClock wall;
    constexpr int kDeltas = 200;
    int deltas = 0;
    bool over = false;
    std::vector<int> turns;  // deltas delivered each time the posted work ran
    std::function<void()> work;
    // Declared after work and turns, so destroyed before them; Qt discards calls still queued for
    // a destroyed object, and none can reach dead locals.
    QObject context;
    // Queues itself again until over is set, so it gets one go each time the event loop is let in
    // and notes how far the burst had come.
    work = [&] {
        if (over) return;
        turns.push_back(deltas);
        QMetaObject::invokeMethod(&context, work, Qt::QueuedConnection);
    };
    RuntimeRunInputs in;
    in.projectId = QStringLiteral("p1");
    in.prompt = QStringLiteral("scenario:flood-%1").arg(kDeltas);
    in.model = QStringLiteral("auto");
    in.workspaceRoot = QDir::tempPath();
    in.onEvent = [&](Json event) -> QCoro::Task<void> {
        if (event.value("type", "") != "stream") co_return;
        if (++deltas == 1) {
            // Meanwhile the rest of the output is read and buffered.
            co_await sleepFor(wall, 300);
            // Posted after the wait: started earlier it would fill turns with ones while the loop
            // idles, and the first check below would say nothing.
            QMetaObject::invokeMethod(&context, work, Qt::QueuedConnection);
            co_return;
        }
        clock->advance(1);  // each later delivery takes 1 ms
    };
    EXPECT_EQ(test::await(controller.run(std::move(in))), QStringLiteral("flooded %1").arg(kDeltas));
    over = true;
    std::vector<int> during;
    for (const int turn : turns) {
        // Turns at 200 came after the last delta and say nothing about the burst.
        if (turn < kDeltas) during.push_back(turn);
    }
    ASSERT_FALSE(during.empty()) << "the posted work waited for the whole burst";
    // At 1 ms a delivery, 8 ms allow 8 deliveries between turns, and one more is tolerated, hence
    // 9. The first turn counts from delta 1, which gives 10, and the last must be no further than
    // 9 from the end, at 191 or later.
    EXPECT_LE(during.front(), 10);
    for (std::size_t i = 1; i < during.size(); ++i) EXPECT_LE(during[i] - during[i - 1], 9) << i;
    EXPECT_GE(during.back(), kDeltas - 9);
}

// A callback that fails ends the run with its failure, whether it fails
// before returning or after a wait; later events are not delivered.
TEST(RuntimeSessionRunTest, AFailingCallbackFailsTheRun) {
    for (const bool waits : {false, true}) {
        SCOPED_TRACE(waits ? "after a wait" : "at once");
        StandinFixture f;
        SystemClock wall;
        int deltas = 0;
        auto in = f.inputs(QStringLiteral("scenario:flood-50"));
        in.onEvent = [&](Json event) -> QCoro::Task<void> {
            if (event.value("type", "") != "stream") co_return;
            // The wait suspends the callback, so its failure reaches the controller later and not
            // in a task that is already finished when it is returned.
            if (waits) co_await sleepFor(wall, 5);
            if (++deltas == 3) throw StateError(QStringLiteral("view_gone"));
        };
        EXPECT_EQ(test::await(f.controller->run(std::move(in))),
                  QStringLiteral("Kelto 调用失败：Bad state: view_gone"));
        // The count stands at 3 of 50, though more lines may be buffered by then.
        EXPECT_EQ(deltas, 3);
    }
}

TEST(RuntimeSessionRunTest, PermissionAndClarificationAnswersAreWrittenOnce) {
    StandinFixture f;
    bool done = false;
    QString answer;
    // The closure has a name because a coroutine lambda reads its captures through the closure
    // object, which must outlive every suspension.
    auto waitingBody = [&]() -> QCoro::Task<void> {
        auto running = f.controller->run(f.inputs(QStringLiteral("scenario:dialogue")));
        answer = co_await running;
        done = true;
    };
    // A QCoro task starts at once and runs to its first suspension, so the run is under way before
    // the next line.
    auto waiting = waitingBody();
    // No request is pending yet, so there is nothing to answer.
    EXPECT_FALSE(f.controller->respondToPermission(QStringLiteral("allow"), QStringLiteral("p1")));
    auto sawType = [&](const char* type) {
        // type is copied, as the predicate is called after sawType has returned; f is shared so
        // that new events are seen.
        return [&f, type] {
            for (const Json& e : f.events)
                if (e.value("type", "") == type) return true;
            return false;
        };
    };
    ASSERT_TRUE(test::spinUntil(sawType("permission_request")));
    EXPECT_TRUE(f.controller->respondToPermission(QStringLiteral("allow"), QStringLiteral("p1")));
    EXPECT_FALSE(f.controller->respondToPermission(QStringLiteral("allow"), QStringLiteral("p1")));
    ASSERT_TRUE(test::spinUntil(sawType("clarification_request")));
    EXPECT_TRUE(f.controller->respondToClarification(QStringLiteral("blue"), QStringLiteral("p1")));
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(answer, QStringLiteral("allow/blue"));
    const auto controls = f.recorded(QStringLiteral("controls.jsonl"));
    ASSERT_EQ(controls.size(), 2);
    // The caller passes no id; the controller takes it from the pending request and writes the
    // fields not given as null.
    EXPECT_EQ(controls[0], R"({"type":"permission_response","id":"perm-1","action":"allow","context":null})");
    EXPECT_EQ(controls[1], R"({"type":"clarification_response","id":"42","answer":"blue","selected_option":null})");
}

TEST(RuntimeSessionRunTest, HardStopKillsTheWholeTree) {
    StandinFixture f;
    bool done = false;
    QString answer;
    // Started once the answer is in, so it measures how long processes outlive the answer and not
    // the stop itself.
    QElapsedTimer sinceAnswer;
    auto waitingBody = [&]() -> QCoro::Task<void> {
        auto running = f.controller->run(f.inputs(QStringLiteral("scenario:ignore-abort")));
        answer = co_await running;
        sinceAnswer.start();
        done = true;
    };
    auto waiting = waitingBody();
    Json pids;
    ASSERT_TRUE(test::spinUntil([&] {
        for (const Json& e : f.events)
            if (e.value("type", "") == "standin_pids") pids = e;
        return !pids.is_null();
    }));
    // At least three pids, so that the kill has descendants to reach and not just the runtime.
    ASSERT_GE(pids["pids"].size(), 3u);
    EXPECT_TRUE(f.controller->requestAbort(QStringLiteral("p1")));  // ignored by this runtime
    f.controller->abort(QStringLiteral("p1"));
    ASSERT_TRUE(test::spinUntil([&] { return done; }, 5000));
    EXPECT_EQ(answer, QStringLiteral("Kelto 已停止。已执行的修改不会撤销；如需继续，请先核对当前结果。"));
    auto anyAlive = [&] {
        for (const Json& pid : pids["pids"])
            if (proctree::isRunning(pid.get<qint64>())) return true;
        return false;
    };
    EXPECT_TRUE(test::spinUntil([&] { return !anyAlive(); }, 1000));
    EXPECT_LT(sinceAnswer.elapsed(), 1000);
    for (const Json& pid : pids["pids"]) EXPECT_FALSE(proctree::isRunning(pid.get<qint64>())) << pid.dump();
    const auto controls = f.recorded(QStringLiteral("controls.jsonl"));
    // Both the soft and the hard stop write a line of their own, told apart by the reason.
    ASSERT_EQ(controls.size(), 2);
    EXPECT_EQ(controls[0], R"({"type":"abort","reason":"conversation stopped from composer"})");
    EXPECT_EQ(controls[1], R"({"type":"abort","reason":"controller_stop"})");
}

TEST(RuntimeSessionRunTest, BadInputsAreRefusedBeforeAnythingStarts) {
    // Each change breaks one rule in inputs that are accepted without it, so the code can be
    // traced to that rule.
    struct Case {
        std::function<void(RuntimeRunInputs&)> change;
        QString code;
    };
    // One slash and 4096 letters make 4097 characters, one over the limit; the end of the test
    // cuts it to 4096.
    const QString longPath = QLatin1Char('/') + QString(4096, QLatin1Char('a'));
    const QList<Case> cases{
        {[](auto& in) {
             in.officeDocument = Json::object();
             in.officeQuickEdit = Json::object();
         },
         QStringLiteral("invalid_office_request")},
        {[](auto& in) {
             in.officeDocument = Json::object();
             in.pursuitGoal = true;
         },
         QStringLiteral("invalid_office_request")},
        {[](auto& in) {
             in.selectedSkillPaths = {"/a", "/b", "/c", "/d", "/e"};
         },
         QStringLiteral("invalid_selected_skills")},
        {[longPath](auto& in) { in.selectedSkillPaths = {longPath}; }, QStringLiteral("invalid_selected_skills")},
        {[](auto& in) { in.selectedSkillPaths = {"relative"}; }, QStringLiteral("invalid_selected_skills")},
        {[](auto& in) {
             in.selectedSkillPaths = {"/a"};
             in.executionMode = AgentExecutionMode::cluster;
         },
         QStringLiteral("selected_skills_unavailable_in_this_mode")},
        {[](auto& in) { in.extensionOwner = QString(64, QLatin1Char('A')); },
         QStringLiteral("invalid_extension_owner")},
        {[](auto& in) {
             // A lower-case owner passes the check that refused the upper-case one above, so the
             // binding is what fails.
             in.extensionOwner = QString(64, QLatin1Char('a'));
             in.extensionAuthoring = ExtensionAuthoringBinding{"creator_x", "/s"};
         },
         QStringLiteral("invalid_extension_authoring_binding")},  // no extension handler
        {[](auto& in) {
             in.jorvAuthoring = JorvAuthoringBinding{"", "c"};
         },
         QStringLiteral("invalid_jorv_authoring_binding")},
    };
    for (const Case& c : cases) {
        StandinFixture f;
        auto in = f.inputs(QStringLiteral("hi"));
        c.change(in);
        try {
            // Refused inputs throw out of the awaited task and do not become answer text, so
            // reaching the next line means they were accepted.
            test::await(f.controller->run(std::move(in)));
            ADD_FAILURE() << "accepted: " << c.code.toStdString();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), c.code);
        }
        // No event and no recorded request: the check came before the runtime was given anything.
        EXPECT_TRUE(f.events.isEmpty()) << c.code.toStdString();
        EXPECT_TRUE(f.recorded(QStringLiteral("request.jsonl")).isEmpty());
    }
    // Five paths, two equal, are four distinct; 4,096 characters pass.
    StandinFixture f;
    auto in = f.inputs(QStringLiteral("hi"));
    in.selectedSkillPaths = {"/a", "/b", "/a", "/c", QString(longPath).left(4096)};
    EXPECT_EQ(test::await(f.controller->run(std::move(in))), QStringLiteral("Hello from the stand-in"));
}

TEST(RuntimeSessionRunTest, ASecondRunOfTheSameProjectIsRefused) {
    StandinFixture f;
    bool done = false;
    auto firstBody = [&]() -> QCoro::Task<void> {
        auto running = f.controller->run(f.inputs(QStringLiteral("scenario:sleep")));
        co_await running;
        done = true;
    };
    auto first = firstBody();
    // True without a turn of the event loop: the project is claimed before the run first suspends.
    EXPECT_TRUE(f.controller->isRunningProject(QStringLiteral("p1")));
    EXPECT_EQ(f.turn(QStringLiteral("hi")),
              QStringLiteral("Kelto 已经在当前会话中运行。请先停止当前任务，或等待它完成。"));
    // Runs are kept apart by project, so p2 may finish while p1 sleeps.
    EXPECT_EQ(test::await(f.controller->run(f.inputs(QStringLiteral("hi"), QStringLiteral("p2")))),
              QStringLiteral("Hello from the stand-in"));
    // Called without a project id. The first run must end here, since its coroutine refers to
    // locals of this test.
    f.controller->abort();
    ASSERT_TRUE(test::spinUntil([&] { return done; }, 5000));
}

TEST(RuntimeSessionRunTest, SoftStopDuringResolutionStartsNothing) {
    StandinFixture f;
    auto in = f.inputs(QStringLiteral("hi"));
    in.pursuitGoal = true;
    QString answer;
    bool done = false;
    auto firstBody = [&]() -> QCoro::Task<void> {
        auto running = f.controller->run(std::move(in));
        answer = co_await running;
        done = true;
    };
    auto first = firstBody();
    // Nothing has let the event loop run since the start, so the stop lands at the run's first
    // wait.
    EXPECT_TRUE(f.controller->requestAbort(QStringLiteral("p1")));
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(answer, QStringLiteral("追求目标已暂停。"));
}

TEST(RuntimeSessionRunTest, MissingRuntimeNamesWhatItLookedFor) {
    QTemporaryDir empty;
    // The root is empty, so there is no bridge script, which is enough to refuse the run; the text
    // gives the two paths on separate lines.
    StandinFixture f(false, empty.path());
    EXPECT_EQ(f.turn(QStringLiteral("hi")),
              QStringLiteral(
                  "Kelto 调用失败：找不到可执行的 node 或 GUI bridge 脚本。\nnode: /opt/homebrew/bin/node\nbridge: ") +
                  empty.path() + QStringLiteral("/runtime/cli.js"));
}

}  // namespace
}  // namespace kelto
