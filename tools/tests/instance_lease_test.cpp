/*
 * Checks that one folder can be leased by one holder at a time, and how the coordinator words the
 * failures for the user. A lease keeps startup.lock locked while the object lives, so tests
 * control it by scope and probe it from forked children as well as from this process. The
 * coordinator adds a check for older running copies and reports either a ready result or a
 * blocking text. Its tests rely on acquire() being repeatable on the same object.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/kelto_instance_coordinator.h"

using namespace kelto;

namespace {

using Kind = KeltoInstanceLeaseError::Kind;

// The lease is a temporary that dies at the end of the statement, so a successful call leaves the
// folder free again. Exceptions of other types pass through to the test.
std::optional<Kind> failureOf(const QString& dir) {
    try {
        KeltoInstanceLease::acquire(dir);
        return std::nullopt;
    } catch (const KeltoInstanceLeaseError& e) {
        return e.kind();
    }
}

// Reads Linux's /proc. Callers compare two counts, so descriptors that were open beforehand cancel
// out.
int openDescriptors() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Acquires the lease in a child process: 0 = taken, 1 = busy, 2 = other.
int acquireInChild(const QString& dir) {
    // Besides the codes above, 3 stands for an exception of another type and -1 for a child that
    // did not exit by itself. The child ends with _exit so that it does not run the parent's
    // destructors, such as the one deleting the temporary folder.
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            KeltoInstanceLease::acquire(dir);
            ::_exit(0);
        } catch (const KeltoInstanceLeaseError& e) {
            ::_exit(e.kind() == Kind::Busy ? 1 : 2);
        } catch (...) {
            ::_exit(3);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(InstanceLease, ExcludesOtherProcessesUntilDestroyed) {
    QTemporaryDir tmp;
    // Several levels are missing, so acquire() must create the parents too.
    const QString dir = tmp.path() + "/a/b/ai.zemtrel.wendrix";
    {
        auto lease = KeltoInstanceLease::acquire(dir);
        // The child inherits the parent's descriptors across fork, yet its own acquire() must
        // still be refused.
        EXPECT_EQ(acquireInChild(dir), 1);
        // Another open description in this process is kept out as well.
        EXPECT_EQ(failureOf(dir), Kind::Busy);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(QFile::encodeName(dir + "/startup.lock").constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Leaving the block destroyed the lease and freed the lock. The file itself stays, as the next
    // check shows.
    EXPECT_EQ(acquireInChild(dir), 0);
    EXPECT_TRUE(QFile::exists(dir + "/startup.lock"));
}

TEST(InstanceLease, UntrustedFolderOrFileIsUnavailableAndLeavesNothingOpen) {
    // prepare receives a path that does not exist yet and builds the situation there; an expected
    // value of nullopt means the lease is granted.
    struct Case {
        const char* name;
        std::function<void(const QString& dir)> prepare;
        std::optional<Kind> expected;
    };
    const auto path = [](const QString& p) { return QFile::encodeName(p); };
    const Case cases[] = {
        {"existing 0755 folder is fine",
         [&](const QString& d) {
             QDir().mkpath(d);
             ::chmod(path(d), 0755);
         },
         std::nullopt},
        {"group-writable folder",
         [&](const QString& d) {
             QDir().mkpath(d);
             ::chmod(path(d), 0770);
         },
         Kind::Unavailable},
        {"folder through a symbolic link",
         [&](const QString& d) {
             // The real folder gets mode 0700, so the link in its path is what causes the refusal.
             QDir().mkpath(d + ".real");
             ::chmod(path(d + ".real"), 0700);
             QFile::link(d + ".real", d);
         },
         Kind::Unavailable},
        {"lock file 0644",
         [&](const QString& d) {
             QDir().mkpath(d);
             QFile f(d + "/startup.lock");
             f.open(QIODevice::WriteOnly);
             f.close();
             ::chmod(path(d + "/startup.lock"), 0644);
         },
         Kind::Unavailable},
        {"lock file is a symbolic link",
         [&](const QString& d) {
             QDir().mkpath(d);
             // The target has the right mode, 0600, leaving the symbolic link as the reason for
             // the refusal.
             QFile f(d + "/target");
             f.open(QIODevice::WriteOnly);
             f.close();
             ::chmod(path(d + "/target"), 0600);
             QFile::link(d + "/target", d + "/startup.lock");
         },
         Kind::Unavailable},
        {"lock file with two links",
         [&](const QString& d) {
             // Here the mode is right and the file is a regular one, but a second name leads to
             // it, which is enough to refuse it.
             QDir().mkpath(d);
             QFile f(d + "/startup.lock");
             f.open(QIODevice::WriteOnly);
             f.close();
             ::chmod(path(d + "/startup.lock"), 0600);
             ::link(path(d + "/startup.lock"), path(d + "/other"));
         },
         Kind::Unavailable},
        {"lock file is a folder", [&](const QString& d) { QDir().mkpath(d + "/startup.lock"); }, Kind::Unavailable},
    };
    for (const auto& c : cases) {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/lock";
        c.prepare(dir);
        // Taken after prepare, so the count covers just what acquire() opens. It must return to
        // this value on refusal and also after the granted lease has been dropped.
        const int before = openDescriptors();
        EXPECT_EQ(failureOf(dir), c.expected) << c.name;
        EXPECT_EQ(openDescriptors(), before) << c.name;
        // Refused files are neither repaired nor removed.
        if (c.expected) {
            // A second identical answer shows that the first attempt did not change the refused
            // state.
            EXPECT_EQ(failureOf(dir), c.expected) << c.name;
        }
    }
}

TEST(InstanceLease, FolderThatCannotBeCreatedIsAFileSystemError) {
    QTemporaryDir tmp;
    QFile f(tmp.path() + "/plain");
    f.open(QIODevice::WriteOnly);
    f.close();
    // A plain file stands where a parent folder is needed. The failure is a FileSystemError, which
    // failureOf would not catch, so the exception is checked directly.
    EXPECT_THROW(KeltoInstanceLease::acquire(tmp.path() + "/plain/sub"), FileSystemError);
}

TEST(InstanceCoordinator, AnswersForEachFailure) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/lock";
    // A coordinator without a folder still answers with a text and does not throw.
    KeltoInstanceCoordinator none(std::nullopt, {});
    EXPECT_EQ(none.acquire().blocked, KeltoInstanceCoordinator::kUnavailableText);

    QFile f(tmp.path() + "/plain");
    f.open(QIODevice::WriteOnly);
    f.close();
    // The same path throws FileSystemError from the lease itself; the coordinator turns it into
    // the unavailable text.
    KeltoInstanceCoordinator uncreatable(tmp.path() + "/plain/sub", {});
    EXPECT_EQ(uncreatable.acquire().blocked, KeltoInstanceCoordinator::kUnavailableText);

    auto held = KeltoInstanceLease::acquire(dir);
    KeltoInstanceCoordinator busy(dir, {});
    EXPECT_EQ(busy.acquire().blocked,
              QStringLiteral(
                  "另一个 Kelto 实例正在使用本地数据。请先保存并退出那个实例，再点击重试。本次尚未加载账号或任务。"));
    EXPECT_FALSE(busy.holdsLease());
}

TEST(InstanceCoordinator, OlderCopiesBlockWithFiveNamesAndHoldNoLock) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/lock";
    // Seven entries are flagged false and "New" is flagged true. The text expected below skips
    // "New", lists A to E in order and drops F and G.
    std::vector<KeltoInstancePeer> peers = {{"A", false}, {"New", true}, {"B", false}, {"C", false},
                                            {"D", false}, {"E", false},  {"F", false}, {"G", false}};
    int calls = 0;
    // Captures by reference, so replacing peers later changes what the next acquire() sees.
    KeltoInstanceCoordinator coordinator(dir, [&] {
        ++calls;
        return peers;
    });
    const auto first = coordinator.acquire();
    EXPECT_EQ(first.blocked,
              QStringLiteral("请先保存并退出正在运行的旧版 Kelto，再点击重试。\n\n正在运行：A、B、C、D、E"));
    EXPECT_FALSE(coordinator.holdsLease());
    // Being blocked by older copies must leave the lock free, or the blocked instance would shut
    // out others.
    EXPECT_EQ(acquireInChild(dir), 0);

    // A retry repeats the whole check; once ready, peers are not asked again.
    peers = {{"New", true}};
    // With just the entry flagged true left, nothing blocks, and the same coordinator becomes
    // ready.
    EXPECT_TRUE(coordinator.acquire().ready());
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(coordinator.acquire().ready());
    EXPECT_EQ(calls, 2);
    // Once ready, the coordinator keeps the lease, so the child now finds the folder busy.
    EXPECT_EQ(acquireInChild(dir), 1);
}
