#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryFile>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "app/accounts/startup_update_controller.h"
#include "engine/clock.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

constexpr qint64 kMinute = 60'000;

DesktopHotUpdateActiveBundle activeBundle(const QString& version) {
    return {QStringLiteral("bundle-") + version, version, QStringLiteral("/hot/") + version, {"runtime"}, std::nullopt};
}

// An update service whose answers the test sets; every call is recorded as
// one line, and each answer can be held for a while on the manual clock.
class FakeUpdateService : public DesktopUpdateService {
public:
    QStringList calls;
    std::optional<DesktopHotUpdateActiveBundle> stored;
    DesktopHotUpdateCheck hotCheck;
    std::optional<QString> hotCheckFailure;
    std::optional<QString> activateFailure;
    DesktopReleaseUpdateCheck releaseCheck;
    std::optional<QString> releaseFailure;
    bool reportsFail = false;
    qint64 loadDelayMs = 0;
    qint64 releaseDelayMs = 0;

    QCoro::Task<std::optional<DesktopHotUpdateActiveBundle>> loadActiveHotUpdate(std::optional<QString> root) override {
        calls << QStringLiteral("load root=%1").arg(root.value_or("none"));
        if (loadDelayMs) co_await sleepFor(loadDelayMs);
        std::optional<DesktopHotUpdateActiveBundle> value = stored;
        co_return value;
    }
    QCoro::Task<void> reportHotUpdateEvent(QString event, std::optional<DesktopHotUpdateActiveBundle> active,
                                           HotUpdateEventDetails d) override {
        calls << QStringLiteral("hot %1 active=%2 reason=%3 bundle=%4 error=%5")
                     .arg(event, active ? active->bundleVersion : "none", d.reason,
                          d.bundle ? d.bundle->bundleVersion : "none", d.error.value_or("none"));
        if (reportsFail) throw FormatError("report refused");
        co_return;
    }
    QCoro::Task<DesktopHotUpdateCheck> checkLatestHotUpdate(std::optional<QString> current) override {
        calls << QStringLiteral("check hot current=%1").arg(current.value_or("none"));
        if (hotCheckFailure) throw FormatError(*hotCheckFailure);
        DesktopHotUpdateCheck value = hotCheck;
        co_return value;
    }
    QCoro::Task<void> clearActiveHotUpdate() override {
        calls << QStringLiteral("clear");
        stored.reset();
        co_return;
    }
    QCoro::Task<DesktopHotUpdateActiveBundle> downloadValidateAndActivateHotUpdate(DesktopHotUpdateBundle b) override {
        calls << QStringLiteral("activate %1").arg(b.bundleVersion);
        if (activateFailure) throw FormatError(*activateFailure);
        DesktopHotUpdateActiveBundle value = activeBundle(b.bundleVersion);
        stored = value;
        co_return value;
    }
    QCoro::Task<void> reportCompletedInstallation() override {
        calls << QStringLiteral("installation");
        if (reportsFail) throw FormatError("report refused");
        co_return;
    }
    QCoro::Task<void> reportReleaseUpdateEvent(QString event, ReleaseUpdateEventDetails d) override {
        calls << QStringLiteral("release %1 reason=%2 release=%3 error=%4")
                     .arg(event, d.reason, d.release ? d.release->version : "none", d.error.value_or("none"));
        if (reportsFail) throw FormatError("report refused");
        co_return;
    }
    QCoro::Task<DesktopReleaseUpdateCheck> checkLatestRelease() override {
        calls << QStringLiteral("check release");
        if (releaseDelayMs) co_await sleepFor(releaseDelayMs);
        if (releaseFailure) throw FormatError(*releaseFailure);
        DesktopReleaseUpdateCheck value = releaseCheck;
        co_return value;
    }
};

// What standard error receives while it lives.
class StderrCapture {
public:
    StderrCapture() {
        m_file.open();
        fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    QString text() {
        restore();
        return QString::fromUtf8(test::readFile(m_file.fileName()));
    }

private:
    void restore() {
        if (m_saved < 0) return;
        fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

class StartupUpdateControllerTest : public ::testing::Test {
protected:
    StartupUpdateControllerTest() {
        m_controller = std::make_unique<StartupUpdateController>(StartupUpdateController::Options{
            [this] { return m_service; },
            [this] { return m_ready; },
            [this](std::optional<DesktopReleaseUpdate> release, bool required) {
                m_prompts << QStringLiteral("%1 required=%2").arg(release ? release->version : "none").arg(required);
            },
            &*m_clock,
        });
        QObject::connect(m_controller.get(), &StartupUpdateController::changed, [this] { ++m_notified; });
    }
    // Runs the task to completion, handling posted events and the clock.
    template <typename T>
    T run(QCoro::Task<T>&& task) {
        return test::await(std::move(task));
    }
    void run(QCoro::Task<void>&& task) { test::await(std::move(task)); }
    void later(qint64 ms) {
        QCoreApplication::processEvents();
        m_clock->advance(ms);
        QCoreApplication::processEvents();
    }
    QStringList takeCalls() { return std::exchange(m_service->calls, {}); }

    test::ScopedManualClock m_clock;
    std::shared_ptr<FakeUpdateService> m_service = std::make_shared<FakeUpdateService>();
    bool m_ready = true;
    QStringList m_prompts;
    int m_notified = 0;
    std::unique_ptr<StartupUpdateController> m_controller;
};

TEST_F(StartupUpdateControllerTest, HotUpdateChecksAreThrottledToHalfAnHourUnlessForced) {
    m_service->hotCheck = {false, "up_to_date"};
    run(m_controller->refreshHotUpdate(false));
    EXPECT_EQ(takeCalls(), (QStringList{"hot check_started active=none reason=resume_check bundle=none error=none",
                                        "check hot current=none",
                                        "hot check_finished active=none reason=up_to_date bundle=none error=none"}));
    EXPECT_FALSE(m_controller->hotUpdateRunning());

    later(10 * kMinute);
    run(m_controller->refreshHotUpdate(false));
    EXPECT_EQ(takeCalls(), QStringList());
    later(21 * kMinute);
    run(m_controller->refreshHotUpdate(false));
    EXPECT_EQ(takeCalls().size(), 3);
    run(m_controller->refreshHotUpdate(true));
    EXPECT_EQ(takeCalls().value(0), "hot check_started active=none reason=startup_check bundle=none error=none");

    // A wall clock set back does not freeze the check.
    m_clock->setEpochMicros(m_clock->epochMicros() - 5 * kMinute * 1000);
    run(m_controller->refreshHotUpdate(false));
    EXPECT_EQ(takeCalls().size(), 3);

    // Not while the shell is not ready.
    m_ready = false;
    run(m_controller->refreshHotUpdate(true));
    EXPECT_EQ(takeCalls(), QStringList());
}

TEST_F(StartupUpdateControllerTest, AppliesAnOfferedBundleAndRunsOneRefreshAtATime) {
    m_service->stored = activeBundle("1.0");
    run(m_controller->loadActiveBundle());
    EXPECT_EQ(m_controller->activeBundle(), activeBundle("1.0"));
    EXPECT_EQ(m_notified, 1);
    takeCalls();

    m_service->hotCheck = {true, "newer", DesktopHotUpdateBundle{"bundle-1.1", "1.1", Json{{"url", "x"}}}};
    m_service->reportsFail = true;  // reports are best effort
    auto first = m_controller->refreshHotUpdate(true);
    run(m_controller->refreshHotUpdate(true));  // already finished or running: one check either way
    run(std::move(first));
    EXPECT_EQ(takeCalls(),
              (QStringList{"hot check_started active=1.0 reason=startup_check bundle=none error=none",
                           "check hot current=1.0", "hot check_finished active=1.0 reason=newer bundle=none error=none",
                           "hot download_started active=1.0 reason= bundle=1.1 error=none", "activate 1.1",
                           "hot bundle_applied active=1.1 reason= bundle=1.1 error=none",
                           "hot check_started active=1.1 reason=startup_check bundle=none error=none",
                           "check hot current=1.1", "hot check_finished active=1.1 reason=newer bundle=none error=none",
                           "hot download_started active=1.1 reason= bundle=1.1 error=none", "activate 1.1",
                           "hot bundle_applied active=1.1 reason= bundle=1.1 error=none"}));
    EXPECT_EQ(m_controller->activeBundle(), activeBundle("1.1"));
    EXPECT_EQ(m_controller->generation(), 2);

    // While a refresh runs a second one does nothing.
    bool finished = false;
    auto slowReport = [&]() -> QCoro::Task<> {
        auto refresh = m_controller->refreshHotUpdate(true);
        co_await refresh;
        finished = true;
    };
    // Hold the check: the service's check waits on the clock.
    struct Slow : FakeUpdateService {
        QCoro::Task<DesktopHotUpdateCheck> checkLatestHotUpdate(std::optional<QString>) override {
            calls << "slow check";
            co_await sleepFor(1000);
            co_return DesktopHotUpdateCheck{false, "up_to_date"};
        }
    };
    m_service = std::make_shared<Slow>();
    auto running = slowReport();
    EXPECT_TRUE(m_controller->hotUpdateRunning());
    run(m_controller->refreshHotUpdate(true));
    later(1000);
    EXPECT_TRUE(finished);
    EXPECT_EQ(m_service->calls.count("slow check"), 1);
    EXPECT_FALSE(m_controller->hotUpdateRunning());
}

TEST_F(StartupUpdateControllerTest, AClearedBundleIsRemovedAndAColdUpdateStartsAReleaseCheck) {
    m_service->stored = activeBundle("2.0");
    run(m_controller->loadActiveBundle());
    const int notified = m_notified;
    takeCalls();

    m_service->hotCheck = {false, "revoked", std::nullopt, true, false};
    run(m_controller->refreshHotUpdate(false));
    EXPECT_EQ(m_controller->activeBundle(), std::nullopt);
    EXPECT_EQ(m_notified, notified + 1);
    EXPECT_EQ(m_controller->generation(), 1);
    EXPECT_TRUE(takeCalls().contains("clear"));

    m_service->hotCheck = {false, "cold", std::nullopt, false, true};
    m_service->releaseCheck = {true, "newer", DesktopReleaseUpdate{"3.0", false}, false};
    run(m_controller->refreshHotUpdate(true));
    EXPECT_TRUE(m_controller->releaseCheckRunning());
    later(0);
    EXPECT_EQ(
        takeCalls(),
        (QStringList{"hot check_started active=none reason=startup_check bundle=none error=none",
                     "check hot current=none", "hot check_finished active=none reason=cold bundle=none error=none",
                     "installation", "release check_started reason=startup_check release=none error=none",
                     "check release", "release check_finished reason=newer release=3.0 error=none"}));
    EXPECT_EQ(m_prompts, QStringList{"3.0 required=0"});
    EXPECT_FALSE(m_controller->releaseCheckRunning());
}

TEST_F(StartupUpdateControllerTest, AFailedVerificationKeepsTheBundleAndPrintsNoSecret) {
    m_service->stored = activeBundle("1.0");
    run(m_controller->loadActiveBundle());
    takeCalls();
    m_service->hotCheck = {true, "newer", DesktopHotUpdateBundle{"bundle-1.2", "1.2"}};
    m_service->activateFailure = "signature mismatch for https://u.test/b?token=abcdef0123456789";

    StderrCapture stderrText;
    run(m_controller->refreshHotUpdate(true));
    const QString printed = stderrText.text();
    EXPECT_EQ(takeCalls().last(),
              "hot validation_failed active=1.0 reason= bundle=1.2 error=FormatException: signature mismatch for "
              "https://u.test/b?token=abcdef0123456789");
    EXPECT_EQ(m_controller->activeBundle(), activeBundle("1.0"));
    EXPECT_FALSE(m_controller->hotUpdateRunning());
    EXPECT_EQ(printed,
              "Kelto hot update refresh failed: FormatException: signature mismatch for "
              "https://u.test/b?token=[REDACTED]\n");

    // A failed check (no bundle yet) reports "check_finished" with the error.
    m_service->hotCheckFailure = "Authorization: Bearer abcdefghijklmnopqrstuvwxyz was refused";
    StderrCapture again;
    run(m_controller->refreshHotUpdate(true));
    EXPECT_EQ(again.text(),
              "Kelto hot update refresh failed: FormatException: Authorization: Bearer [REDACTED] "
              "was refused\n");
    EXPECT_EQ(takeCalls().last(),
              "hot check_finished active=1.0 reason= bundle=none error=FormatException: Authorization: Bearer "
              "abcdefghijklmnopqrstuvwxyz was refused");
}

TEST_F(StartupUpdateControllerTest, ReleaseChecksAreSharedCachedAndPassedOnWithTheirRequiredFlag) {
    m_service->releaseCheck = {true, "newer", DesktopReleaseUpdate{"4.0", false}, false};
    m_service->releaseDelayMs = 1000;
    std::optional<DesktopReleaseUpdateCheck> a, b;
    auto ask = [this](std::optional<DesktopReleaseUpdateCheck>* into, bool force) -> QCoro::Task<> {
        auto check = m_controller->checkRelease(force);
        *into = co_await check;
    };
    auto first = ask(&a, false);
    auto second = ask(&b, true);
    EXPECT_TRUE(m_controller->releaseCheckRunning());
    later(1000);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->update, b->update);
    EXPECT_EQ(m_service->calls.count("check release"), 1);
    EXPECT_EQ(m_prompts, QStringList{"4.0 required=0"});
    EXPECT_EQ(m_controller->lastReleaseCheckResult()->reason, "newer");

    // Five minutes later an unforced check answers the last result unasked.
    later(5 * kMinute);
    takeCalls();
    const auto cached = run(m_controller->checkRelease(false));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->update->version, "4.0");
    EXPECT_EQ(takeCalls(), QStringList());

    // Required when mandatory or forced; nothing offered when not available.
    struct Case {
        DesktopReleaseUpdateCheck check;
        QString prompt;
    };
    const Case cases[] = {
        {{true, "newer", DesktopReleaseUpdate{"5.0", true}, false}, "5.0 required=1"},
        {{true, "newer", DesktopReleaseUpdate{"5.1", false}, true}, "5.1 required=1"},
        {{false, "up_to_date", DesktopReleaseUpdate{"5.2", true}, true}, "none required=0"},
        {{true, "newer", std::nullopt, false}, "none required=0"},
    };
    for (const Case& c : cases) {
        m_prompts.clear();
        m_service->releaseCheck = c.check;
        std::optional<DesktopReleaseUpdateCheck> got;
        auto asked = ask(&got, true);
        later(1000);
        EXPECT_EQ(m_prompts, QStringList{c.prompt});
        EXPECT_TRUE(got.has_value());
    }

    // The user's own check says so whatever force is.
    takeCalls();
    m_service->releaseDelayMs = 0;
    later(31 * kMinute);
    run(m_controller->checkRelease(false, true));
    EXPECT_TRUE(m_service->calls.contains("release check_started reason=user_initiated release=none error=none"));
}

TEST_F(StartupUpdateControllerTest, AFailedReleaseCheckIsVisibleAndPrintedRedacted) {
    m_service->releaseFailure = "HTTP 500 from https://u.test/releases?api_key=0123456789abcdef";
    StderrCapture stderrText;
    const auto result = run(m_controller->checkRelease(true));
    EXPECT_EQ(stderrText.text(),
              "Kelto desktop update check failed: FormatException: HTTP 500 from "
              "https://u.test/releases?api_key=[REDACTED]\n");
    EXPECT_EQ(result, std::nullopt);
    EXPECT_TRUE(m_controller->releaseCheckFailed());
    EXPECT_EQ(m_prompts, QStringList());
    EXPECT_EQ(m_service->calls.last(),
              "release check_finished reason= release=none error=FormatException: HTTP 500 from "
              "https://u.test/releases?api_key=0123456789abcdef");
    // The next check starts afresh.
    m_service->releaseFailure.reset();
    m_service->releaseCheck = {false, "up_to_date"};
    run(m_controller->checkRelease(true));
    EXPECT_FALSE(m_controller->releaseCheckFailed());
    EXPECT_EQ(m_prompts, QStringList{"none required=0"});
}

TEST_F(StartupUpdateControllerTest, DisposedOrSupersededWorkChangesNothing) {
    // A load overtaken by an applied bundle is dropped.
    m_service->stored = activeBundle("1.0");
    m_service->loadDelayMs = 500;
    bool loaded = false;
    auto load = [&]() -> QCoro::Task<> {
        auto loading = m_controller->loadActiveBundle();
        co_await loading;
        loaded = true;
    };
    auto loading = load();
    m_service->hotCheck = {true, "newer", DesktopHotUpdateBundle{"bundle-1.5", "1.5"}};
    run(m_controller->refreshHotUpdate(true));
    EXPECT_EQ(m_controller->activeBundle(), activeBundle("1.5"));
    later(500);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(m_controller->activeBundle(), activeBundle("1.5"));

    // Disposed during a release check: no result kept, no prompt, no notice.
    m_service->releaseCheck = {true, "newer", DesktopReleaseUpdate{"6.0", true}, false};
    m_service->releaseDelayMs = 1000;
    std::optional<std::optional<DesktopReleaseUpdateCheck>> got;
    auto ask = [&]() -> QCoro::Task<> {
        auto check = m_controller->checkRelease(true);
        got = co_await check;
    };
    auto asked = ask();
    m_controller->dispose();
    const int notified = m_notified;
    later(1000);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::nullopt);
    EXPECT_EQ(m_prompts, QStringList());
    EXPECT_EQ(m_notified, notified);
    EXPECT_EQ(m_controller->lastReleaseCheckResult(), std::nullopt);
    EXPECT_EQ(run(m_controller->checkRelease(true)), std::nullopt);
    takeCalls();
    run(m_controller->refreshHotUpdate(true));
    run(m_controller->loadActiveBundle());
    EXPECT_EQ(takeCalls(), QStringList());
}

}  // namespace
}  // namespace kelto
