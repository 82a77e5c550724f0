// How a run stops: the kill reaches processes started after the stop began.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/runtime/process_tree.h"
#include "app/runtime/tests/runtime_session_support.h"

namespace kelto {
namespace {

QList<qint64> recordedPids(const QTemporaryDir& records, const QString& name) {
    QList<qint64> pids;
    for (const QByteArray& line : test::readFile(records.filePath(name)).split('\n')) {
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
    ASSERT_EQ(late.size(), 1);
    QList<qint64> all = late + recordedPids(f.records, QStringLiteral("descendants.jsonl"));
    auto anyAlive = [&] {
        for (qint64 pid : all)
            if (proctree::isRunning(pid)) return true;
        return false;
    };
    // Signals are delivered asynchronously; a moment is enough, the sleep
    // itself would run for 30 s.
    EXPECT_TRUE(test::spinUntil([&] { return !anyAlive(); }, 300));
    for (qint64 pid : all) EXPECT_FALSE(proctree::isRunning(pid)) << pid;
}

}  // namespace
}  // namespace kelto
