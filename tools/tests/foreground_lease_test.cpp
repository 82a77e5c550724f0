/*
 * Drives the foreground lease through its exceptions and states, then through the JSON protocol on
 * top of it. The state under test lives on disk in a lease folder: a lock file and a marker,
 * input-state.json, that acquire() writes and complete() removes. A lease destroyed without
 * complete() leaves its marker, which later reads as Interrupted until a confirmed recover()
 * clears it. The tests use temporary folders, and the order of calls inside a test matters because
 * later steps build on the files left by earlier ones.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/testing/test_support.h"
#include "tools/kelto_foreground_lease.h"
#include "tools/kelto_foreground_protocol.h"

using namespace kelto;

namespace {

using Kind = KeltoForegroundLeaseError::Kind;
using State = KeltoForegroundLease::State;

// Returns the error's kind, or nullopt when fn finishes without throwing. Exceptions of other
// types are not caught here and fail the calling test. A lease acquired and dropped inside fn is
// already destroyed when the result is compared.
template <typename F>
std::optional<Kind> failureOf(F&& fn) {
    try {
        fn();
        return std::nullopt;
    } catch (const KeltoForegroundLeaseError& e) {
        return e.kind();
    }
}

QString markerOf(const QString& dir) { return dir + "/input-state.json"; }

}  // namespace

TEST(ForegroundLease, InspectCreatesAPrivateFolderAndAnswersIdle) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/a/foreground-control";
    // The parent "a" does not exist either, so inspecting has to create the whole path.
    EXPECT_EQ(KeltoForegroundLease::inspect(dir), State::Idle);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    // The mask strips the file type bits, leaving just the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFile::exists(dir + "/startup.lock"));
}

TEST(ForegroundLease, CompleteRemovesOnlyItsOwnMarkerOnce) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/lease";
    {
        auto lease = KeltoForegroundLease::acquire(dir);
        lease.complete();
        EXPECT_FALSE(QFile::exists(markerOf(dir)));
        // The marker went with the first call, so a second complete() on the same live lease has
        // nothing of its own to remove and throws.
        EXPECT_EQ(failureOf([&] { lease.complete(); }), Kind::Unavailable);
    }
    EXPECT_EQ(KeltoForegroundLease::inspect(dir), State::Idle);

    auto lease = KeltoForegroundLease::acquire(dir);
    // Copies the live marker and swaps in another identifier of the same length, so the text
    // differs in nothing but whose marker it is. It must be read before the removal below.
    const QByteArray other =
        test::readFile(markerOf(dir)).replace(lease.identifier().toUtf8(), "6F1C2A3B-0D4E-4F50-8A61-B72C83D94E05");
    QFile::remove(markerOf(dir));
    test::writeFile(markerOf(dir), other);
    ::chmod(QFile::encodeName(markerOf(dir)).constData(), 0600);
    // The refusal must come before any deletion: the next check finds the foreign marker still
    // there.
    EXPECT_EQ(failureOf([&] { lease.complete(); }), Kind::Unavailable);
    EXPECT_TRUE(QFile::exists(markerOf(dir)));
}

TEST(ForegroundLease, RecoverAsksForConfirmationAndTheDriverOnlyWhenNeeded) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/lease";
    // Counts how often recover() consults the driver check; the false it returns means that no
    // driver is running.
    int asked = 0;
    const auto stopped = [&] {
        ++asked;
        return false;
    };
    // Confirmation is checked before anything touches the disk, hence no folder afterwards.
    EXPECT_EQ(failureOf([&] { KeltoForegroundLease::recover(dir, false, stopped); }), Kind::ConfirmationRequired);
    EXPECT_FALSE(QFileInfo::exists(dir));
    // With no marker there is nothing to recover, so the call succeeds without asking about the
    // driver.
    EXPECT_EQ(failureOf([&] { KeltoForegroundLease::recover(dir, true, stopped); }), std::nullopt);
    EXPECT_EQ(asked, 0);

    { auto abandoned = KeltoForegroundLease::acquire(dir); }
    // The lease above went out of scope without complete(), so its marker stayed behind. Acquiring
    // does not clear that state by itself; it throws Interrupted.
    EXPECT_EQ(KeltoForegroundLease::inspect(dir), State::Interrupted);
    EXPECT_EQ(failureOf([&] { KeltoForegroundLease::acquire(dir); }), Kind::Interrupted);
    EXPECT_EQ(failureOf([&] { KeltoForegroundLease::recover(dir, true, [] { return true; }); }), Kind::DriverRunning);
    // A failing driver check passes through as it is.
    EXPECT_THROW(KeltoForegroundLease::recover(dir, true, []() -> bool { throw StateError("no process list"); }),
                 StateError);
    // Neither the running driver nor the failed check may cost the marker, or an interrupted
    // session would look idle.
    EXPECT_EQ(KeltoForegroundLease::inspect(dir), State::Interrupted);
    KeltoForegroundLease::recover(dir, true, stopped);
    // One call in total: the refused attempts above used callbacks of their own, and the first two
    // recoveries never reached the check.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(KeltoForegroundLease::inspect(dir), State::Idle);
}

TEST(ForegroundLease, AMarkerThatCouldNotBeWrittenIsNotLeftBehind) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/lease";
    // Creates the folder and lock file in the parent, so that the child's size limit hits the
    // marker and not the set-up.
    ASSERT_EQ(KeltoForegroundLease::inspect(dir), State::Idle);
    // A child whose files may not grow past 10 bytes fails halfway through the marker.
    const pid_t pid = ::fork();
    // The child leaves through _exit, which skips destructors; a normal return would run the
    // test's clean-up and delete the parent's temporary folder.
    if (pid == 0) {
        // By default SIGXFSZ kills the process. Ignored, it lets the write past the limit fail
        // with an error that acquire() can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            10, 10
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto kind = failureOf([&] { KeltoForegroundLease::acquire(dir); });
        ::_exit(kind == Kind::Unavailable ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Tells a child that ended by itself from one killed by a signal, whose exit status would mean
    // nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(QFile::exists(markerOf(dir)));
    // A half-written marker left on disk would be in the way here and make the acquire below fail.
    EXPECT_EQ(KeltoForegroundLease::inspect(dir), State::Idle);
    auto lease = KeltoForegroundLease::acquire(dir);
    // 36 characters is a UUID with hyphens and without braces.
    EXPECT_EQ(lease.identifier().size(), 36);
}

TEST(ForegroundProtocol, MaintenanceAnswersOnlyInspectionAndRecovery) {
    test::TempHome home;
    QTemporaryDir tmp;
    QString dir = tmp.path() + "/lease";
    // Handed over as a callable, so the folder is looked up when a request needs it; the malformed
    // requests below leave it uncreated.
    const auto folder = [&] { return dir; };
    const auto stopped = [] { return false; };
    const auto answer = [&](const QByteArray& request) {
        return KeltoForegroundProtocol::maintenance(request, folder, stopped);
    };
    const Json invalid{{"version", 1}, {"ok", false}, {"error", "desktop_foreground_invalid_request"}};
    EXPECT_EQ(answer(R"({"operation":"acquire"})"), invalid);
    EXPECT_EQ(answer(R"({"operation":"status"})"), invalid);
    // Leaving "confirmed" out makes the request invalid, while a value other than true, such as 1
    // further down, is answered with confirmation_required.
    EXPECT_EQ(answer(R"({"operation":"recover"})"), invalid);
    EXPECT_EQ(answer("not json"), invalid);
    // Trailing spaces keep the JSON valid, so the 1025 bytes alone cause the refusal; the same
    // request without padding succeeds below.
    EXPECT_EQ(answer(QByteArray(R"({"operation":"inspect"})").leftJustified(1025, ' ')), invalid);
    EXPECT_FALSE(QFileInfo::exists(dir));

    EXPECT_EQ(answer(R"({"operation":"inspect"})"), (Json{{"version", 1}, {"ok", true}, {"state", "idle"}}));
    EXPECT_EQ(answer(R"({"operation":"recover","confirmed":1})"),
              (Json{{"version", 1}, {"ok", false}, {"error", "desktop_foreground_confirmation_required"}}));
    {
        auto held = KeltoForegroundLease::acquire(dir);
        EXPECT_EQ(answer(R"({"operation":"inspect"})"), (Json{{"version", 1}, {"ok", true}, {"state", "busy"}}));
        EXPECT_EQ(answer(R"({"operation":"recover","confirmed":true})"),
                  (Json{{"version", 1}, {"ok", false}, {"error", "desktop_foreground_busy"}}));
    }
    // The lease held above ended without complete(), so there is a marker to clear and the answer
    // is "recovered".
    EXPECT_EQ(answer(R"({"operation":"recover","confirmed":true})"),
              (Json{{"version", 1}, {"ok", true}, {"state", "recovered"}}));
    // The driver check throws if it is called, so the idle answer shows that inspecting does not
    // consult it.
    EXPECT_EQ(KeltoForegroundProtocol::maintenance(R"({"operation":"inspect"})",
                                                   []() -> QString { return KeltoForegroundLease::defaultDirectory(); },
                                                   []() -> bool { throw StateError("unreachable"); }),
              (Json{{"version", 1}, {"ok", true}, {"state", "idle"}}));
    // An exception from the folder callback becomes an "unavailable" answer and does not reach the
    // caller.
    EXPECT_EQ(KeltoForegroundProtocol::maintenance(R"({"operation":"recover","confirmed":true})",
                                                   []() -> QString { throw StateError("no folder"); }, stopped),
              (Json{{"version", 1}, {"ok", false}, {"error", "desktop_foreground_unavailable"}}));
}

TEST(ForegroundProtocol, ReceiveLineStopsAtALineFeedOrPast512Bytes) {
    // Writes everything first and closes the write end, so a reader that finds no line feed meets
    // the end of input and does not block. The few hundred bytes fit in the pipe's buffer without
    // a reader.
    const auto feed = [](const QByteArray& bytes) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        EXPECT_EQ(::write(fds[1], bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fds[1]);
        auto line = KeltoForegroundProtocol::receiveLine(fds[0]);
        ::close(fds[0]);
        return line;
    };
    // The line feed is dropped, but a carriage return before it is kept as data.
    EXPECT_EQ(feed("abc\r\nrest"), QByteArray("abc\r"));
    EXPECT_EQ(feed(QByteArray(512, 'x') + "\n"), QByteArray(512, 'x'));
    EXPECT_EQ(feed(QByteArray(513, 'x') + "\n"), std::nullopt);
    // Input that ends before a line feed counts as no line, whereas a lone line feed is a valid
    // empty line.
    EXPECT_EQ(feed("no line feed"), std::nullopt);
    EXPECT_EQ(feed("\n"), QByteArray(""));
}
