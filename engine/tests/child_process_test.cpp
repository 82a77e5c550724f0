#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

#include <csignal>

#include <unistd.h>

#include "engine/child_process.h"
#include "engine/line_reader.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

int exitOf(const char* script) {
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(script)});
    EXPECT_TRUE(process.waitForFinished(5000));
    return childprocess::exitCodeOf(process);
}

TEST(LineReaderTest, SplitsLinesAndStopsKeepingAtTheCap) {
    LineReader reader(8);
    reader.append("one\r\ntw");
    reader.append("o\n\nlast");
    ASSERT_TRUE(reader.hasLine());
    EXPECT_EQ(reader.take(), "one");
    EXPECT_EQ(reader.take(), "two");
    EXPECT_EQ(reader.take(), "");
    EXPECT_FALSE(reader.hasLine());
    reader.finish();
    EXPECT_EQ(reader.take(), "last");
    EXPECT_TRUE(reader.ended());

    LineReader capped(8);
    capped.append("12345678");
    EXPECT_FALSE(capped.tooLarge());
    capped.append("9");
    EXPECT_TRUE(capped.tooLarge());
    EXPECT_EQ(capped.bufferedBytes(), 0);  // what it held is gone
    for (int i = 0; i < 100; ++i) capped.append(QByteArray(1000, 'x'));
    capped.append("\nmore\n");
    EXPECT_EQ(capped.bufferedBytes(), 0);  // and nothing later is kept
    EXPECT_FALSE(capped.hasLine());
    // A complete line over the cap counts the same.
    LineReader whole(4);
    whole.append("12345\nok\n");
    EXPECT_TRUE(whole.tooLarge());
    EXPECT_EQ(whole.bufferedBytes(), 0);
}

TEST(ChildProcessTest, LinesArriveAsWrittenAndALongOneStopsTheReading) {
    struct Case {
        const char* script;
        QList<QByteArray> lines;
        bool tooLarge;
    };
    const Case cases[] = {
        {"printf 'one\\r\\ntwo\\n\\nlast'", {"one", "two", "", "last"}, false},
        {"printf 'ok\\n'; head -c 100 /dev/zero | tr '\\0' x; printf '\\nlater\\n'", {"ok"}, true},
        {"true", {}, false},
    };
    for (const Case& c : cases) {
        QProcess process;
        QList<QByteArray> lines;
        int tooLarge = 0;
        childprocess::readLines(
            process, 16, [&](const QByteArray& line) { lines.append(line); }, [&] { ++tooLarge; });
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(c.script)});
        ASSERT_TRUE(test::spinUntil([&] { return process.state() == QProcess::NotRunning; })) << c.script;
        QCoreApplication::processEvents();
        EXPECT_EQ(lines, c.lines) << c.script;
        EXPECT_EQ(tooLarge, c.tooLarge ? 1 : 0) << c.script;
    }
}

TEST(ChildProcessTest, ADeathBySignalIsTheNegativeSignal) {
    EXPECT_EQ(exitOf("exit 0"), 0);
    EXPECT_EQ(exitOf("exit 3"), 3);
    EXPECT_EQ(exitOf("kill -TERM $$"), -SIGTERM);
    EXPECT_EQ(exitOf("kill -KILL $$"), -SIGKILL);
}

TEST(ChildProcessTest, LeadsItsOwnGroupAndIsReapedAfterTheKill) {
    auto process = std::make_unique<QProcess>();
    childprocess::leadOwnGroup(*process);
    process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30 & wait")});
    ASSERT_TRUE(process->waitForStarted());
    const pid_t pid = static_cast<pid_t>(process->processId());
    EXPECT_EQ(::getpgid(pid), pid);
    EXPECT_NE(::getpgid(pid), ::getpgrp());

    QPointer<QProcess> watched(process.get());
    childprocess::killAndReapLater(std::move(process), childprocess::KillScope::Group);
    ASSERT_TRUE(test::spinUntil([&] { return watched.isNull(); }, 5000));
    // The group is gone too: the sleeping child got the kill as well.
    EXPECT_TRUE(test::spinUntil([&] { return ::kill(-pid, 0) != 0; }, 5000));
}

TEST(ChildProcessTest, AnEndedProcessIsDeletedOnTheNextTurn) {
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(process->waitForFinished(5000));
    QPointer<QProcess> watched(process.get());
    childprocess::killAndReapLater(std::move(process));
    EXPECT_FALSE(watched.isNull());
    EXPECT_TRUE(test::spinUntil([&] { return watched.isNull(); }, 1000));
}

}  // namespace
}  // namespace kelto
