/*
 * Drives the shell state through its life: start-up with a restored account, the question whether
 * the app may quit, lifecycle messages, a change of account and disposal. Its neighbours are fakes
 * that log their calls, so the tests can check the order of steps as well as the outcome. Account
 * switches and saves run asynchronously. Most tests therefore wait until an account is current and
 * no switch is running before they act, since start-up work could otherwise overlap with what they
 * check.
 */
#include <gtest/gtest.h>

#include "app/accounts/storage_paths.h"
#include "app/shell/kelto_shell_state.h"
#include "app/shell/testing/fake_auth_service.h"
#include "app/shell/testing/recording_file_space.h"
#include "app/shell/testing/recording_jorv.h"
#include "app/shell/tests/shell_state_options.h"
#include "engine/method_channel.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// An empty token stands for an account that is no longer valid, while its id stays the same.
AccountSession account(const QString& id, const QString& token = "token") {
    AccountSession session;
    session.accountId = id;
    session.accessToken = token;
    return session;
}

// Holds the fakes as members while each test keeps its state in a local variable, so the state is
// destroyed first and can still reach them on its way down.
class ShellStateTest : public ::testing::Test {
protected:
    std::unique_ptr<KeltoShellState> makeState() {
        KeltoShellStateOptions options =
            test::shellStateOptions(&messenger, &auth, &jorv, &space, home.file("prefs.json"));
        // Counts up on a hold and down on a release, so 0 means that no hold is left over.
        options.holdInput = [this] { ++holds; };
        options.releaseInput = [this] { --holds; };
        auto state = std::make_unique<KeltoShellState>(std::move(options));
        // Joins the text and the duration into one string, so one comparison covers both.
        QObject::connect(state.get(), &KeltoShellState::snackBarRequested,
                         [this](const QString& text, qint64 ms) { snacks.append(text + " " + QString::number(ms)); });
        return state;
    }

    // True means the app may quit, false that it has to stay open.
    bool exitAnswer(KeltoShellState& state) { return test::await(state.didRequestAppExit()); }

    test::TempHome home;
    Messenger messenger;
    test::FakeAuthService auth;
    test::RecordingJorv jorv;
    test::RecordingFileSpace space;
    int holds = 0;
    QStringList snacks;
};

TEST_F(ShellStateTest, StartUpSwitchesToTheRestoredAccount) {
    // Set before initState, so that start-up finds an account to restore.
    auth.account = account("a");
    auto state = makeState();
    state->initState();
    ASSERT_TRUE(test::spinUntil([&] { return state->accountSwitch().currentAccountId() == QString("a"); }));
    EXPECT_EQ(auth.inits, 1);
    // The account id can already be in place while the rest of the switch is still running, hence
    // a second wait.
    EXPECT_TRUE(test::spinUntil([&] { return !state->accountSwitch().isSwitching(); }));
    EXPECT_TRUE(jorv.log->contains("windowCenter.make"));
}

TEST_F(ShellStateTest, QuittingWithoutOfficeStateTakesNoHoldAndStopsJorv) {
    auto state = makeState();
    state->initState();
    EXPECT_TRUE(exitAnswer(*state));
    EXPECT_EQ(holds, 0);
    EXPECT_TRUE(jorv.log->contains("service.shutdown"));
    // No account was restored, so there is no office workbench that would have to be suspended or
    // saved.
    EXPECT_TRUE(space.entries("workbench.").isEmpty());
}

TEST_F(ShellStateTest, AFailingOfficeCheckpointKeepsKeltoRunning) {
    auth.account = account("a");
    auto state = makeState();
    state->initState();
    // Start-up may switch twice (the restore, then the account's notice while
    // the first is still under way): wait for the last one to settle.
    ASSERT_TRUE(test::spinUntil([&] {
        return state->accountSwitch().officeWorkbench() != nullptr && !state->accountSwitch().isSwitching() &&
               state->accountSwitch().retiredOfficeWorkbenches() == 0;
    }));
    // The fake numbers its workbenches as they are made, so the latest count is the number of the
    // one in use and tells its log lines from those of retired ones.
    const QString n = QString::number(space.workbenchesMade);
    space.log->clear();
    // Set only after start-up has settled and the log is cleared, so the failure and the lines
    // below belong to the quit alone.
    space.failures->officeCheckpoint = "disk full";
    EXPECT_FALSE(exitAnswer(*state));
    // Whatever hold was taken must have been given back, or the window would stay without input.
    EXPECT_EQ(holds, 0);
    // The order matters: suspend, try to save, resume. Without the last step a failed save would
    // leave the user with a suspended workbench in an app that keeps running.
    EXPECT_EQ(space.entries("workbench."),
              (QStringList{"workbench.suspend " + n, "workbench.checkpointDirtyTabs " + n, "workbench.resume " + n}));
    EXPECT_EQ(snacks, QStringList{"无法保存办公草稿，请处理后再退出：Bad state: disk full 4000"});
    // Shutting the service down before the save is known to work would leave the running app
    // without it.
    EXPECT_FALSE(jorv.log->contains("service.shutdown"));

    // The same state is asked again: one refusal must not block later attempts once the save
    // succeeds.
    space.failures->officeCheckpoint.reset();
    EXPECT_TRUE(exitAnswer(*state));
    EXPECT_TRUE(space.log->contains("desk.checkpointTextDrafts " + QString::number(space.desksMade)));
}

TEST_F(ShellStateTest, QuittingWritesThePendingSelectionFirst) {
    auth.account = account("a");
    auto state = makeState();
    state->initState();
    // Both conditions are needed, since no switch is running before start-up gets going either.
    // The id is an optional, so it counts as true once it has a value.
    ASSERT_TRUE(test::spinUntil(
        [&] { return !state->accountSwitch().isSwitching() && state->accountSwitch().currentAccountId(); }));
    // Setting the field saves nothing by itself; the next call asks for the write, which is still
    // pending when the quit question comes.
    state->conversations().activeProjectId = "chat-9";
    state->conversations().persistActiveProject();
    EXPECT_TRUE(exitAnswer(*state));
    // Read back with no further wait: the answer must not come before the selection is stored.
    EXPECT_EQ(test::await(state->conversations().sessionStore().load(true)).activeProjectId, "chat-9");
}

TEST_F(ShellStateTest, TheLifecycleChannelSavesOnInactiveAndAnswersTheQuitQuestion) {
    auth.account = account("a");
    auto state = makeState();
    state->initState();
    ASSERT_TRUE(test::spinUntil(
        [&] { return !state->accountSwitch().isSwitching() && state->accountSwitch().currentAccountId(); }));
    // Unlike the quit test there is no call to persist here, so the inactive message alone has to
    // bring about the save.
    state->conversations().activeProjectId = "chat-3";
    Json inactive = Json::object();
    inactive["state"] = "inactive";
    test::await(messenger.send(ChannelSide::Host, "kelto/lifecycle", "lifecycleChanged", inactive));
    // The message can be answered before its write has run, so the store is read once the chain is
    // idle.
    ASSERT_TRUE(test::spinUntil([&] { return state->conversations().writeChain().isIdle(); }));
    EXPECT_EQ(test::await(state->conversations().sessionStore().load(true)).activeProjectId, "chat-3");

    // The quit question arrives over the channel here; the reply has to be an object with a
    // "response" field.
    const Json answer = test::await(messenger.send(ChannelSide::Host, "kelto/lifecycle", "requestAppExit", Json()));
    EXPECT_EQ(answer.value("response", Json()), "exit");
}

TEST_F(ShellStateTest, AnOwnerChangeStopsRunsEvenUnderTheSameStorageKey) {
    auth.account = account("a");
    auto state = makeState();
    state->initState();
    ASSERT_TRUE(test::spinUntil(
        [&] { return !state->accountSwitch().isSwitching() && state->accountSwitch().currentAccountId(); }));
    const qint64 generation = state->accountSwitch().generation();
    const int stops = state->runStops();
    // The id decides where data is stored, so the generation must stay as it is. The missing token
    // still means that nobody owns the running work, so the runs are stopped.
    auth.setAccount(account("a", ""));  // no longer valid: no owner, same key
    // There is no event to wait for that would prove the generation unchanged, so the loop simply
    // gets some time.
    test::spinFor(20);
    EXPECT_EQ(state->runStops(), stops + 1);
    EXPECT_EQ(state->accountSwitch().generation(), generation);
}

TEST_F(ShellStateTest, DisposeHandsThePendingSaveToTheChain) {
    auth.account = account("a");
    auto state = makeState();
    state->initState();
    ASSERT_TRUE(test::spinUntil(
        [&] { return !state->accountSwitch().isSwitching() && state->accountSwitch().currentAccountId(); }));
    // Kept before the state goes away, because the stored selection must still be read afterwards.
    LocalSessionStore store = state->conversations().sessionStore();
    state->conversations().activeProjectId = "chat-7";
    state->conversations().persistActiveProject();
    // Destroys the state while the save is pending. The write has to finish without it, so the
    // store is read repeatedly until the value shows up.
    state.reset();
    EXPECT_TRUE(test::spinUntil([&] { return test::await(store.load(true)).activeProjectId == QString("chat-7"); }));
}

TEST_F(ShellStateTest, ResumingRefreshesTheBillingAndASwitchOrDisposeCancelsVoiceInput) {
    // Declared before the state, so that a message sent while the state is being destroyed still
    // finds it.
    QStringList recorder;
    messenger.setHandler(ChannelSide::Host, "wendrix/audio_recorder",
                         [&](const QString& method, const Json&) -> QCoro::Task<Json> {
                             recorder << method;
                             co_return Json();
                         });
    auth.account = account("a");
    auto state = makeState();
    state->initState();
    ASSERT_TRUE(test::spinUntil(
        [&] { return !state->accountSwitch().isSwitching() && state->accountSwitch().currentAccountId(); }));
    // The forced refresh after the workspace got ready may still be under way.
    ASSERT_TRUE(test::spinUntil([&] { return !state->billing().isInFlight(); }));
    // Taken after earlier refreshes have ended, since the check below expects exactly one more.
    const int before = auth.billingRefreshes;
    test::await(messenger.send(ChannelSide::Host, "kelto/lifecycle", "lifecycleChanged", Json{{"state", "resumed"}}));
    ASSERT_TRUE(test::spinUntil([&] { return auth.billingRefreshes == before + 1; }));

    const quint64 voice = state->voice().generation();
    // Marks the active conversation as recording, so the switch has something to cancel.
    state->voice().recording.insert(state->conversations().activeProjectId);
    auth.setAccount(account("b"));
    ASSERT_TRUE(test::spinUntil([&] { return state->accountSwitch().currentAccountId() == QString("b"); }));
    // The generation has to move on, so that results of the old recording can be told from new
    // ones. By how much is left open.
    EXPECT_GT(state->voice().generation(), voice);
    ASSERT_TRUE(test::spinUntil([&] { return recorder == QStringList{"cancelRecording"}; }));

    // A conversation marked as busy, with no new recording started, is enough for disposal to send
    // a second cancel.
    state->voice().busyProject = "chat-1";
    state->dispose();
    ASSERT_TRUE(test::spinUntil([&] { return recorder.size() == 2; }));
}

TEST_F(ShellStateTest, TheSeedShowsUntilTheAccountsSessionIsRead) {
    auto state = makeState();
    // Before initState the seed conversation is already there with its two messages.
    EXPECT_EQ(state->conversations().messages.value("wendrix-desktop").size(), 2);
    auth.account = account("a");
    state->initState();
    ASSERT_TRUE(test::spinUntil(
        [&] { return !state->accountSwitch().isSwitching() && state->accountSwitch().currentAccountId(); }));
    // After the switch the active conversation comes from the account's own session, and none of
    // the seed's messages may be left in it.
    EXPECT_TRUE(state->conversations().messages.value(state->conversations().activeProjectId).isEmpty());
}

}  // namespace
}  // namespace kelto
