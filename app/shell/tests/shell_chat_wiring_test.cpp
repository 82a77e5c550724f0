/*
 * Drives ShellChatWiring through a whole KeltoShellState whose neighbours are fakes, and judges a
 * call by what it leaves in the in-memory settings, in the preferences file and in the recorded
 * logs. A test usually picks the conversation by writing activeProjectId, calls the wiring through
 * chat(), then compares settings() with written(), which rereads the file. Opened links end in
 * FakeLinkTargets and refusals in notices, so both can be compared as plain text. Several cases
 * swap the session store midway to show that what was tied to the old one no longer counts.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "app/accounts/local_session_store.h"
#include "app/runtime/runtime_session_controller.h"
#include "app/shell/kelto_shell_state.h"
#include "app/shell/shell_chat_wiring.h"
#include "app/shell/testing/fake_auth_service.h"
#include "app/shell/testing/recording_conversation_neighbours.h"
#include "app/shell/testing/recording_file_space.h"
#include "app/shell/testing/recording_jorv.h"
#include "app/shell/testing/recording_turn_neighbours.h"
#include "app/shell/tests/shell_state_options.h"
#include "app/ui/side_panel_memory.h"
#include "engine/method_channel.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Turns an opened link into one line of text, so a test can compare the target, the conversation
// and the order in one list comparison.
class FakeLinkTargets final : public ChatLinkTargets {
public:
    void openInBrowser(const QString& conversationId, const QString& url) override {
        log.append("browser " + conversationId + " " + url);
    }
    void previewArtifact(const QString& conversationId, const RuntimeArtifactItem& artifact,
                         std::optional<QSizeF> dialogSize) override {
        // A missing dialog size means the preview belongs in the side inspector. A size of 680 by
        // 720 is logged as "680x720", because QString::number prints whole doubles without
        // decimals.
        log.append("preview " + conversationId + " " + artifact.fileName + " " +
                   (dialogSize ? QString::number(dialogSize->width()) + "x" + QString::number(dialogSize->height())
                               : QStringLiteral("inspector")));
    }
    QStringList log;
};

// The state is declared last and so destroyed first, while the messenger and the fakes whose
// addresses it was given still exist. Keep that order when adding members.
class ShellChatWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This memory is static and outlives a fixture, so it is cleared on both sides of a test.
        // Otherwise the tab one test opened for "chat-1" would still be there in the next.
        SidePanelMemory::forgetAllForTesting();
        KeltoShellStateOptions options = test::shellStateOptions(&messenger, &auth, &jorv, &space, prefsPath());
        options.turn = test::RecordingTurnNeighbours::ports(turnNeighbours);
        options.conversation = test::RecordingConversationNeighbours::ports(conversationNeighbours);
        // withRuntime is read when the factory is called and not when the options are built, so a
        // test can turn it on after SetUp has already made the state.
        options.makeRuntime = [this]() -> std::unique_ptr<RuntimeSessionController> {
            if (!withRuntime) return nullptr;
            RuntimeSessionOptions runtime;
            // Nothing creates this folder in the temporary home, so a runtime made here has no
            // bridge to start.
            runtime.bridgeRoot = home.file("no-runtime-here");
            runtime.prewarmEnabled = false;
            return std::make_unique<RuntimeSessionController>(std::move(runtime));
        };
        state = std::make_unique<KeltoShellState>(std::move(options));
        chat().setLinkTargets(targets);
        // Title and message are joined with a bar; a notice without a title therefore begins with
        // the bar, as the link test expects.
        chat().setNotice(
            [this](const QString& message, const QString& title) { notices.append(title + "|" + message); });
        // The window is handed over as a getter, so a test can assign a new size between two calls
        // without wiring it again.
        chat().setWindow([this] { return window; });
        state->conversations().activeRuntime.workspaceRoot = workspace.path();
    }
    void TearDown() override {
        // Disposing comes before the members are destroyed, so the state shuts down while its
        // neighbours are still alive.
        state->dispose();
        SidePanelMemory::forgetAllForTesting();
    }

    ShellChatWiring& chat() { return state->chat(); }
    ShellSettings& settings() { return state->settings(); }
    QString prefsPath() const { return home.file("prefs.json"); }
    // The preferences as written once every save asked for has ended.
    AppPreferences written() {
        // Saves run asynchronously. Without waiting for them to end, the load below could see the
        // file as it was before the last setter.
        test::await(state->preferences().idle());
        // A fresh store reads from disk, so the result shows what was persisted and not what the
        // running state still holds in memory.
        return AppPreferencesStore(prefsPath()).loadNow();
    }
    QString inWorkspace(const QString& name, const QByteArray& bytes = "x") {
        QString path = workspace.path() + "/" + name;
        // The name may contain a folder, as in "site/index.html", and its parent has to exist
        // before the file can be written.
        QDir().mkpath(QFileInfo(path).absolutePath());
        test::writeFile(path, bytes);
        return path;
    }

    test::TempHome home;
    Messenger messenger;
    test::FakeAuthService auth;
    test::RecordingJorv jorv;
    test::RecordingFileSpace space;
    std::shared_ptr<test::RecordingTurnNeighbours> turnNeighbours = std::make_shared<test::RecordingTurnNeighbours>();
    std::shared_ptr<test::RecordingConversationNeighbours> conversationNeighbours =
        std::make_shared<test::RecordingConversationNeighbours>();
    std::shared_ptr<FakeLinkTargets> targets = std::make_shared<FakeLinkTargets>();
    QTemporaryDir workspace;
    ChatLinkWindow window;
    QStringList notices;
    bool withRuntime = false;
    std::unique_ptr<KeltoShellState> state;
};

// Runs one sequence of on, on, off for three switches. The member pointers tie a setter to its
// value in the settings and to its key in the file, so a row that mixed them up would fail on one
// of the two sides.
TEST_F(ShellChatWiringTest, TopicMemorySwitchesTakeTheRawTurnPromptDownWithThem) {
    struct Row {
        const char* name;
        void (ShellChatWiring::*set)(bool);
        bool ShellSettings::*field;
        bool AppPreferences::*key;
    };
    const Row rows[] = {
        {"enhancement", &ShellChatWiring::setContextMemoryEnhancementEnabled,
         &ShellSettings::contextMemoryEnhancementEnabled, &AppPreferences::contextMemoryEnhancementEnabled},
        {"topic", &ShellChatWiring::setTopicMemoryPromptEnabled, &ShellSettings::topicMemoryPromptEnabled,
         &AppPreferences::topicMemoryPromptEnabled},
        {"episode", &ShellChatWiring::setTopicMemoryEpisodePromptEnabled,
         &ShellSettings::topicMemoryEpisodePromptEnabled, &AppPreferences::topicMemoryEpisodePromptEnabled},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (chat().*row.set)(true);
        // The round before ended with this prompt off. It has to be turned on again here, or the
        // checks after switching off would pass without showing anything.
        chat().setTopicMemoryRawTurnPromptEnabled(true);
        // On again: the raw-turn prompt stays as it was.
        (chat().*row.set)(true);
        EXPECT_TRUE(settings().topicMemoryRawTurnPromptEnabled);
        AppPreferences file = written();
        EXPECT_TRUE(file.*row.key);
        EXPECT_TRUE(file.topicMemoryRawTurnPromptEnabled);

        (chat().*row.set)(false);
        EXPECT_FALSE(settings().*row.field);
        EXPECT_FALSE(settings().topicMemoryRawTurnPromptEnabled);
        file = written();
        EXPECT_FALSE(file.*row.key);
        EXPECT_FALSE(file.topicMemoryRawTurnPromptEnabled);
    }
}

TEST_F(ShellChatWiringTest, SettingsPersistTheirValueAndStateChangesNotify) {
    int changes = 0;
    // Connected after SetUp, so the count starts at zero whatever signals the construction sent.
    QObject::connect(state.get(), &KeltoShellState::changed, [&] { ++changes; });
    chat().setLightContrast(12);
    chat().setDarkContrast(80);
    chat().setDefaultOpenTarget(QStringLiteral("Finder"));
    chat().setSendWhileRunningInterrupts(true);
    chat().setPermissionMode(PermissionMode::autoMode);
    chat().setSelectedModel(QStringLiteral("model-b"));
    // Six setters ran, so exactly six signals are due: a setter that notified twice or not at all
    // would change the sum.
    EXPECT_EQ(changes, 6);
    EXPECT_TRUE(settings().modelChosen);
    // Choosing a model also reaches the active conversation's runtime, not just the stored
    // preference.
    EXPECT_EQ(state->conversations().activeRuntime.runtimeModel, "model-b");
    const AppPreferences file = written();
    EXPECT_EQ(file.lightContrast, 12);
    EXPECT_EQ(file.darkContrast, 80);
    EXPECT_EQ(file.defaultOpenTarget, "Finder");
    EXPECT_TRUE(file.sendWhileRunningInterrupts);
    EXPECT_EQ(file.permissionMode, PermissionMode::autoMode);
    EXPECT_EQ(file.selectedModel, "model-b");
}

TEST_F(ShellChatWiringTest, ThePluginAuthoringTerminalStaysAsItIsWithANotice) {
    state->conversations().activeProjectId = QStringLiteral("plugin-1");
    chat().setTerminalEnabled(false);
    EXPECT_TRUE(settings().terminalEnabled);
    EXPECT_EQ(notices, QStringList{"插件创作使用受限执行|终端在普通对话中可用。"});
    // This has to be checked before the accepted change further down, which creates the file.
    EXPECT_FALSE(QFile::exists(prefsPath()));

    state->conversations().activeProjectId = QStringLiteral("chat-1");
    chat().setTerminalEnabled(false);
    EXPECT_FALSE(settings().terminalEnabled);
    EXPECT_FALSE(written().terminalEnabled);
}

// reasoningPick() returns a callback bound to the conversation and model of the moment it is made.
// Calling it after either has changed does nothing, and neither does a level the model does not
// offer.
TEST_F(ShellChatWiringTest, AReasoningPickCountsOnlyForTheViewItWasBuiltForAndAnOfferedLevel) {
    // Without runtime information every model offers automatic and ultra.
    state->conversations().activeProjectId = QStringLiteral("chat-1");
    chat().reasoningPick()(AppReasoningLevel::high);
    EXPECT_EQ(settings().reasoningLevel, AppReasoningLevel::low);

    // Made for "chat-1" but called once "chat-2" is active, so the pick is ignored.
    auto stale = chat().reasoningPick();
    state->conversations().activeProjectId = QStringLiteral("chat-2");
    stale(AppReasoningLevel::ultra);
    auto staleModel = chat().reasoningPick();
    // The field is written directly because setSelectedModel would save, and the check that no
    // file exists would then fail.
    settings().selectedModel = QStringLiteral("model-b");
    staleModel(AppReasoningLevel::ultra);
    EXPECT_EQ(settings().reasoningLevel, AppReasoningLevel::low);
    EXPECT_FALSE(QFile::exists(prefsPath()));

    chat().reasoningPick()(AppReasoningLevel::ultra);
    EXPECT_EQ(settings().reasoningLevel, AppReasoningLevel::ultra);
    EXPECT_EQ(written().reasoningLevel, AppReasoningLevel::ultra);
}

// With an office binding, the pick goes into the conversation's own entry in reasoningLevels, and
// effectiveReasoningLevel() answers from there. The shell-wide level stays at low.
TEST_F(ShellChatWiringTest, AnOfficeBoundConversationKeepsItsLevelAndWritesNoPreference) {
    state->conversations().activeProjectId = QStringLiteral("chat-office");
    turnNeighbours->bindings.insert(QStringLiteral("chat-office"), OfficeTurnBinding{"doc-1", 0, "a.docx"});
    chat().reasoningPick()(AppReasoningLevel::ultra);
    EXPECT_EQ(state->conversations().turns.reasoningLevels.value("chat-office"), AppReasoningLevel::ultra);
    EXPECT_EQ(chat().effectiveReasoningLevel(), AppReasoningLevel::ultra);
    EXPECT_EQ(settings().reasoningLevel, AppReasoningLevel::low);
    // Waiting first gives a wrongly requested save the time to create the file, so that its
    // absence means something.
    test::await(state->preferences().idle());
    EXPECT_FALSE(QFile::exists(prefsPath()));

    // Another conversation still follows the shell's level.
    state->conversations().activeProjectId = QStringLiteral("chat-2");
    EXPECT_FALSE(state->conversations().turns.reasoningLevels.contains("chat-2"));
}

TEST_F(ShellChatWiringTest, TheSkillPickerNoticeNamesWhyItIsClosed) {
    struct Row {
        const char* id;
        bool jorvProfile;
        AgentExecutionMode mode;
        // No value means the picker is open and there is nothing to explain.
        std::optional<QString> notice;
    };
    const QString authoring = QString::fromUtf8(ShellChatWiring::kAuthoringSkillsNotice);
    const QString cluster = QString::fromUtf8(ShellChatWiring::kClusterSkillsNotice);
    // The first row meets both reasons, authoring and cluster mode, and expects the authoring
    // text, which fixes their order. The second reaches the same text through a profile entry
    // alone.
    const Row rows[] = {
        {"plugin-1", false, AgentExecutionMode::cluster, authoring},
        {"chat-1", true, AgentExecutionMode::autoMode, authoring},
        {"chat-1", false, AgentExecutionMode::cluster, cluster},
        {"chat-1", false, AgentExecutionMode::single, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        state->conversations().activeProjectId = QString::fromLatin1(row.id);
        // Cleared for each row, since the entry from the second row would otherwise turn the later
        // "chat-1" rows into authoring ones.
        state->conversations().turns.jorvProfiles.clear();
        if (row.jorvProfile) state->conversations().turns.jorvProfiles.insert(row.id, {});
        settings().agentExecutionMode = row.mode;
        EXPECT_EQ(chat().skillPickerNotice(), row.notice);
    }
}

TEST_F(ShellChatWiringTest, LinksGoToTheBrowserThePreviewOrNowhere) {
    inWorkspace("notes.md");
    inWorkspace("site/index.html", "<p>x</p>");
    // The expected URL uses the resolved path, because a temporary folder may be reached through a
    // symbolic link and its plain path would then differ.
    const QString page = QUrl::fromLocalFile(QDir(workspace.path()).canonicalPath() + "/site/index.html").toString();
    QTemporaryDir outside;
    // The file really exists, so its row is refused for lying outside the workspace and not for
    // being missing.
    test::writeFile(outside.path() + "/secret.md", "x");
    struct Row {
        const char* link;
        double width;
        QStringList opened;
        bool notice;
        bool remembered;
    };
    // Width decides where notes.md opens: 1440 gives the inspector, 1039 a dialog 680 wide, and
    // 600 a dialog of 552, which is 48 less than the window. Web links ignore the width, and the
    // scheme may be in capitals. An HTML file goes to the browser as a file URL yet is remembered
    // like a preview. Other schemes get the same notice as a missing file.
    const Row rows[] = {
        {"https://example.test/a", 1440, {"browser chat-1 https://example.test/a"}, false, false},
        {"HTTP://example.test/b", 600, {"browser chat-1 HTTP://example.test/b"}, false, false},
        {"notes.md", 1440, {"preview chat-1 notes.md inspector"}, false, true},
        {"notes.md", 1039, {"preview chat-1 notes.md 680x720"}, false, true},
        {"notes.md", 600, {"preview chat-1 notes.md 552x720"}, false, true},
        {"site/index.html", 600, {"browser chat-1 " + page}, false, true},
        {"missing.md", 1440, {}, true, false},
        {"../secret.md", 1440, {}, true, false},
        {"ftp://example.test/notes.md", 1440, {}, true, false},
        {"mailto:a@example.test", 1440, {}, true, false},
    };
    state->conversations().activeProjectId = QStringLiteral("chat-1");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.link);
        targets->log.clear();
        notices.clear();
        conversationNeighbours->log.clear();
        window = {row.width, 900};
        QString link = QString::fromUtf8(row.link);
        // The row holds a placeholder, since the relative path between two temporary folders is
        // known only at run time.
        if (link == "../secret.md") link = QDir(workspace.path()).relativeFilePath(outside.path() + "/secret.md");
        chat().openChatLink(link);
        EXPECT_EQ(targets->log, row.opened);
        EXPECT_EQ(notices, row.notice ? QStringList{"|文件不存在，或不在当前工作区内。"} : QStringList{});
        EXPECT_EQ(conversationNeighbours->log.filter(QStringLiteral("打开过")).size(), row.remembered ? 1 : 0)
            << conversationNeighbours->log.join("; ").toStdString();
    }
    // Only the wide window's preview becomes the inspector's and opens the panel.
    EXPECT_EQ(state->conversations().turns.previewedArtifacts.value("chat-1").fileName, "notes.md");
    EXPECT_FALSE(settings().sidePanelCollapsed);
}

TEST_F(ShellChatWiringTest, TheChangesLinkShowsTheChangesTabAndOpensThePanelForGood) {
    state->conversations().activeProjectId = QStringLiteral("chat-1");
    state->setSidePanelCollapsedByUser(true);
    // Collapsing by hand blocks automatic opening for the conversation active at that moment;
    // "chat-2" is not affected.
    EXPECT_FALSE(state->sidePanelMayAutoOpen("chat-1"));
    EXPECT_TRUE(state->sidePanelMayAutoOpen("chat-2"));
    EXPECT_TRUE(written().sidePanelCollapsed);

    chat().openChatLink(QString::fromUtf8(ShellChatWiring::kChangesLink));
    EXPECT_EQ(SidePanelMemory::of("chat-1").active(), InspectorTab::changes);
    EXPECT_FALSE(settings().sidePanelCollapsed);
    // Following the link counts as the user's wish, so it lifts the earlier block as well as
    // opening the panel.
    EXPECT_TRUE(state->sidePanelMayAutoOpen("chat-1"));
    EXPECT_FALSE(written().sidePanelCollapsed);
    // The changes link is handled inside the shell and reaches neither the browser nor the
    // preview.
    EXPECT_TRUE(targets->log.isEmpty());
}

TEST_F(ShellChatWiringTest, ScrollSnapshotsAreKeptPerConversationUntilTheStoreChanges) {
    ChatScrollSnapshot snapshot;
    snapshot.pixels = 120;
    chat().storeScrollSnapshot("chat-1", snapshot);
    ASSERT_TRUE(chat().scrollSnapshot("chat-1"));
    EXPECT_EQ(chat().scrollSnapshot("chat-1")->pixels, 120);
    EXPECT_FALSE(chat().scrollSnapshot("chat-2"));
    // Conversation ids belong to a store. After a swap the same id may mean another conversation,
    // so the old position must not be applied.
    state->conversations().setSessionStore(LocalSessionStore::inMemory());
    EXPECT_FALSE(chat().scrollSnapshot("chat-1"));
}

TEST_F(ShellChatWiringTest, AnUnansweredNativeProbeIsStoredAndClearsTheLoadingFlag) {
    // Has to be set before the probe asks for a runtime; with false the factory returns null.
    withRuntime = true;  // a runtime that cannot start
    int changes = 0;
    QObject::connect(state.get(), &KeltoShellState::changed, [&] { ++changes; });
    test::await(chat().loadNativeAvailability());
    EXPECT_FALSE(chat().nativeAvailabilityLoading());
    EXPECT_EQ(chat().nativeAvailability(), RuntimeNativeAvailability::probeFailed());
    // A lower bound, because other parts of the state may notify as well.
    EXPECT_GE(changes, 2);  // loading, then the answer
}

const QByteArray kLegacyFile = R"({"schemaVersion": 1, "projects": {
    "p1": {"title": "周报", "messages": [{"author": "你", "text": "帮我整理周报", "metadata": {"kind": "user"}}]}}})";

// The import asks stillCurrent at several points, and a "no" at any of the three tried here ends
// it with a Failure and an unchanged store. A refusal at the first check has its own text; the two
// later ones share another.
TEST_F(ShellChatWiringTest, ALegacyImportThatMeetsAnAccountChangeWritesNothing) {
    QTemporaryDir legacyRoot;
    test::writeFile(legacyRoot.path() + "/session_state.json", kLegacyFile);
    const LegacySessionRecovery recovery(legacyRoot.path());
    const LegacySessionSnapshot snapshot = recovery.readNow(LegacySessionSource{"session_state.json"});
    ASSERT_EQ(snapshot.projects.size(), 1);
    state->conversations().setSessionStore(LocalSessionStore::inMemory());
    const LocalSessionStore store = state->conversations().sessionStore();
    // Later counts are compared with this one, so the test does not depend on how many projects a
    // new store starts with.
    const qsizetype before = test::await(store.load(true)).projects.size();

    struct Row {
        const char* name;
        int currentChecks;  // how many checks answer "still current"
        QString failure;
    };
    const Row rows[] = {
        {"before", 0, QString::fromUtf8(ShellChatWiring::kLegacyRecheck)},
        {"after validating", 1, QString::fromUtf8(ShellChatWiring::kLegacyNotImported)},
        {"after loading", 2, QString::fromUtf8(ShellChatWiring::kLegacyNotImported)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The counter is shared so that copies of the predicate go on counting together.
        auto checks = std::make_shared<int>(0);
        const int current = row.currentChecks;
        // With current at 1 the first call compares 0 < 1 and agrees, the second compares 1 < 1
        // and refuses. The row therefore sets how far the import gets.
        auto stillCurrent = [checks, current] { return (*checks)++ < current; };
        QString failure;
        try {
            test::await(chat().importLegacy(recovery, snapshot, {"p1"}, stillCurrent));
        } catch (const Failure& error) {
            failure = error.message();
        }
        EXPECT_EQ(failure, row.failure);
        EXPECT_EQ(test::await(store.load(true)).projects.size(), before);
    }

    // Runs last because it really adds a project, while the rows above need the store at its
    // starting count.
    EXPECT_EQ(test::await(chat().importLegacy(recovery, snapshot, {"p1"}, [] { return true; })), 1);
    EXPECT_EQ(test::await(store.load(true)).projects.size(), before + 1);
}

// The predicate remembers the store in use when it was made: a swap makes it false for good, while
// one made afterwards agrees again.
TEST_F(ShellChatWiringTest, TheLegacyStillCurrentTestFollowsTheStore) {
    const auto stillCurrent = chat().legacyStillCurrent();
    EXPECT_TRUE(stillCurrent());
    state->conversations().setSessionStore(LocalSessionStore::inMemory());
    EXPECT_FALSE(stillCurrent());
    EXPECT_TRUE(chat().legacyStillCurrent()());
}

}  // namespace
}  // namespace kelto
