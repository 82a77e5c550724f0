#include <gtest/gtest.h>

#include <QPointer>
#include <QProcess>

#include <csignal>

#include <unistd.h>

#include "engine/child_process.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

int exitOf(const char* script) {
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(script)});
    EXPECT_TRUE(process.waitForFinished(5000));
    return childprocess::exitCodeOf(process);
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
