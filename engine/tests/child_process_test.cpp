#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <pthread.h>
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

// What the spawned shell reports of itself: its pid and session, where its
// standard streams go, then its environment a variable a line. (Its signals
// are read from a copy of cp's own status: the shell clears its mask.)
constexpr const char* kReportSelf = R"sh(out="$1"
read -r stat < /proc/$$/stat
set -- $stat
fds="$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)"
{
  echo "pid $1"
  echo "sid $6"
  echo "fds $fds"
  tr '\0' '\n' < /proc/$$/environ
} > "$out.part"
mv "$out.part" "$out")sh";

TEST(ChildProcessTest, ASpawnedProgramRunsDetachedWithOnlyWhatItIsGivenAndIsReaped) {
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), dir.path());
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("KELTO_MARK"), QStringLiteral("值 1"));
    // None of ours reaches it: our standard input, a blocked signal, an
    // ignored one.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const int inputBefore = ::dup(STDIN_FILENO);
    ::dup2(input[0], STDIN_FILENO);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    const auto pipeBefore = std::signal(SIGPIPE, SIG_IGN);
    const bool started = childprocess::spawnDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QString::fromLatin1(kReportSelf), QStringLiteral("sh"), report}, environment);
    const QString status = dir.filePath(QStringLiteral("status"));
    const bool copied =
        childprocess::spawnDetached(QStringLiteral("/bin/cp"), {QStringLiteral("/proc/self/status"), status}, {});
    std::signal(SIGPIPE, pipeBefore);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::dup2(inputBefore, STDIN_FILENO);
    for (int fd : {inputBefore, input[0], input[1]}) ::close(fd);
    ASSERT_TRUE(started);
    ASSERT_TRUE(copied);
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(report); }, 5000));
    ASSERT_TRUE(test::spinUntil([&] { return test::readFile(status).contains("SigIgn:"); }, 5000));
    quint64 blockedThere = ~quint64{0}, ignoredThere = ~quint64{0};
    for (const QByteArray& line : test::readFile(status).split('\n')) {
        if (line.startsWith("SigBlk:")) blockedThere = line.mid(7).trimmed().toULongLong(nullptr, 16);
        if (line.startsWith("SigIgn:")) ignoredThere = line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    EXPECT_EQ(blockedThere, 0u);
    EXPECT_EQ(ignoredThere & (quint64{1} << (SIGPIPE - 1)), 0u);

    QStringList lines = QString::fromUtf8(test::readFile(report)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    const QString pid = lines.takeFirst().section(QLatin1Char(' '), 1);
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("sid ") + pid) << "a session of its own";
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("fds /dev/null /dev/null /dev/null"));
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("HOME=") + dir.path(), QStringLiteral("KELTO_MARK=值 1"),
                                  QStringLiteral("PATH=/usr/bin:/bin")}));
    // Nothing waits for it, yet it does not stay behind as a zombie.
    EXPECT_TRUE(test::spinUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/") + pid); }, 5000));
}

TEST(ChildProcessTest, ASpawnThatCannotStartSaysSo) {
    EXPECT_FALSE(childprocess::spawnDetached(QStringLiteral("/nonexistent/kelto-program"), {}, {}));
}

}  // namespace
}  // namespace kelto
