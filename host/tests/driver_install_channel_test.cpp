// "kelto/driver_install" over an installer on a throwaway root, with the
// release server and the signed bundles of the outside driver's stand-ins.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "engine/serial_queue.h"
#include "host/kelto_driver_install_channel.h"
#include "host/kelto_platform_host.h"
#include "host/tests/channel_test_support.h"
#include "tools/kelto_driver_install.h"
#include "tools/tests/driver_test_support.h"

using namespace kelto;
using namespace kelto::test;

namespace {

// The folder name inside the archive and, with ".tar.gz" added, the name of the asset the release
// server offers. unpack() extracts kTop/CuaDriver.app, so the name has to match the folder that
// the archive really holds.
const QString kTop = QStringLiteral("cua-driver-rs-0.26.1-darwin-universal");
const QString kChannel = QStringLiteral("kelto/driver_install");
// One message serves the installer's refusals and its system failures, so only the code tells them
// apart. Requests of the wrong shape carry a different message.
const QString kMessage = QStringLiteral("驱动安装未完成。");

// Each test gets its own root, installer, queue and messenger. A call goes through m_messenger to
// the channel handler, which runs the accepted ones on m_queue against m_installer; only the
// release server is shared by the whole suite.
class DriverChannel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new ReleaseServer(outsideDriver(kTop + ".tar.gz")); }
    static void TearDownTestSuite() { delete s_server; }

    void SetUp() override {
        ASSERT_TRUE(s_server->started());
        // A proxy set in the caller's environment could draw the download away from the local
        // release server.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            m_env.unset(name);
        }
        // The server outlives a test, so a script left by an earlier one, such as the stall at
        // 1000 bytes, has to be cleared here.
        s_server->script(Json::object());
        // Symbolic links in the temporary path are resolved first, because the tests compare the
        // installer's paths with m_root as plain strings. The Applications folder itself is not
        // created here, and one test relies on its absence.
        m_root = QDir(m_dir.path()).canonicalPath() + "/Applications";
        KeltoDriverInstall::Seams seams;
        // The download's time-outs run on its own thread's clock: the queue
        // that makes it runs no event loop.
        seams.download = s_server->configuration(nullptr);
        seams.publisherKey = publisherKey();
        // Reports 2^40 bytes (1 TiB) free for any path, so the outcome does not depend on the disk
        // of the test machine.
        seams.freeBytes = [](const QString&) { return std::optional<quint64>(1ull << 40); };
        // The process check reads m_processListUnreadable at each call, so a test can make it fail
        // after the installer has been built.
        m_installer = std::make_unique<KeltoDriverInstall>(
            m_root,
            [this](const QString& application) {
                if (m_processListUnreadable) throw FileSystemError("Cannot read", "/proc", "Permission denied", 13);
                return KeltoDriverInstall::isRunning(application);
            },
            seams);
        // The MethodChannel is a temporary and is gone after this statement; the handler it sets
        // stays with m_messenger, where call() reaches it.
        MethodChannel(kChannel, &m_messenger, ChannelSide::Host)
            .setMethodCallHandler(KeltoDriverInstallChannel::channelHandler(
                [this]() -> KeltoDriverInstall& {
                    // Counts how often the handler fetches the installer. A count of zero
                    // therefore proves that a request was refused before any operation began.
                    ++m_operations;
                    return *m_installer;
                },
                &m_queue));
    }

    ChannelAnswer call(const QString& method, const Json& arguments = Json::object()) {
        return callChannel(m_messenger, kChannel, method, arguments);
    }
    // Gives an empty string both for a refused call and for an answer without the key, so a caller
    // that needs the value has to check it for emptiness.
    QString text(const ChannelAnswer& answer, const char* key) {
        return answer.value ? jsonToQString(answer.value->value(key, std::string())) : QString();
    }
    // Polls the download until its phase is final.
    Json downloaded(const QString& lease) {
        Json status;
        EXPECT_TRUE(spinUntil(
            [&] {
                status = call("downloadStatus", {{"lease", qStringToJson(lease)}}).value.value_or(Json());
                const std::string phase = status.value("phase", std::string());
                return phase == "complete" || phase == "failed" || phase == "cancelled";
            },
            60000));
        // After a time-out this is still the last status polled, which need not be final, so the
        // callers compare the phase themselves.
        return status;
    }
    // A begun installation whose download has its first 1000 bytes and stalls.
    Json stalledDownload() {
        // The script has to be in place before "download" is called, since it shapes the answer to
        // that request.
        s_server->script({{"stall", 1000}});
        const ChannelAnswer begun = call("begin", {{"confirmed", true}});
        // Kept so that a test can check, once the lease is finished, that the staging folder is
        // gone.
        m_staging = text(begun, "staging");
        Json lease{{"lease", qStringToJson(text(begun, "lease"))}};
        EXPECT_TRUE(call("download", lease).value);
        // Waiting for exactly 1000 bytes guarantees that the transfer is under way and stuck when
        // the test goes on. Without it a following call could come before the first bytes.
        EXPECT_TRUE(spinUntil(
            [&] { return call("downloadStatus", lease).value.value_or(Json()).value("received", 0) == 1000; }));
        return lease;
    }
    // Does the step that lies between a complete download and "publish": the channel fetches
    // driver.tar.gz into the staging folder, and the caller extracts the application beside it.
    // True only when tar exits with 0.
    bool unpack(const QString& staging) {
        return runChild("/usr/bin/tar", {"-xzf", staging + "/driver.tar.gz", "-C", staging, kTop + "/CuaDriver.app"},
                        60000)
                   .exitCode == 0;
    }

    static inline ReleaseServer* s_server = nullptr;
    ScopedEnv m_env;
    // Members are destroyed in reverse order: the messenger with its handler goes first, then the
    // queue, then the installer, and this folder after them. Moving m_installer below m_queue
    // would let queued work outlive the installer it uses.
    QTemporaryDir m_dir;
    QString m_root;
    QString m_staging;
    bool m_processListUnreadable = false;
    int m_operations = 0;
    std::unique_ptr<KeltoDriverInstall> m_installer;
    SerialQueue m_queue{QStringLiteral("test.driver-install")};
    Messenger m_messenger;
};

}  // namespace

// Follows one lease through begin, download, unpack, publish and finish, then repeats calls that
// the finished state no longer allows. Each step depends on the one before it.
TEST_F(DriverChannel, AWholeInstallationStepByStep) {
    EXPECT_EQ(call("inspect").value, (Json{{"state", "missing"},
                                           {"installedVersion", ""},
                                           {"backupVersion", ""},
                                           {"running", false},
                                           {"busy", false}}));
    const ChannelAnswer begun = call("begin", {{"confirmed", true}});
    const QString lease = text(begun, "lease");
    ASSERT_FALSE(lease.isEmpty()) << describe(begun);
    // The staging folder lies inside the root and carries the lease in its name: lease "ab" would
    // give ".kelto-cua-install-ab".
    EXPECT_EQ(text(begun, "staging"), m_root + "/.kelto-cua-install-" + lease);
    const Json leaseArguments{{"lease", qStringToJson(lease)}};
    // Before a download there is nothing to poll.
    EXPECT_EQ(call("downloadStatus", leaseArguments).code, "driver_install_lease_invalid");

    const ChannelAnswer started = call("download", leaseArguments);
    // Has to stop the test on failure, because the next line dereferences the value.
    ASSERT_TRUE(started.value) << describe(started);
    // The 64-bit default makes value() return a qint64, so the size is compared at full width.
    EXPECT_EQ(started.value->value("total", qint64(0)), s_server->configuration(nullptr).bytes);
    EXPECT_EQ(downloaded(lease).value("phase", std::string()), "complete");
    ASSERT_TRUE(unpack(text(begun, "staging")));
    EXPECT_EQ(call("publish", leaseArguments).value, Json(qStringToJson(m_root + "/CuaDriver.app")));
    EXPECT_EQ(call("finish", leaseArguments).value, Json(true));
    // Finishing removes the staging folder, while the published application stays and makes the
    // next inspect answer "current".
    EXPECT_FALSE(QFileInfo::exists(text(begun, "staging")));
    EXPECT_EQ(call("inspect").value->value("state", std::string()), "current");

    // The installer's refusals keep their codes, with the one message.
    for (const auto& [method, arguments, code] :
         {std::tuple{"begin", Json{{"confirmed", true}}, "driver_install_already_present"},
          std::tuple{"beginUpgrade", Json{{"confirmed", true}}, "driver_upgrade_unavailable"},
          std::tuple{"finish", leaseArguments, "driver_install_lease_invalid"},
          std::tuple{"restoreBackup", Json{{"confirmed", true}, {"version", "0.2.0"}},
                     "driver_upgrade_recovery_required"},
          std::tuple{"discardIncomplete", Json{{"confirmed", true}}, "driver_upgrade_recovery_required"}}) {
        // The lease was spent by the first "finish", so a second one is refused as invalid instead
        // of answering true again.
        const ChannelAnswer answer = call(method, arguments);
        EXPECT_EQ(answer.code, QString(code)) << method;
        EXPECT_EQ(answer.message, kMessage) << method;
    }
    // A system failure under an operation is the native failure.
    m_processListUnreadable = true;
    // The process check now throws FileSystemError inside the operation; the caller receives it as
    // an ordinary error answer.
    const ChannelAnswer native = call("inspect");
    EXPECT_EQ(native.code, "driver_install_native_failed");
    EXPECT_EQ(native.message, kMessage);
}

TEST_F(DriverChannel, ArgumentsOfTheWrongShapeNeverReachTheInstaller) {
    const Json lease{{"lease", "L"}};
    // Covers missing, extra and wrongly typed arguments. Confirmation has to be the boolean true,
    // so 1 and "true" fail like false does; inspect takes an empty object but neither null nor an
    // array. An unknown method, or a known one in the wrong case, gets the same code.
    const std::pair<const char*, Json> calls[] = {
        {"inspect", nullptr},
        {"inspect", Json{{"x", 1}}},
        {"inspect", Json::array()},
        {"begin", Json::object()},
        {"begin", Json{{"confirmed", true}, {"extra", 1}}},
        {"begin", Json{{"confirmed", false}}},
        {"begin", Json{{"confirmed", 1}}},
        {"begin", Json{{"confirmed", "true"}}},
        {"beginUpgrade", nullptr},
        {"discardIncomplete", Json{{"confirmed", 1}}},
        {"restoreBackup", Json{{"confirmed", true}}},
        {"restoreBackup", Json{{"confirmed", true}, {"version", 2}}},
        {"restoreBackup", Json{{"confirmed", false}, {"version", "0.2.0"}}},
        {"download", Json{{"lease", 1}}},
        {"downloadStatus", Json{{"lease", "L"}, {"cancel", true}}},
        {"publish", Json::object()},
        {"finish", Json("L")},
        {"uninstall", Json::object()},
        {"Inspect", Json::object()},
    };
    for (const auto& [method, arguments] : calls) {
        // Starts as true so that the check below passes only if the helper has set it to false.
        bool queued = true;
        // The queue is held during the call, so an answer that needed the queue would show up as
        // queued.
        const ChannelAnswer answer = callWhileQueueHeld(m_messenger, m_queue, kChannel, method, arguments, &queued);
        EXPECT_EQ(answer.code, "driver_install_request_invalid") << method << " " << arguments.dump();
        EXPECT_EQ(answer.message, "无效的安装请求。");
        EXPECT_FALSE(queued) << method << " " << arguments.dump();
    }
    EXPECT_EQ(m_operations, 0);
    // No refused request left a trace on disk: not even the root folder was created.
    EXPECT_FALSE(QFileInfo::exists(m_root));
    // The right shapes do reach it.
    EXPECT_EQ(call("cancelDownload", lease).code, "driver_install_lease_invalid");
    // The unknown lease "L" has the right shape, so this refusal comes from the installer and the
    // count goes from 0 to 1.
    EXPECT_EQ(m_operations, 1);
}

// The first "finish" is refused as busy but also cancels the transfer: the phase becomes
// "cancelled" although cancelDownload is never called. The second "finish" then succeeds and
// removes the staging folder.
TEST_F(DriverChannel, FinishDuringADownloadIsBusyThenDone) {
    const Json lease = stalledDownload();
    EXPECT_EQ(call("publish", lease).code, "driver_install_busy");
    const ChannelAnswer finishing = call("finish", lease);
    EXPECT_EQ(finishing.code, "driver_install_busy");
    EXPECT_EQ(finishing.message, kMessage);
    EXPECT_EQ(downloaded(jsonToQString(lease.value("lease", ""))).value("phase", std::string()), "cancelled");
    EXPECT_EQ(call("finish", lease).value, Json(true));
    EXPECT_FALSE(QFileInfo::exists(m_staging));
}

TEST_F(DriverChannel, CancellingARunningDownloadAnswersTheSnapshotAfterTheRequest) {
    const Json lease = stalledDownload();
    const Json cancelled = call("cancelDownload", lease).value.value_or(Json());
    // The transfer ends on a thread of its own, which may already have
    // finished by the time the snapshot is taken.
    const std::string phase = cancelled.value("phase", std::string());
    EXPECT_TRUE(phase == "cancelling" || phase == "cancelled") << phase;
    // The error is set as soon as cancelling is asked for, so it holds in both phases allowed
    // above.
    EXPECT_EQ(cancelled.value("error", std::string()), "driver_download_cancelled");
    EXPECT_EQ(downloaded(jsonToQString(lease.value("lease", ""))).value("phase", std::string()), "cancelled");
}

// The host's own installer: the root setting, a fresh account, and no
// release values in this build.
TEST(DriverChannelDefaults, AFreshAccountIsMissingAndBeginIsUnsupported) {
    // Comes before the host so that the default root resolves inside this home, and so that the
    // home is removed after the host is gone.
    TempHome home;
    ScopedEnv env;
    // Any of these set in the caller's environment could change the root or supply release values,
    // and the defaults would go untested.
    for (const char* name : {"KELTO_DRIVER_ROOT", "KELTO_DRIVER_SOURCE", "KELTO_DRIVER_ASSET_HOST",
                             "KELTO_DRIVER_DIGEST", "KELTO_DRIVER_PUBLISHER_KEY"}) {
        env.unset(name);
    }
    Messenger messenger;
    KeltoPlatformHost host(&messenger, nullptr, nullptr);
    EXPECT_EQ(callChannel(messenger, kChannel, "inspect", Json::object()).value.value_or(Json()).value("state", ""),
              "missing");
    // The default root exists by now, although no driver is in it.
    EXPECT_TRUE(QFileInfo(home.path() + "/.local/share/ai.zemtrel.wendrix/Applications").isDir());
    // The request has the right shape, so the refusal is about the absent release values and not
    // the arguments.
    const ChannelAnswer begun = callChannel(messenger, kChannel, "begin", {{"confirmed", true}});
    EXPECT_EQ(begun.code, "driver_install_platform_unsupported");
    EXPECT_EQ(begun.message, kMessage);
    EXPECT_EQ(KeltoPlatformHost::driverInstallQueue().label(), KELTO_MAKER_PREFIX ".wendrix.driver-install");
    EXPECT_EQ(KeltoPlatformHost::foregroundQueue().label(), KELTO_MAKER_PREFIX ".kelto.foreground-maintenance");
}
