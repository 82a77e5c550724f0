#include <gtest/gtest.h>

#include <QFile>

#include "app/runtime/testing/runtime_standin.h"
#include "app/runtime/workspace_command_handler_fakes.h"
#include "engine/failure.h"

namespace kelto {
namespace {

using test::StandinFixture;

// Closing counts in an int that the fixture owns, because the snapshot is given away as a
// unique_ptr and the test cannot ask it afterwards. The int has to outlive the snapshot.
class FakeSnapshot final : public RunMcpSnapshot {
public:
    explicit FakeSnapshot(int* closed) : m_closed(closed) {}
    QString path() const override { return QStringLiteral("/tmp/fake-mcp/mcp.json"); }
    QCoro::Task<void> close() override {
        ++*m_closed;
        co_return;
    }

private:
    int* m_closed;
};

class FakeMcpAccess final : public RunMcpAccess {
public:
    bool current = true;
    bool failSnapshot = false;
    int* closed = nullptr;
    QString redact(const QString& text) const override {
        QString out = text;
        return out.replace(QStringLiteral("sk-live-123"), QStringLiteral("••••"));
    }
    // Masks the event as one text, so the secret is hidden at whatever depth it sits. Parsing the
    // result again works because the mask holds no quote or backslash.
    Json redactEvent(const Json& event) const override { return parseJson(redact(dumpJsonString(event))); }
    QCoro::Task<std::unique_ptr<RunMcpSnapshot>> createSnapshot() const override {
        // The co_return below makes this a coroutine, so the error surfaces where the task is
        // awaited, not at the call.
        if (failSnapshot) throw StateError(QStringLiteral("配置不是有效的 JSON。"));
        co_return std::unique_ptr<RunMcpSnapshot>(std::make_unique<FakeSnapshot>(closed));
    }
    bool isCurrent() const override { return current; }
    QString fingerprint() const override { return QStringLiteral("f"); }
    bool hasConnection(const QString&) const override { return false; }
};

struct McpFixture : StandinFixture {
    std::shared_ptr<FakeMcpAccess> access = std::make_shared<FakeMcpAccess>();
    int closed = 0;
    McpFixture() {
        access->closed = &closed;
        RuntimeSessionOptions options;
        options.bridgeRoot = test::standinRoot();
        options.prewarmEnabled = false;
        // The loader holds its own share of the access object, so it does not refer back to the
        // fixture. A test can still flip current and failSnapshot, as both pointers lead to the
        // same object.
        auto shared = access;
        options.mcpLoader = [shared]() -> QCoro::Task<std::shared_ptr<RunMcpAccess>> {
            co_return std::shared_ptr<RunMcpAccess>(shared);
        };
        controller = std::make_unique<RuntimeSessionController>(std::move(options));
    }
    RuntimeRunInputs mcpInputs(const QString& prompt) {
        auto in = inputs(prompt);
        in.mcpEnabled = true;
        return in;
    }
};

TEST(RuntimeSessionNeighboursTest, McpSecretsAreRedactedAndTheSnapshotIsHandedOver) {
    McpFixture f;
    EXPECT_EQ(test::await(f.controller->run(f.mcpInputs(QStringLiteral("scenario:secret-error")))),
              QStringLiteral("Kelto 执行失败（exit 3）\nupstream refused ••••"));
    for (const Json& e : f.events) EXPECT_EQ(e.dump().find("sk-live-123"), std::string::npos);
    // Closed exactly once even though the run failed: a snapshot left open or closed twice would
    // show here.
    EXPECT_EQ(f.closed, 1);
    const auto envs = QDir(f.records.path()).entryList({QStringLiteral("env-*.json")});
    ASSERT_EQ(envs.size(), 1);
    // The snapshot's path travels in the process environment, while the request carries the
    // enableMcp flag.
    EXPECT_EQ(parseJson(f.recorded(envs[0])[0])["KELTO_MCP_CONFIG_PATH"], "/tmp/fake-mcp/mcp.json");
    EXPECT_EQ(parseJson(f.recorded(QStringLiteral("request.jsonl"))[0])["enableMcp"], true);
}

// Each event reaches the callback as its line read as text, parsed and
// redacted would be, with and without secrets to hide; the answer is read
// from the event before it is handed over.
TEST(RuntimeSessionNeighboursTest, EventsArriveAsTheirLinesReadAsTextAndRedacted) {
    QFile file(test::standinRoot() + QStringLiteral("/scenarios/event-forms.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const bool mcp : {true, false}) {
        SCOPED_TRACE(mcp ? "secrets" : "none");
        McpFixture f;
        auto in = mcp ? f.mcpInputs(QStringLiteral("scenario:replay:event-forms"))
                      : f.inputs(QStringLiteral("scenario:replay:event-forms"));
        EXPECT_EQ(test::await(f.controller->run(std::move(in))),
                  mcp ? QStringLiteral("done ••••") : QStringLiteral("done sk-live-123"));
        QStringList delivered;
        for (const Json& e : f.events) {
            if (e.value("type", "") != "request_timing") delivered << dumpJsonString(e);
        }
        // This event comes ahead of the replayed lines and is not among them, so it is added by
        // hand; request_timing events are filtered out above for the same reason.
        QStringList expected{QStringLiteral(R"({"type":"runtime_ready","mode":"stdin"})")};
        for (const QByteArray& line : lines) {
            if (line.trimmed().isEmpty()) continue;
            const Json plain = parseJson(QString::fromUtf8(line));
            expected << dumpJsonString(mcp ? f.access->redactEvent(plain) : plain);
        }
        EXPECT_EQ(delivered, expected);
    }
}

TEST(RuntimeSessionNeighboursTest, McpFailuresAndAccountChangesStartNothing) {
    {
        McpFixture f;
        // A snapshot that cannot be made ends the run with its error text, both as the answer and
        // in a final result event with a failure code.
        f.access->failSnapshot = true;
        EXPECT_EQ(test::await(f.controller->run(f.mcpInputs(QStringLiteral("hi")))),
                  QStringLiteral("配置不是有效的 JSON。"));
        ASSERT_FALSE(f.events.isEmpty());
        const Json& last = f.events.last();
        EXPECT_EQ(last["type"], "result");
        EXPECT_EQ(last["result"]["failure_code"], "mcp_configuration_failed");
        EXPECT_EQ(last["result"]["answer"], "配置不是有效的 JSON。");
    }
    {
        McpFixture f;
        // An outdated account has its own message, and the absence of a start record shows that no
        // process was launched.
        f.access->current = false;
        EXPECT_EQ(test::await(f.controller->run(f.mcpInputs(QStringLiteral("hi")))),
                  QStringLiteral("账号已变化，任务未启动。"));
        EXPECT_TRUE(QDir(f.records.path()).entryList({QStringLiteral("started-*")}).isEmpty());
    }
}

TEST(RuntimeSessionNeighboursTest, TheRuntimeCallsTheWorkspaceEndpointBack) {
    StandinFixture f;
    auto handler = std::make_shared<FakeWorkspaceCommandHandler>();
    f.controller->setCommandHandlers({handler, nullptr, nullptr});
    // The answer reports the status the runtime got when it called back, here 200. The recorded
    // call then shows which project it was for.
    EXPECT_EQ(f.turn(QStringLiteral("scenario:workspace")), QStringLiteral("workspace 200"));
    ASSERT_EQ(handler->calls.size(), 1);
    EXPECT_EQ(handler->calls[0].projectId, QStringLiteral("p1"));
}

TEST(RuntimeSessionNeighboursTest, ACatalogSnapshotIsReusedOnlyByTheSameAccount) {
    StandinFixture f;
    auto turnAs = [&f](const QString& prompt, const QString& owner) {
        auto in = f.inputs(prompt);
        in.accountOwnerKey = owner;
        return test::await(f.controller->run(std::move(in)));
    };
    // This turn makes the runtime send a catalog, too late for its own request. The second request
    // carries it, since " owner-a " without its blanks is the same owner; the third, for owner-b,
    // must not.
    EXPECT_EQ(turnAs(QStringLiteral("scenario:catalog"), QStringLiteral("owner-a")), QStringLiteral("catalog sent"));
    turnAs(QStringLiteral("hi"), QStringLiteral(" owner-a "));
    turnAs(QStringLiteral("hi"), QStringLiteral("owner-b"));
    const auto requests = f.recorded(QStringLiteral("request.jsonl"));
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(parseJson(requests[0]).contains("catalogSnapshot"));
    EXPECT_EQ(parseJson(requests[1])["catalogSnapshot"]["models"][0]["id"], "m1");
    EXPECT_FALSE(parseJson(requests[2]).contains("catalogSnapshot"));
}

TEST(RuntimeSessionNeighboursTest, AnOverlongLineEndsTheRun) {
    StandinFixture f;
    EXPECT_EQ(f.turn(QStringLiteral("scenario:huge-line")),
              QStringLiteral("Kelto 调用失败：Bad state: runtime_event_line_too_large"));
}

TEST(RuntimeSessionNeighboursTest, ThePursuitBudgetStopsTheRun) {
    test::ScopedManualClock clock;
    QTemporaryDir records;
    test::ScopedEnv env;
    env.set("KELTO_STANDIN_RECORD_DIR", records.path().toUtf8());
    RuntimeSessionOptions options;
    options.bridgeRoot = test::standinRoot();
    options.prewarmEnabled = false;
    options.clock = &*clock;
    RuntimeSessionController controller(std::move(options));
    RuntimeRunInputs in;
    in.projectId = QStringLiteral("goal");
    in.prompt = QStringLiteral("scenario:sleep");
    in.pursuitGoal = true;
    bool ready = false;
    in.onEvent = [&ready](Json event) -> QCoro::Task<void> {
        if (event.value("type", "") == "runtime_ready") ready = true;
        co_return;
    };
    QString answer;
    bool done = false;
    auto body = [&]() -> QCoro::Task<void> {
        auto running = controller.run(std::move(in));
        answer = co_await running;
        done = true;
    };
    auto task = body();
    ASSERT_TRUE(test::spinUntil([&] { return ready; }));
    // 239 s must not stop the run; the further second below brings the clock to 240 s, where the
    // budget ends.
    clock->advance(239'000);
    // The predicate is never true, so this just lets events run for a short while and gives a stop
    // that comes too early the chance to show.
    test::spinUntil([] { return false; }, 50);
    EXPECT_FALSE(done);
    clock->advance(1'000);
    // The abort line reaches the runtime while the clock stands still.
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(records.filePath(QStringLiteral("controls.jsonl"))); }));
    ASSERT_TRUE(test::spinUntil([&] {
        clock->advance(100);
        return done;
    }));
    EXPECT_EQ(answer, QStringLiteral("追求目标本轮执行超过时间预算，已暂停。你可以修改目标后重新启动。"));
    QFile controls(records.filePath(QStringLiteral("controls.jsonl")));
    ASSERT_TRUE(controls.open(QIODevice::ReadOnly));
    // The whole file is compared, so a second abort line would fail the test.
    EXPECT_EQ(controls.readAll(), QByteArray(R"({"type":"abort","reason":"watchdog_timeout"})"
                                             "\n"));
}

}  // namespace
}  // namespace kelto
