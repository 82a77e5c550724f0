/*
 * Shows the chat page over a real KeltoShellState and checks when a change of state reaches its
 * widgets. Changes go in through setState or a setter of the wiring, and the view takes them up on
 * the next frame, which frame() produces from a manual clock and the event loop. The other tests
 * follow a link from the page out to the recorded targets, switch to another section, wait for the
 * legacy recovery page and save a picture for each theme.
 */
#include <QApplication>
#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

#include "app/accounts/local_session_store.h"
#include "app/accounts/views/legacy_session_recovery_view.h"
#include "app/conversation/views/chat_link_scope.h"
#include "app/conversation/views/composer.h"
#include "app/conversation/views/main_workspace.h"
#include "app/shell/kelto_shell_state.h"
#include "app/shell/shell_chat_wiring.h"
#include "app/shell/testing/fake_auth_service.h"
#include "app/shell/testing/recording_file_space.h"
#include "app/shell/testing/recording_jorv.h"
#include "app/shell/tests/shell_state_options.h"
#include "app/shell/views/shell_chat_workspace.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_theme.h"
#include "engine/method_channel.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Logs less than it is given: a preview leaves just the file name, without conversation or dialog
// size.
class RecordedTargets final : public ChatLinkTargets {
public:
    void openInBrowser(const QString& id, const QString& url) override { log.append(id + " " + url); }
    void previewArtifact(const QString&, const RuntimeArtifactItem& artifact, std::optional<QSizeF>) override {
        log.append(artifact.fileName);
    }
    QStringList log;
};

ChatMessage message(const QString& author, const QString& text) {
    ChatMessage m;
    m.author = author;
    m.text = text;
    // The kind follows from the author alone: "Kelto" makes an assistant message, while any other
    // name, such as "你", makes a user message.
    m.kind = author == QLatin1String("Kelto") ? ChatMessageKind::assistant : ChatMessageKind::user;
    return m;
}

// Starts with one active conversation, "chat-1", holding one message. The clock is declared first,
// so it is in place before the state is built and goes away after it; the view is declared after
// the state it is built on.
class ShellChatWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        KeltoShellStateOptions options =
            test::shellStateOptions(&messenger, &auth, &jorv, &space, home.file("prefs.json"));
        state = std::make_unique<KeltoShellState>(std::move(options));
        state->chat().setLinkTargets(targets);
        ProjectItem item;
        item.id = QStringLiteral("chat-1");
        item.title = QStringLiteral("周报");
        // Written straight into the state, which needs no notification because no view exists yet.
        state->conversations().projects = {item};
        state->conversations().activeProjectId = item.id;
        state->conversations().messages.insert(item.id, {message("你", "帮我整理周报")});
    }
    void TearDown() override {
        // The view goes first, since it was built on the state that is disposed next.
        view.reset();
        state->dispose();
    }
    // One frame: the view re-reads what changed before it.
    void frame() {
        // Time moves before the events are processed, so that whatever falls due within this frame
        // can run in it.
        clock->advance(17);
        QCoreApplication::processEvents();
    }

    test::ScopedManualClock clock;
    test::TempHome home;
    Messenger messenger;
    test::FakeAuthService auth;
    test::RecordingJorv jorv;
    test::RecordingFileSpace space;
    std::shared_ptr<RecordedTargets> targets = std::make_shared<RecordedTargets>();
    std::unique_ptr<KeltoShellState> state;
    std::unique_ptr<ShellChatWorkspace> view;
};

TEST_F(ShellChatWorkspaceTest, TheConversationPageKeepsItsWidgetAndReadsTheStateOnTheNextFrame) {
    view = std::make_unique<ShellChatWorkspace>(*state);
    view->resize(900, 700);
    view->refresh(false, AppSection::chat);
    // The address is kept to show later that refreshing updates this same widget and does not
    // build a new one.
    ChatWorkspace* chat = view->chat();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->inputs().conversationId, "chat-1");
    EXPECT_EQ(chat->inputs().messages.size(), 1);

    state->setState([&] { state->conversations().messages["chat-1"].append(message("Kelto", "已整理好。")); });
    EXPECT_EQ(chat->inputs().messages.size(), 1);  // not before the frame
    frame();
    EXPECT_EQ(view->chat(), chat);
    EXPECT_EQ(chat->inputs().messages.size(), 2);

    // A setting the composer shows arrives the same way.
    state->chat().setPermissionMode(PermissionMode::autoMode);
    frame();
    EXPECT_EQ(chat->inputs().composer.permissionMode, PermissionMode::autoMode);
    EXPECT_EQ(view->chat(), chat);

    // The composer's reasoning pick follows the model the page shows now,
    // and not one set since without a frame.
    const auto pick = chat->composer()->callbacks().onReasoningPick;
    ASSERT_TRUE(pick);
    state->chat().setSelectedModel(QStringLiteral("model-b"));
    // The state already has "model-b" while the page still shows the old model, so the pick is
    // refused and the level stays low.
    pick(AppReasoningLevel::ultra);
    EXPECT_EQ(state->settings().reasoningLevel, AppReasoningLevel::low);
    frame();
    // The same copy works now. It therefore consults the page's current inputs when called and is
    // not tied to those of the moment it was copied.
    pick(AppReasoningLevel::ultra);
    EXPECT_EQ(state->settings().reasoningLevel, AppReasoningLevel::ultra);
}

TEST_F(ShellChatWorkspaceTest, OtherSectionsShowTheirPlaceholderAndLinksReachTheShell) {
    view = std::make_unique<ShellChatWorkspace>(*state);
    view->resize(900, 700);
    view->refresh(false, AppSection::chat);
    ASSERT_TRUE(view->chat());
    // The link starts at the page widget and finds the shell through the scope, which supplies
    // "chat-1" on the way to the targets.
    EXPECT_TRUE(ChatLinkScope::open(view->chat(), QStringLiteral("https://example.test/")));
    EXPECT_EQ(targets->log, QStringList{"chat-1 https://example.test/"});

    view->refresh(false, AppSection::settings);
    frame();
    // The chat page is gone after the switch, so a pointer taken from chat() earlier must not be
    // used beyond this point.
    EXPECT_FALSE(view->chat());
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("settings-page")));
}

TEST_F(ShellChatWorkspaceTest, TheLegacyEntryPreparesThenShowsTheRecoveryPageWhileStillCurrent) {
    // The entry has no parent widget, so the test owns it.
    std::unique_ptr<QWidget> entry(ShellChatWorkspace::buildLegacyRecovery(*state));
    auto* preparing = entry->findChild<QLabel*>(QStringLiteral("legacy-recovery-preparing"));
    ASSERT_TRUE(preparing);
    EXPECT_EQ(preparing->text(), "正在准备旧记录恢复入口…");
    EXPECT_FALSE(entry->findChild<LegacySessionRecoveryView*>());
    // The recovery page is prepared asynchronously: until the event loop has run, the entry shows
    // just the label checked above.
    ASSERT_TRUE(test::spinUntil([&] { return entry->findChild<LegacySessionRecoveryView*>() != nullptr; }));
    EXPECT_EQ(entry->findChild<LegacySessionRecoveryView*>()->objectName(), "legacy-recovery-");

    // Built for a store that is gone: the page never comes.
    std::unique_ptr<QWidget> stale(ShellChatWorkspace::buildLegacyRecovery(*state));
    // The store is swapped before the event loop gets a chance to finish the preparation, which
    // then belongs to a store no longer in use.
    state->conversations().setSessionStore(LocalSessionStore::inMemory());
    // Something that must not happen cannot be waited for, so a few passes of the loop give the
    // page its chance to appear.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(stale->findChild<LegacySessionRecoveryView*>());
    EXPECT_TRUE(stale->findChild<QLabel*>(QStringLiteral("legacy-recovery-preparing")));
}

// Writes pictures for a person to look at; the test itself checks only that saving them works.
TEST_F(ShellChatWorkspaceTest, Pictures) {
    const QString dir = test::artifactDir(QStringLiteral("shell"));
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        // The colours are shared by the whole process, so they are set before the view is built.
        KeltoColors::use(theme);
        const KeltoThemeData data = KeltoTheme::build(theme);
        view = std::make_unique<ShellChatWorkspace>(*state);
        view->setPalette(data.palette);
        view->setFont(data.font);
        view->setStyleSheet(data.styleSheet);
        view->setAutoFillBackground(true);
        view->resize(900, 640);
        view->refresh(false, AppSection::chat);
        view->show();
        // Forty frames of 17 ms move the clock by 680 ms, which lets timed changes settle before
        // the picture is taken.
        for (int i = 0; i < 40; ++i) frame();
        const QString path =
            dir + QStringLiteral("/shell-chat-workspace-%1.png")
                      .arg(theme == InterfaceTheme::light ? QStringLiteral("light") : QStringLiteral("dark"));
        ASSERT_TRUE(view->grab().toImage().save(path)) << path.toStdString();
        view.reset();
    }
    // Back to light, so that later tests in this process do not inherit the dark colours.
    KeltoColors::use(InterfaceTheme::light);
}

}  // namespace
}  // namespace kelto
