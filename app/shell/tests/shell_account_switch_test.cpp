/*
 * Runs account switches against real profile folders in a temporary home, with recording doubles
 * for the Jorv services and the file space. A test starts a switch through switchTo(), which waits
 * for the whole coroutine, and then reads the outcome from the conversations, the settings, the
 * logs and the counters kept by the hooks. The runtime catalog may arrive after the switch has
 * returned, so tests that depend on it spin the event loop first. Failures are injected through
 * the file space or by spoiling the session file on disk.
 */
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "app/accounts/storage_paths.h"
#include "app/shell/shell_account_switch.h"
#include "app/shell/testing/recording_file_space.h"
#include "app/shell/testing/recording_jorv.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Also an input to the storage key: profileFolder() finds the right folder only while the
// signInBaseUrl hook returns this same address.
constexpr const char* kServer = "https://account.zemtrel.com";

AccountSession account(const QString& id) {
    AccountSession session;
    session.accountId = id;
    session.accessToken = "token-" + id;
    return session;
}

// Rebuilds the folder from account id, provider name and server, so a change in what the switch
// feeds into the key shows up as a missing folder.
QString profileFolder(const QString& id) {
    return appDataPath() + "/profiles/v2/" + AccountStorageIdentity(id, "zemtrel", kServer).key();
}

class AccountSwitchTest : public ::testing::Test {
protected:
    AccountSwitchTest() {
        jorvService = jorv.makeService();
        jorvChannel = jorv.makeSharedChannel({});
        AccountSwitchHooks hooks;
        // The hooks capture the fixture and read its members when called, so a test can change
        // mounted or catalog after the switcher is built.
        hooks.mounted = [this] { return mounted; };
        hooks.stateChange = [this](const std::function<void()>& change) {
            // The change has to be run here; a hook that only counted would leave the switch's new
            // state unapplied.
            change();
            ++changes;
        };
        hooks.jorvService = [this]() -> JorvServicePort& { return *jorvService; };
        hooks.jorvSharedChannel = [this]() -> JorvSharedChannelPort& { return *jorvChannel; };
        hooks.stopRuns = [this] { ++stops; };
        hooks.setStartupError = [this](const std::optional<QString>& text) { startupError = text; };
        hooks.loadRuntimeInfo = [this](RuntimeAccountAccess,
                                       std::optional<QString>) -> QCoro::Task<std::optional<RuntimeInfo>> {
            // Counted before the result is handed back, so a count of 1 does not yet mean that the
            // switch has dealt with the catalog. While catalog is unset the load yields nothing.
            ++runtimeLoads;
            co_return catalog;
        };
        hooks.persistSelectedModelPreference = [this](const QString& model) { persistedModel = model; };
        // A balance and not a total: zero means that each hold taken was also released.
        hooks.holdInput = [this] { ++holds; };
        hooks.releaseInput = [this] { --holds; };
        hooks.signInBaseUrl = [] { return QString(kServer); };
        switcher = std::make_unique<ShellAccountSwitch>(conversations, settings, space, std::move(hooks));
    }

    void switchTo(const std::optional<AccountSession>& session, bool force = false) {
        test::await(switcher->switchAccountSession(session, force));
    }

    // Members are built in declaration order, so the temporary home is in place before
    // conversations asks for defaultWorkspacePath() below.
    test::TempHome home;
    test::RecordingJorv jorv;
    test::RecordingFileSpace space;
    std::unique_ptr<JorvServicePort> jorvService;
    std::unique_ptr<JorvSharedChannelPort> jorvChannel;
    ShellConversations conversations{defaultWorkspacePath()};
    ShellSettings settings;
    // Declared after the conversations, settings and space it is given, so it is destroyed before
    // them.
    std::unique_ptr<ShellAccountSwitch> switcher;
    bool mounted = true;
    int changes = 0;
    int stops = 0;
    int runtimeLoads = 0;
    int holds = 0;
    std::optional<QString> startupError;
    std::optional<QString> persistedModel;
    std::optional<RuntimeInfo> catalog;
};

TEST_F(AccountSwitchTest, SignedInInstallsTheAccountsStoreWorkspaceAndFileSpace) {
    switchTo(account("a"));
    EXPECT_EQ(switcher->generation(), 1);
    EXPECT_FALSE(switcher->isSwitching());
    EXPECT_EQ(switcher->currentAccountId(), "a");
    EXPECT_FALSE(conversations.sessionStore().isInMemory());
    EXPECT_TRUE(QFileInfo(profileFolder("a") + "/workspace").isDir());
    // In Qt's permission flags the mask 0x0077 covers the read, write and execute bits of group
    // and others, so this demands a folder that only its owner can enter.
    EXPECT_EQ(QFileInfo(profileFolder("a")).permissions() & 0x0077, 0);
    EXPECT_EQ(conversations.activeRuntime.workspaceRoot, profileFolder("a") + "/workspace");
    // An exact list, so a second store, or a load before the make, would fail here.
    EXPECT_EQ(space.entries("store."), (QStringList{"store.make " + profileFolder("a") + "/file-space",
                                                    "store.load " + profileFolder("a") + "/file-space"}));
    ASSERT_NE(switcher->spaceDesk(), nullptr);
    EXPECT_EQ(jorv.log->filter("service.activate"),
              QStringList{"service.activate " + AccountStorageIdentity("a", "zemtrel", kServer).key() + " 1"});
    // The catalog load can still be pending when switchTo() returns. The result of the wait is
    // ignored because the count on the next line reports a failure more clearly.
    test::spinUntil([this] { return runtimeLoads == 1; });
    EXPECT_EQ(runtimeLoads, 1);
    EXPECT_EQ(stops, 1);
}

TEST_F(AccountSwitchTest, TheSameKeyAgainIsFreeUnlessForcedOrTheLastSwitchFailed) {
    switchTo(account("a"));
    // Same key and no failure before it, so the call ends without a new generation.
    switchTo(account("a"));
    EXPECT_EQ(switcher->generation(), 1);
    switchTo(account("a"), true);
    EXPECT_EQ(switcher->generation(), 2);
}

TEST_F(AccountSwitchTest, SignedOutHasAnInMemoryStoreAndNothingOnDisk) {
    switchTo(std::nullopt, true);
    EXPECT_TRUE(conversations.sessionStore().isInMemory());
    EXPECT_FALSE(QFileInfo::exists(appDataPath() + "/profiles"));
    EXPECT_EQ(space.storesMade, 0);
    EXPECT_EQ(switcher->currentAccountId(), std::nullopt);
    EXPECT_TRUE(jorv.log->contains("service.activate none 1"));
    EXPECT_TRUE(jorv.log->contains("channel.bind none none"));
    // Nothing should happen, so there is no event to wait for; a load started by mistake gets 50
    // ms to show itself.
    test::spinFor(50);
    EXPECT_EQ(runtimeLoads, 0);
}

TEST_F(AccountSwitchTest, OnlyTheNewerOfTwoOverlappingSwitchesInstalls) {
    // QCoro tasks start running when called, so the first switch has gone as far as its first
    // suspension before the second one begins. Awaiting them in turn only collects their ends.
    QCoro::Task<void> first = switcher->switchAccountSession(account("a"));
    QCoro::Task<void> second = switcher->switchAccountSession(account("b"));
    test::await(std::move(first));
    test::await(std::move(second));
    EXPECT_EQ(switcher->currentAccountId(), "b");
    EXPECT_FALSE(switcher->isSwitching());
    // The older body may or may not get as far as its file space before the
    // newer switch starts; whatever it made is gone, the newer one's stays.
    const QStringList made = space.entries("store.make");
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(made.last(), "store.make " + profileFolder("b") + "/file-space");
    if (made.size() == 2) {
        EXPECT_TRUE(space.log->contains("store.dispose " + profileFolder("a") + "/file-space"));
    }
    EXPECT_EQ(switcher->retiredOfficeWorkbenches(), 0);
    // The overtaken switch must give back whatever hold it took, as well as the one that won.
    EXPECT_EQ(holds, 0);
}

TEST_F(AccountSwitchTest, AnUnreadableSessionFailsTheSwitchAndLeavesTheFile) {
    // The first content is no JSON at all. The second has the shape of JSON but holds the bytes FF
    // and FE, which never occur in valid UTF-8.
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray("{\"projects\": \"\xff\xfe\"}")}) {
        QDir().mkpath(profileFolder("a"));
        const QString file = profileFolder("a") + "/session_state.json";
        test::writeFile(file, bad);
        // Forced because the second round starts with "a" already installed by the end of the
        // first; unforced, the switch would be skipped and the bad file never read.
        switchTo(account("a"), true);
        EXPECT_TRUE(switcher->switchFailed()) << bad.constData();
        EXPECT_EQ(startupError, ShellAccountSwitch::kSessionOpenFailed);
        // A failed switch must not overwrite the file with an empty state, or the user's
        // conversations would be lost.
        EXPECT_EQ(test::readFile(file), bad);

        // The next switch to the same account is not skipped, and clears the error once it works.
        QFile::remove(file);
        const qint64 before = switcher->generation();
        switchTo(account("a"));
        EXPECT_EQ(switcher->generation(), before + 1);
        EXPECT_FALSE(switcher->switchFailed());
        EXPECT_EQ(startupError, std::nullopt);
    }
}

TEST_F(AccountSwitchTest, AFolderInPlaceOfTheSessionFileFailsTheSwitch) {
    // mkpath() creates a folder under the session file's own name, so the path exists but cannot
    // be read as a file.
    QDir().mkpath(profileFolder("a") + "/session_state.json");
    switchTo(account("a"));
    EXPECT_TRUE(switcher->switchFailed());
    EXPECT_EQ(startupError, ShellAccountSwitch::kSessionOpenFailed);
}

TEST_F(AccountSwitchTest, AFileSpaceThatCannotLoadIsReportedAndTheSwitchGoesOn) {
    space.failures->storeLoad = "index unreadable";
    switchTo(account("a"));
    EXPECT_FALSE(switcher->switchFailed());
    EXPECT_EQ(space.entries("store.reportSyncError"), QStringList{"store.reportSyncError Bad state: index unreadable"});
}

TEST_F(AccountSwitchTest, ARetiredWorkbenchWhoseDraftsFailBlocksTheNextSwitch) {
    switchTo(account("a"));
    // Set only after "a" is installed, so the failure hits the workbench that the switch to "b"
    // has to retire.
    space.failures->officeCheckpoint = "disk full";
    switchTo(account("b"));
    EXPECT_TRUE(switcher->switchFailed());
    EXPECT_EQ(startupError, ShellAccountSwitch::kOfficeDraftsFailed);
    // The workbench with unsaved drafts is kept and not disposed of, and the input hold stays for
    // as long as it waits.
    EXPECT_EQ(switcher->retiredOfficeWorkbenches(), 1);
    EXPECT_EQ(holds, 1);
    EXPECT_TRUE(space.log->contains("workbench.suspend 1"));

    space.failures->officeCheckpoint.reset();
    // Needs no force, since the last switch failed. The retry gets the drafts saved, and only then
    // may the old workbench and the store of "a" be disposed of.
    switchTo(account("b"));
    EXPECT_FALSE(switcher->switchFailed());
    EXPECT_EQ(switcher->retiredOfficeWorkbenches(), 0);
    EXPECT_EQ(holds, 0);
    EXPECT_TRUE(space.log->contains("workbench.dispose 1"));
    EXPECT_TRUE(space.log->contains("store.dispose " + profileFolder("a") + "/file-space"));
}

RuntimeModelChoice model(const QString& value, bool available = true) {
    RuntimeModelChoice choice;
    choice.value = value;
    choice.id = value;
    choice.available = available;
    return choice;
}

TEST_F(AccountSwitchTest, ACatalogReplacesAutoWithTheFirstAvailableModelAndPersistsIt) {
    RuntimeInfo info;
    info.catalogAvailable = true;
    info.contextWindow = 64000;
    // "auto" and the unavailable "gone" are passed over, which leaves one menu entry. That model
    // has no window of its own, so the catalog's 64000 reaches the active runtime.
    info.models = {model("auto"), model("gone", false), model("deepseek-chat")};
    catalog = info;
    switchTo(account("a"));
    ASSERT_TRUE(test::spinUntil([this] { return persistedModel.has_value(); }));
    EXPECT_EQ(settings.selectedModel, "deepseek-chat");
    EXPECT_EQ(persistedModel, "deepseek-chat");
    EXPECT_EQ(switcher->modelMenu().size(), 1);
    EXPECT_EQ(conversations.activeRuntime.contextWindowTokens, 64000);
    // The selection is saved through the write chain; loading before it is idle could read the
    // state from before that write.
    test::await(conversations.writeChain().idle());
    EXPECT_EQ(test::await(conversations.sessionStore().load(true)).selectedModel, "deepseek-chat");
}

TEST_F(AccountSwitchTest, NoCatalogLeavesTheSelectionAloneMarkedUnsynced) {
    switchTo(account("a"));
    test::spinUntil([this] { return runtimeLoads == 1; });
    // The hook counts the load before its result is handled, so a little more time is given for
    // the menu to be updated.
    test::spinFor(20);
    ASSERT_EQ(switcher->modelMenu().size(), 1);
    EXPECT_EQ(switcher->modelMenu()[0].subtitle, "模型列表未同步，请稍后重试");
    EXPECT_EQ(settings.selectedModel, "auto");
}

}  // namespace
}  // namespace kelto
