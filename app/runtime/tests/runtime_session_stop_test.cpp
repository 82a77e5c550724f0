// How a run stops: the workspace endpoint closes its door the moment a stop
// begins, and the kill reaches processes started after the stop began.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

#include "engine/process_tree.h"
#include "app/runtime/testing/runtime_standin.h"
#include "app/runtime/workspace_command_handler_fakes.h"
#include "engine/http/testing/http_test_client.h"

namespace kelto {
namespace {

// A run on the stand-in under a manual clock, so that a stop, once begun,
// stays in its waits until the test steps the clock.
struct ManualRun {
    // Members are destroyed in reverse order, so the clock, the record directory and the
    // environment outlast the controller that uses them.
    test::ScopedManualClock clock;
    QTemporaryDir records;
    test::ScopedEnv env;
    std::shared_ptr<FakeWorkspaceCommandHandler> handler = std::make_shared<FakeWorkspaceCommandHandler>();
    std::unique_ptr<RuntimeSessionController> controller;
    QList<Json> events;
    QString answer;
    bool done = false;
    QCoro::Task<void> task;

    ManualRun() {
        // Set before the controller is made, so that a runtime it starts inherits the directory to
        // record into.
        env.set("KELTO_STANDIN_RECORD_DIR", records.path().toUtf8());
        RuntimeSessionOptions options;
        options.bridgeRoot = test::standinRoot();
        options.prewarmEnabled = false;
        options.clock = &*clock;
        controller = std::make_unique<RuntimeSessionController>(std::move(options));
        controller->setCommandHandlers({handler, nullptr, nullptr});
    }

    void start(const QString& scenario, bool pursuit = false) {
        RuntimeRunInputs in;
        in.projectId = QStringLiteral("p1");
        in.prompt = QStringLiteral("scenario:replay:") + scenario;
        in.model = QStringLiteral("auto");
        in.permissionMode = PermissionMode::ask;
        // The same directory is sent as workspace_root by postAsRuntime, so that call names the
        // run's own workspace.
        in.workspaceRoot = records.path();
        in.pursuitGoal = pursuit;
        in.onEvent = [this](Json event) -> QCoro::Task<void> {
            events.append(event);
            co_return;
        };
        // Kept in a member so that start can return while the run goes on; finish later drives it
        // to its end.
        task = runToTheEnd(std::move(in));
    }

    // Takes the inputs by value: they live in the coroutine's frame, while the local in start is
    // gone after the first suspension.
    QCoro::Task<void> runToTheEnd(RuntimeRunInputs in) {
        auto running = controller->run(std::move(in));
        answer = co_await running;
        done = true;
    }

    bool sawEvent(const char* type) const {
        for (const Json& e : events)
            if (e.value("type", "") == type) return true;
        return false;
    }

    // The endpoint and token the runtime was given.
    Json runtimeEnvironment() const {
        const auto names = QDir(records.path()).entryList({QStringLiteral("env-*.json")});
        // Null until the runtime has written its file, and also if there are several, since it
        // would be unclear which one belongs to the run.
        if (names.size() != 1) return Json();
        return parseJson(test::readFile(records.filePath(names[0])).trimmed());
    }

    // Calls the endpoint with the address and token found in the runtime's recorded environment,
    // so the runtime must have started first; the test waits for its standin_waiting event before.
    test::CurlReply postAsRuntime() {
        const Json e = runtimeEnvironment();
        Json body = Json::object();
        body["workspace_root"] = qStringToJson(records.path());
        body["action"] = "list_files";
        return test::runCurl(
            {QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + jsonToQString(e["KELTO_WORKSPACE_TOKEN"]),
             QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
             dumpJsonString(body), jsonToQString(e["KELTO_WORKSPACE_ENDPOINT"])});
    }

    bool finish() {
        return test::spinUntil([this] {
            // Each poll steps the clock by 100 ms, so the waits of the stop run out however many
            // there are, and the test need not know their length.
            clock->advance(100);
            return done;
        });
    }
};

TEST(RuntimeSessionStopTest, TheEndpointRefusesEveryCallOnceAStopBegins) {
    struct Case {
        const char* name;
        bool pursuit;
        std::function<void(ManualRun&)> stop;
        QString answer;
    };
    // Two cases call the controller. The third calls nothing on it: it moves the clock 240,000 ms,
    // four minutes, and the pursuit run's own time limit begins the stop.
    const QList<Case> cases{
        {"hard stop", false, [](ManualRun& r) { r.controller->abort(QStringLiteral("p1")); },
         QStringLiteral("Kelto 已停止。已执行的修改不会撤销；如需继续，请先核对当前结果。")},
        {"dispose", false, [](ManualRun& r) { r.controller->dispose(); },
         QStringLiteral("Kelto 已停止。已执行的修改不会撤销；如需继续，请先核对当前结果。")},
        {"pursuit deadline", true, [](ManualRun& r) { r.clock->advance(240'000); },
         QStringLiteral("追求目标本轮执行超过时间预算，已暂停。你可以修改目标后重新启动。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualRun r;
        r.start(QStringLiteral("deaf-wait"), c.pursuit);
        ASSERT_TRUE(test::spinUntil([&] { return r.sawEvent("standin_waiting"); }));
        // The 200 shows that address and token work, so the 403 further down points to the stop
        // and not to a bad call.
        ASSERT_EQ(r.postAsRuntime().status, 200);  // serving while the run lasts
        ASSERT_EQ(r.handler->calls.size(), 1);

        c.stop(r);
        // The runtime ignores the abort line: the stop now waits on the clock.
        ASSERT_TRUE(
            test::spinUntil([&] { return QFile::exists(r.records.filePath(QStringLiteral("controls.jsonl"))); }));
        // The abort line has been written but the run is not over, which places the late call
        // inside the stop.
        EXPECT_FALSE(r.done);
        const test::CurlReply late = r.postAsRuntime();
        EXPECT_EQ(late.status, 403);
        EXPECT_TRUE(late.body.isEmpty());
        EXPECT_EQ(r.handler->calls.size(), 1);  // no handler ran

        ASSERT_TRUE(r.finish());
        EXPECT_EQ(r.answer, c.answer);
    }
}

TEST(RuntimeSessionStopTest, WaitingForAProjectSaysWhetherItExited) {
    ManualRun r;
    r.start(QStringLiteral("deaf-wait"));
    ASSERT_TRUE(test::spinUntil([&] { return r.sawEvent("standin_waiting"); }));
    // Empty while the wait goes on, then true or false. An empty optional does not equal false, so
    // the check below needs a real answer.
    std::optional<bool> exited;
    auto waiting = [&]() -> QCoro::Task<void> {
        QCoro::Task<bool> wait = r.controller->waitForProjectExit(QStringLiteral("p1"));
        exited = co_await wait;
    };
    QCoro::Task<void> task = waiting();
    // 1.2 s of polling on the clock, the run still there.
    ASSERT_TRUE(test::spinUntil([&] {
        r.clock->advance(50);
        return exited.has_value();
    }));
    EXPECT_EQ(exited, false);
    r.controller->abort(QStringLiteral("p1"));
    ASSERT_TRUE(r.finish());
    // Nobody steps the clock any more, so for a project that is gone the answer has to come
    // without a wait on it.
    EXPECT_TRUE(test::await(r.controller->waitForProjectExit(QStringLiteral("p1"))));
}

TEST(RuntimeSessionStopTest, AHandlerStillRunningWhenTheStopBeginsHasItsResultDropped) {
    ManualRun r;
    // The handler sits in its delay until the test moves the clock, which leaves room to begin the
    // stop in between.
    r.handler->delayMs = 50;  // on the manual clock
    r.start(QStringLiteral("deaf-workspace-call"));
    // The stop must come after the handler has been entered; earlier, the call would be refused at
    // the door with 403.
    ASSERT_TRUE(test::spinUntil([&] { return r.handler->running == 1; }));
    r.controller->abort(QStringLiteral("p1"));
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(r.records.filePath(QStringLiteral("controls.jsonl"))); }));
    // Exactly the handler's delay: it lets the handler finish while the longer waits of the stop
    // go on, as the check of done confirms.
    r.clock->advance(50);  // the handler answers while the runtime is still being stopped
    const QString replies = r.records.filePath(QStringLiteral("workspace-replies.jsonl"));
    // The whole line: the stand-in may have created the file and not yet written it.
    ASSERT_TRUE(test::spinUntil([&] { return test::readFile(replies).endsWith('\n'); }));
    EXPECT_FALSE(r.done);
    const Json reply = parseJson(test::readFile(replies).trimmed());
    // A call that was already let in gets a 400 with an error body, not the bare 403 of a new
    // call, and the handler's result does not appear in it.
    EXPECT_EQ(reply["status"], 400);
    EXPECT_EQ(reply["body"], R"({"ok":false,"error":"Bad state: workspace_session_expired"})");
    ASSERT_TRUE(r.finish());
}

QList<qint64> recordedPids(const QTemporaryDir& records, const QString& name) {
    QList<qint64> pids;
    for (const QByteArray& line : test::readFile(records.filePath(name)).split('\n')) {
        // Splitting leaves an empty piece after the last newline, which would not parse.
        if (!line.trimmed().isEmpty()) pids.append(parseJson(line)["pid"].get<qint64>());
    }
    return pids;
}

TEST(RuntimeSessionStopTest, HardStopKillsADescendantStartedOnTheStopLine) {
    test::StandinFixture f;
    bool done = false;
    QString answer;
    auto body = [&]() -> QCoro::Task<void> {
        auto running = f.controller->run(f.inputs(QStringLiteral("scenario:replay:late-descendant")));
        answer = co_await running;
        done = true;
    };
    auto task = body();
    ASSERT_TRUE(test::spinUntil([&] {
        for (const Json& e : f.events)
            if (e.value("type", "") == "standin_waiting") return true;
        return false;
    }));
    f.controller->abort(QStringLiteral("p1"));
    ASSERT_TRUE(test::spinUntil([&] { return done; }, 5000));
    EXPECT_EQ(answer, QStringLiteral("Kelto 已停止。已执行的修改不会撤销；如需继续，请先核对当前结果。"));

    // The helper started its `sleep` only when the abort line came, after
    // the tree was first collected.
    const QList<qint64> late = recordedPids(f.records, QStringLiteral("spawned-on-abort.jsonl"));
    // Without this the test could pass with no late process at all.
    ASSERT_EQ(late.size(), 1);
    QList<qint64> all = late + recordedPids(f.records, QStringLiteral("descendants.jsonl"));
    auto anyAlive = [&] {
        for (qint64 pid : all)
            if (proctree::isRunning(pid)) return true;
        return false;
    };
    // Signals are delivered asynchronously; a moment is enough, the sleep
    // itself would run for 30 s.
    EXPECT_TRUE(test::spinUntil([&] { return !anyAlive(); }, 1000));
    for (qint64 pid : all) EXPECT_FALSE(proctree::isRunning(pid)) << pid;
}

using test::CapturedStderr;

TEST(RuntimeSessionStopTest, NothingOfARunReachesOurDiagnostics) {
    // Four distinct strings, one for each way in: prompt, token, key and environment, so a failure
    // shows which of them got out.
    const QByteArray canaries[] = {"canary-prompt-5d1e", "canary-token-93ab", "canary-key-77c0", "canary-env-e41f"};
    test::StandinFixture f;
    // Set in the test's own process, from which the runtime inherits it.
    f.env.set("KELTO_CANARY_VALUE", canaries[3]);
    auto handler = std::make_shared<FakeWorkspaceCommandHandler>();
    f.controller->setCommandHandlers({handler, nullptr, nullptr});
    auto in = f.inputs(QStringLiteral("scenario:stderr-echo ") + QString::fromLatin1(canaries[0]));
    in.accessToken = QString::fromLatin1(canaries[1]);
    in.apiKey = QString::fromLatin1(canaries[2]);
    QByteArray captured;
    {
        // The capture spans both runs, and its text is read before the block ends it.
        CapturedStderr capture;
        EXPECT_EQ(test::await(f.controller->run(std::move(in))), QStringLiteral("echoed"));
        // A failed run too.
        auto failing = f.inputs(QStringLiteral("scenario:error-exit ") + QString::fromLatin1(canaries[0]));
        failing.accessToken = QString::fromLatin1(canaries[1]);
        test::await(f.controller->run(std::move(failing)));
        captured = capture.text();
    }
    // The runtime had them (and echoed them to its own standard error).
    const auto envs = QDir(f.records.path()).entryList({QStringLiteral("env-*.json")});
    // Two runs, two processes. The next checks show that strings did get through, without which
    // their absence from the captured text would prove nothing.
    ASSERT_EQ(envs.size(), 2);
    EXPECT_TRUE(f.recorded(envs[0])[0].contains(canaries[3]));
    EXPECT_TRUE(f.recorded(QStringLiteral("request.jsonl"))[0].contains(canaries[0]));
    for (const QByteArray& canary : canaries) EXPECT_FALSE(captured.contains(canary)) << canary.constData();
}

}  // namespace
}  // namespace kelto
