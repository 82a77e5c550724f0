#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>

#include "app/runtime/runtime_session_controller.h"
#include "app/runtime/tests/runtime_command_fixture.h"
#include "engine/failure.h"
#include "engine/json_read.h"

using namespace kelto;

using test::CommandFixture;

namespace {

// A configuration whose snapshot is a real folder under `root`, so a test
// sees whether any is left behind.
class FolderSnapshot final : public RunMcpSnapshot {
public:
    explicit FolderSnapshot(QString folder) : m_folder(std::move(folder)) {}
    QString path() const override { return m_folder + QStringLiteral("/mcp.json"); }
    // The folder goes only here, not in a destructor, so a snapshot dropped without being closed
    // stays visible to leftovers().
    QCoro::Task<void> close() override {
        QDir(m_folder).removeRecursively();
        co_return;
    }

private:
    QString m_folder;
};

class FolderMcpAccess final : public RunMcpAccess {
public:
    FolderMcpAccess(QString root, QStringList servers, QString fingerprint = QStringLiteral("fp-1"))
        : m_root(std::move(root)), m_servers(std::move(servers)), m_fingerprint(std::move(fingerprint)) {}
    bool current = true;
    // Numbers the snapshot folders from snap-1; mutable because createSnapshot() is const.
    mutable int snapshots = 0;

    QString redact(const QString& text) const override {
        QString out = text;
        return out.replace(QStringLiteral("mcp-secret-1"), QStringLiteral("[已隐藏]"));
    }
    // Redacts the event as text and parses it again, which works because the replacement holds no
    // quote or backslash that would break the JSON.
    Json redactEvent(const Json& event) const override { return parseJson(redact(dumpJsonString(event))); }
    // Each call makes a folder of its own, so closing one snapshot cannot delete the file of
    // another.
    QCoro::Task<std::unique_ptr<RunMcpSnapshot>> createSnapshot() const override {
        const QString folder = m_root + QStringLiteral("/snap-%1").arg(++snapshots);
        QDir().mkpath(folder);
        Json servers = Json::array();
        for (const QString& id : m_servers) servers.push_back(Json{{"server_id", id.toStdString()}});
        test::writeFile(folder + QStringLiteral("/mcp.json"), dumpJsonBytes(Json{{"servers", servers}}));
        co_return std::unique_ptr<RunMcpSnapshot>(std::make_unique<FolderSnapshot>(folder));
    }
    bool isCurrent() const override { return current; }
    QString fingerprint() const override { return m_fingerprint; }
    bool hasConnection(const QString& serverId) const override { return m_servers.contains(serverId); }

private:
    QString m_root;
    QStringList m_servers;
    QString m_fingerprint;
};

// These members are destroyed before the base destructor takes down the controller, so leftovers()
// has to be checked in the test body.
struct McpFixture : CommandFixture {
    QTemporaryDir snapshots;
    std::shared_ptr<FolderMcpAccess> access;

    explicit McpFixture(QStringList servers = {QStringLiteral("alpha"), QStringLiteral("beta")}) {
        access = std::make_shared<FolderMcpAccess>(snapshots.path(), std::move(servers));
    }

    void refresh(std::shared_ptr<const RunMcpAccess> configuration, bool force = false) {
        // drive() stores a result in an optional, which cannot hold void, so the wrapper turns the
        // refresh into a task that returns true.
        auto refreshed = [](RuntimeSessionController& c, std::shared_ptr<const RunMcpAccess> configuration,
                            bool force) -> QCoro::Task<bool> {
            auto refreshing = c.refreshMcpCatalog(std::move(configuration), {}, force);
            co_await refreshing;
            co_return true;
        };
        (void)drive(refreshed(*controller, std::move(configuration), force));
    }

    // Without NoDotAndDotDot the list would never be empty.
    QStringList leftovers() const { return QDir(snapshots.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    // The probe's failure text, or "" when it answered.
    QString probeFailure(const QString& serverId, qint64 stepMs = 0) {
        // drive() rethrows what the probe threw, so a probe failure becomes its text here and
        // other exceptions leave the method.
        try {
            (void)drive(controller->probeMcp(access, serverId), stepMs);
        } catch (const McpProbeFailure& failure) {
            return failure.message();
        }
        return {};
    }
};

}  // namespace

TEST(RuntimeMcpTest, ToolCatalogIsReusedForFiveMinutes) {
    McpFixture f;
    auto& c = *f.controller;
    EXPECT_FALSE(c.freshMcpTools(*f.access));
    f.refresh(f.access);
    EXPECT_EQ(f.lastRequest().toStdString(), R"({"command":"mcp_catalog","protocol_version":1})");
    const auto tools = c.freshMcpTools(*f.access);
    ASSERT_TRUE(tools);
    EXPECT_EQ(dumpJson(*tools),
              R"([{"server_id":"alpha","name":"alpha.echo"},{"server_id":"beta","name":"beta.echo"}])");
    // The snapshot file was handed over and removed afterwards.
    EXPECT_TRUE(jsonread::string(*c.mcpToolCatalog().storedEvent(), "config_path").endsWith("/snap-1/mcp.json"));
    EXPECT_TRUE(f.leftovers().isEmpty());
    EXPECT_EQ(f.startedCount(), 1);

    // Another configuration has no catalog.
    EXPECT_FALSE(c.freshMcpTools(FolderMcpAccess(f.snapshots.path(), {}, QStringLiteral("fp-2"))));

    // The catalog is 299 s old and still fresh; one more second makes it exactly 300 s, which
    // already counts as old.
    f.clock->advance(299'000);
    EXPECT_TRUE(c.freshMcpTools(*f.access));
    f.refresh(f.access);
    EXPECT_EQ(f.startedCount(), 1);  // fresh: nothing started
    f.clock->advance(1'000);
    EXPECT_FALSE(c.freshMcpTools(*f.access));
    f.refresh(f.access);
    EXPECT_EQ(f.startedCount(), 2);
    EXPECT_TRUE(c.freshMcpTools(*f.access));

    // Forced: listed again although fresh; a clock set back makes it old.
    f.refresh(f.access, true);
    EXPECT_EQ(f.startedCount(), 3);
    // Going back just 1 ms puts the listing in the future. Setting the clock forward again makes
    // the same stored catalog fresh, so the check did not discard it.
    f.clock->setEpochMicros(f.clock->epochMicros() - 1'000);
    EXPECT_FALSE(c.freshMcpTools(*f.access));

    // A stop of everything forgets it.
    f.clock->setEpochMicros(f.clock->epochMicros() + 1'000);
    EXPECT_TRUE(c.freshMcpTools(*f.access));
    c.abort();
    EXPECT_FALSE(c.freshMcpTools(*f.access));
    EXPECT_TRUE(f.leftovers().isEmpty());
}

TEST(RuntimeMcpTest, ConcurrentRefreshesQueueAndStaleOnesStoreNothing) {
    McpFixture f;
    auto& c = *f.controller;
    int done = 0;
    // The lambda captures by reference and its coroutines use those captures after a wait, so it
    // is named and outlives the three tasks.
    auto refresh = [&](bool force) -> QCoro::Task<void> {
        auto refreshing = c.refreshMcpCatalog(f.access, {}, force);
        co_await refreshing;
        ++done;
    };
    auto first = refresh(false);
    auto second = refresh(false);  // waits, then finds the catalog fresh
    auto third = refresh(true);    // waits, then lists again
    ASSERT_TRUE(test::spinUntil([&] { return done == 3; }));
    EXPECT_EQ(f.startedCount(), 2);

    // A configuration that is no longer current lists nothing.
    c.abort();
    // The abort has emptied the catalog and the refresh is forced, so a stored catalog cannot be
    // why nothing starts.
    f.access->current = false;
    f.refresh(f.access, true);
    EXPECT_EQ(f.startedCount(), 2);
    EXPECT_FALSE(c.freshMcpTools(*f.access));
    // One that turns stale while the runtime lists stores nothing.
    f.access->current = true;
    bool current = true;
    auto stale = [&]() -> QCoro::Task<void> {
        // The access itself stays current; only the callback passed with this refresh turns false.
        auto refreshing = c.refreshMcpCatalog(
            f.access, [&current] { return current; }, true);
        co_await refreshing;
        ++done;
    };
    auto refreshing = stale();
    // Turning stale before the process starts would take the earlier path that lists nothing, and
    // the count would stay at 2.
    ASSERT_TRUE(test::spinUntil([&] { return f.startedCount() == 3; }));
    current = false;
    // Three from the queued refreshes and this one; f.refresh() does not count.
    ASSERT_TRUE(test::spinUntil([&] { return done == 4; }));
    EXPECT_FALSE(c.freshMcpTools(*f.access));
    EXPECT_TRUE(f.leftovers().isEmpty());
}

TEST(RuntimeMcpTest, ProbeAnswersAndItsFailureTexts) {
    McpFixture f({QStringLiteral("alpha"), QStringLiteral("scenario:non-json"),
                  QStringLiteral("scenario:probe-negative"), QStringLiteral("scenario:probe-unknown"),
                  QStringLiteral("scenario:exit-1"), QStringLiteral("scenario:huge-output"),
                  QStringLiteral("scenario:probe-secret"), QStringLiteral("scenario:sleep")});
    // Set before the first probe starts a process, so that the child can find it in its
    // environment.
    f.env.set("KELTO_STANDIN_PROBE_SECRET", "mcp-secret-1");
    auto& c = *f.controller;
    const Json ready = f.drive(c.probeMcp(f.access, QStringLiteral("alpha")));
    EXPECT_EQ(dumpJson(ready), R"({"type":"mcp_probe","server_id":"alpha","status":"ready","tool_count":2})");
    EXPECT_EQ(f.lastRequest().toStdString(), R"({"command":"mcp_probe","serverId":"alpha","protocol_version":1})");
    // The answer is redacted with the configuration's secrets.
    const Json secret = f.drive(c.probeMcp(f.access, QStringLiteral("scenario:probe-secret")));
    EXPECT_EQ(jsonread::string(secret, "error"), "refused [已隐藏]");

    const struct {
        const char* server;
        const char* failure;
    } rows[] = {
        {"missing", "连接已不存在，请刷新。"},
        {"scenario:non-json", "检测失败或超时，请核对连接配置。"},
        {"scenario:probe-negative", "未收到有效检测结果，请重试。"},
        {"scenario:probe-unknown", "未收到有效检测结果，请重试。"},
        {"scenario:exit-1", "检测失败，请核对连接配置。"},
        {"scenario:huge-output", "检测响应过大，已停止。"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.server);
        // Stepping the clock by 50 ms per poll lets the time limits and stop rounds of the failing
        // scenarios run.
        EXPECT_EQ(f.probeFailure(QString::fromUtf8(row.server), 50), QString::fromUtf8(row.failure));
        // A probe still marked as running would make the next row fail with the text for a second
        // probe.
        EXPECT_FALSE(c.isProbingMcp());
        EXPECT_TRUE(f.leftovers().isEmpty());
    }
    // The huge answer's tree is gone.
    const auto pids = f.descendants();
    ASSERT_EQ(pids.size(), 1);
    // The processes may end after the probe's failure is reported, so the test waits for it.
    EXPECT_TRUE(test::spinUntil([&] { return !test::processAlive(pids[0]); }));

    // A stale configuration starts nothing.
    const int started = f.startedCount();
    f.access->current = false;
    EXPECT_EQ(f.probeFailure(QStringLiteral("alpha")), "检测已取消或账号已变化。");
    EXPECT_EQ(f.startedCount(), started);
    EXPECT_TRUE(f.leftovers().isEmpty());
}

TEST(RuntimeMcpTest, OneProbeAtATimeTimedOutOrCancelled) {
    McpFixture f({QStringLiteral("scenario:sleep")});
    auto& c = *f.controller;
    const QString sleeper = QStringLiteral("scenario:sleep");
    // Unset while the probe runs, empty when it answered, otherwise the failure text.
    std::optional<QString> failure;
    auto probe = [&]() -> QCoro::Task<void> {
        try {
            auto probing = c.probeMcp(f.access, sleeper);
            (void)co_await probing;
            failure = QString();
        } catch (const McpProbeFailure& error) {
            failure = error.message();
        }
    };
    // Silent for 15 s: stopped, and the timed-out text.
    auto first = probe();
    ASSERT_TRUE(test::spinUntil([&] { return f.startedCount() == 1; }));
    EXPECT_TRUE(c.isProbingMcp());
    // Refused while the first probe runs. The clock is not stepped here, so the first probe's time
    // limit comes no closer.
    EXPECT_EQ(f.probeFailure(sleeper), "另一个连接正在检测，请稍候。");
    // This stops 100 ms short of the 15 s limit; the events are processed so that a timer firing
    // too early would show.
    f.clock->advance(14'900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(failure);
    // The clock moves on only until just short of the 17 s output limit, so a
    // slow exit under load still reads as the timer's doing.
    qint64 waited = 14'900;
    ASSERT_TRUE(test::spinUntil([&] {
        if (waited < 16'900) {
            f.clock->advance(100);
            waited += 100;
        }
        return failure.has_value();
    }));
    EXPECT_EQ(*failure, "检测超时，请核对服务地址或程序。");
    EXPECT_FALSE(c.isProbingMcp());
    EXPECT_TRUE(f.leftovers().isEmpty());

    // Cancelled while the runtime works on it.
    failure.reset();
    auto second = probe();
    ASSERT_TRUE(test::spinUntil([&] { return f.startedCount() == 2; }));
    c.cancelMcpProbe();
    // Counts from the second start and stops at 14,900 ms, below the 15 s limit, so the failure
    // has to come from the cancellation.
    waited = 0;
    ASSERT_TRUE(test::spinUntil([&] {
        if (waited < 14'900) {
            f.clock->advance(100);
            waited += 100;
        }
        return failure.has_value();
    }));
    EXPECT_EQ(*failure, "检测已取消或账号已变化。");
    EXPECT_TRUE(f.leftovers().isEmpty());
    const auto started = QDir(f.records.path()).entryList({QStringLiteral("started-*")});
    // Covers both processes, the timed-out one and the cancelled one.
    for (const QString& name : started) {
        const qint64 pid = jsonread::integer(parseJson(test::readFile(f.records.filePath(name)).trimmed()), "pid", 0);
        EXPECT_TRUE(test::spinUntil([&] { return !test::processAlive(pid); }));
    }
}
