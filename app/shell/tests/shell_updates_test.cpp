/*
 * Checks how ShellUpdates turns a release check into an offer. The fixture fills the hooks with
 * lambdas over its own fields, so a test steers the next refresh by changing mayPrompt or release
 * and then awaiting it. Each call of the service hook builds a OneReleaseService, and what that
 * finds shows up in pendingRelease(). The second test leaves the service hook unset and expects no
 * check at all.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "app/accounts/startup_update_controller.h"
#include "app/shell/shell_updates.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Answers one release check; everything else does nothing.
class OneReleaseService final : public DesktopUpdateService {
public:
    // The counter belongs to the caller and must outlive the service: a new service is built at
    // each request, while the count has to run on across them.
    explicit OneReleaseService(int* releaseChecks, std::optional<DesktopReleaseUpdate> release)
        : m_releaseChecks(releaseChecks), m_release(std::move(release)) {}

    QCoro::Task<std::optional<DesktopHotUpdateActiveBundle>> loadActiveHotUpdate(std::optional<QString>) override {
        co_return std::nullopt;
    }
    QCoro::Task<void> reportHotUpdateEvent(QString, std::optional<DesktopHotUpdateActiveBundle>,
                                           HotUpdateEventDetails) override {
        co_return;
    }
    QCoro::Task<DesktopHotUpdateCheck> checkLatestHotUpdate(std::optional<QString>) override { co_return {}; }
    QCoro::Task<void> clearActiveHotUpdate() override { co_return; }
    QCoro::Task<DesktopHotUpdateActiveBundle> downloadValidateAndActivateHotUpdate(DesktopHotUpdateBundle) override {
        co_return {};
    }
    QCoro::Task<void> reportCompletedInstallation() override { co_return; }
    QCoro::Task<void> reportReleaseUpdateEvent(QString, ReleaseUpdateEventDetails) override { co_return; }
    QCoro::Task<DesktopReleaseUpdateCheck> checkLatestRelease() override {
        ++*m_releaseChecks;
        DesktopReleaseUpdateCheck check;
        // All three fields follow from whether a release was given: with one, available is true
        // and the reason "newer"; with none, available is false, the reason "up_to_date" and
        // update empty.
        check.available = m_release.has_value();
        check.reason = m_release ? QStringLiteral("newer") : QStringLiteral("up_to_date");
        check.update = m_release;
        co_return check;
    }

private:
    int* m_releaseChecks;
    std::optional<DesktopReleaseUpdate> m_release;
};

class ShellUpdatesTest : public ::testing::Test {
protected:
    std::unique_ptr<ShellUpdates> make(bool withService) {
        ShellUpdateHooks hooks;
        hooks.mounted = [] { return true; };
        hooks.stateChange = [this](const std::function<void()>& change) {
            change();
            ++changes;
        };
        hooks.mayPromptNow = [this] { return mayPrompt; };
        if (withService) {
            hooks.desktopUpdateService = [this]() -> std::shared_ptr<DesktopUpdateService> {
                // Copies release as it stands at this call, so a later change to the field shows
                // only in a service built afterwards.
                return std::make_shared<OneReleaseService>(&releaseChecks, release);
            };
        }
        // The hooks and the callback below hold this, so the returned object must be gone before
        // the fixture is; the tests keep it in a local.
        auto updates = std::make_unique<ShellUpdates>(std::move(hooks));
        updates->create(&owner, [this] { ++presentations; });
        return updates;
    }

    test::ScopedManualClock clock;
    QObject owner;
    bool mayPrompt = true;
    std::optional<DesktopReleaseUpdate> release = DesktopReleaseUpdate{"2.0.0", true, Json::object()};
    int releaseChecks = 0;
    int changes = 0;
    int presentations = 0;
};

TEST_F(ShellUpdatesTest, AReleaseFoundIsOfferedOnlyWhileTheUserCanActOnIt) {
    auto updates = make(true);
    // Refused prompting does not stop the check: the count reaches 1, yet nothing becomes pending.
    mayPrompt = false;
    test::await(updates->refreshColdUpdateInBackground(true));
    EXPECT_EQ(releaseChecks, 1);
    EXPECT_EQ(updates->pendingRelease(), std::nullopt);

    mayPrompt = true;
    test::await(updates->refreshColdUpdateInBackground(true));
    ASSERT_TRUE(updates->pendingRelease());
    EXPECT_EQ(updates->pendingRelease()->version, "2.0.0");
    EXPECT_TRUE(updates->pendingReleaseMandatory());
    EXPECT_GT(presentations, 0);

    // Nothing newer any more: the offer is withdrawn.
    release.reset();
    test::await(updates->refreshColdUpdateInBackground(true));
    EXPECT_EQ(updates->pendingRelease(), std::nullopt);
    EXPECT_FALSE(updates->pendingReleaseMandatory());
}

TEST_F(ShellUpdatesTest, WithoutAnUpdateServiceNoCheckRunsAndNoneCountsAsFailed) {
    auto updates = make(false);
    test::await(updates->refreshColdUpdateInBackground(true));
    updates->refreshHotUpdateInBackground(true);
    updates->loadActiveHotUpdateBundle();
    EXPECT_FALSE(updates->controller()->releaseCheckFailed());
    EXPECT_FALSE(updates->controller()->hotUpdateRunning());
    // Empty, not a result with available false: no check ran that could have given one.
    EXPECT_EQ(updates->controller()->lastReleaseCheckResult(), std::nullopt);
}

}  // namespace
}  // namespace kelto
