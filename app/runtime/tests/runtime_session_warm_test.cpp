#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <unistd.h>

#include "engine/process_tree.h"
#include "app/runtime/testing/runtime_standin.h"

namespace kelto {
namespace {

using test::StandinFixture;

// Counting record files instead of asking the pool also finds warm processes that the pool does
// not hold.
QList<qint64> warmPids(const StandinFixture& f) {
    QList<qint64> pids;
    for (const QString& name : QDir(f.records.path()).entryList({QStringLiteral("started-*")})) {
        // The stand-in makes its file before it writes the line: not started yet.
        const QList<QByteArray> lines = f.recorded(name);
        if (lines.isEmpty() || lines[0].trimmed().isEmpty()) continue;
        const Json started = parseJson(lines[0]);
        if (started["mode"] == "warm") pids.append(started["pid"].get<qint64>());
    }
    return pids;
}

TEST(RuntimeSessionWarmTest, TheNextRunClaimsTheWarmProcess) {
    StandinFixture f(true);
    test::await(f.controller->prewarm());
    ASSERT_TRUE(f.controller->warmPool().hasProcess());
    const qint64 warmPid = f.controller->warmPool().processId();

    auto in = f.inputs(QStringLiteral("say hello"));
    in.apiKey = QStringLiteral("key-7");
    EXPECT_EQ(test::await(f.controller->run(std::move(in))), QStringLiteral("Hello from the stand-in"));
    EXPECT_TRUE(f.hasStage("preloaded_runtime_claimed"));
    // A claimed run leaves this file empty; a run without a claim writes one line to it, as the
    // stale test below shows.
    EXPECT_TRUE(f.recorded(QStringLiteral("request.jsonl")).isEmpty());

    const auto claims = f.recorded(QStringLiteral("claim.jsonl"));
    ASSERT_EQ(claims.size(), 1);
    const Json claim = parseJson(claims[0]);
    // Comparing against a vector fixes the order of the keys as well as their names.
    EXPECT_EQ(test::keysOf(claim), (std::vector<std::string>{"protocol_version", "request", "environment"}));
    EXPECT_FALSE(claim["request"].contains("protocol_version"));
    EXPECT_EQ(claim["request"]["accountProvider"], "zemtrel");
    const Json& env = claim["environment"];
    EXPECT_EQ(test::keysOf(env).front(), "PATH");
    EXPECT_EQ(env["ZEMTREL_API_KEY"], "key-7");
    EXPECT_FALSE(env.contains("HOME"));  // only the run's additions
    EXPECT_FALSE(env.contains("KELTO_STANDIN_RECORD_DIR"));
    // The file name carries the pid, so this shows that the process warmed earlier took on the
    // run's environment.
    const Json applied = parseJson(f.recorded(QStringLiteral("env-%1.json").arg(warmPid))[0]);
    EXPECT_EQ(applied["ZEMTREL_API_KEY"], "key-7");

    // A fresh warm process was started at once for the run after.
    ASSERT_TRUE(test::spinUntil([&] { return f.controller->warmPool().hasProcess(); }));
    EXPECT_NE(f.controller->warmPool().processId(), warmPid);
}

TEST(RuntimeSessionWarmTest, ANewNodeMakesTheWarmProcessStale) {
    QTemporaryDir tmp;
    // The test adds a file to the runtime folder, so it works on its own copy.
    const QString root = test::copyStandin(tmp.path());
    StandinFixture f(true, root);
    test::await(f.controller->prewarm());
    const qint64 stale = f.controller->warmPool().processId();
    ASSERT_GT(stale, 0);

    QDir().mkpath(root + QStringLiteral("/bin"));
    const QString wrapper = root + QStringLiteral("/bin/node");
    test::writeFile(wrapper, "#!/bin/sh\nexec /usr/bin/node \"$@\"\n");
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(f.turn(QStringLiteral("say hello")), QStringLiteral("Hello from the stand-in"));
    EXPECT_FALSE(f.hasStage("preloaded_runtime_claimed"));
    EXPECT_EQ(f.recorded(QStringLiteral("request.jsonl")).size(), 1);
    EXPECT_TRUE(test::spinUntil([&] { return !proctree::isRunning(stale); }, 2000));
}

TEST(RuntimeSessionWarmTest, QuickPrewarmsStartOneProcessAndDeadOnesAreNotHandedOut) {
    StandinFixture f(true);
    auto first = f.controller->prewarm();
    // Called before the first is awaited, so that the two prewarms overlap.
    auto second = f.controller->prewarm();
    test::await(std::move(first));
    test::await(std::move(second));
    ASSERT_TRUE(test::spinUntil([&] { return warmPids(f).size() == 1; }, 3000));
    // Leaves time for a surplus process to record its start; one file alone could just mean the
    // second is late.
    QThread::msleep(200);
    EXPECT_EQ(warmPids(f).size(), 1);

    ::kill(static_cast<pid_t>(f.controller->warmPool().processId()), SIGKILL);
    ASSERT_TRUE(test::spinUntil([&] { return !f.controller->warmPool().hasProcess(); }));
    EXPECT_EQ(f.turn(QStringLiteral("say hello")), QStringLiteral("Hello from the stand-in"));
    EXPECT_FALSE(f.hasStage("preloaded_runtime_claimed"));
}

// This test's own children that are still running, from /proc.
QSet<qint64> runningChildren() {
    QSet<qint64> found;
    for (qint64 pid : proctree::childrenOf(::getpid()))
        if (proctree::isRunning(pid)) found.insert(pid);
    return found;
}

TEST(RuntimeSessionWarmTest, DisposeDuringAStartKillsTheLateProcess) {
    StandinFixture f(true);
    // Children that already ran are subtracted, so only the process started here is followed.
    const QSet<qint64> before = runningChildren();
    auto starting = f.controller->prewarm();
    EXPECT_TRUE(f.controller->warmPool().isPreparing());
    // Forked already, not yet handed to the pool.
    const QSet<qint64> started = runningChildren() - before;
    ASSERT_EQ(started.size(), 1);
    f.controller->dispose();
    test::await(std::move(starting));
    EXPECT_FALSE(f.controller->warmPool().hasProcess());
    EXPECT_TRUE(test::spinUntil([&] { return (runningChildren() & started).isEmpty(); }, 2000));
}

}  // namespace
}  // namespace kelto
