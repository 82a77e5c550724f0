/*
 * Runs the shell's message actions against a conversation "a" whose six messages are fixed by the
 * fixture's constructor, so the tests address messages by index. Editing is checked through the
 * composer, the draft, the runtime view and the stored project. For feedback, a test first sets
 * what the dialog will answer, then awaits the action and reads the neighbours' log and the
 * notices. The last test swaps in a shell state built with different ports.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "app/shell/tests/conversation_operations_fixture.h"
#include "app/shell/tests/shell_state_options.h"

namespace kelto {
namespace {

using test::answerMessage;
using test::userMessage;

class MessageActionsTest : public test::ConversationOperationsTest {
protected:
    MessageActionsTest() {
        conversation("a", "A");
        ChatMessage second = userMessage("second");
        AttachmentItem attachment;
        attachment.path = "/tmp/spec.pdf";
        second.attachments = {attachment};
        // Indexes used below: 0 is "  first  ", 1 "one", 2 "second" with its attachment, 3 "two",
        // 4 a blank answer, 5 "third". Adding or moving a message shifts what the tests ask for.
        conversations().messages["a"] = {userMessage("  first  "), answerMessage("one"), second,
                                         answerMessage("two"),     answerMessage("   "), userMessage("third")};
        AccountSession account;
        account.accountId = "acct";
        account.accessToken = "t";
        account.provider = "zemtrel";
        auth.account = account;
    }
    ShellMessageActions& actions() { return ops().actions(); }
};

TEST_F(MessageActionsTest, EditingAMiddlePromptDropsTheRest) {
    actions().editUserMessage(2);
    EXPECT_EQ(conversations().messages.value("a").size(), 2);
    // The caret lands at the end of the restored prompt: "second" has 6 characters.
    EXPECT_EQ(conversations().composer.value(), ComposerTextValue::collapsedAt("second", 6));
    EXPECT_EQ(conversations().composerAttachments.size(), 1);
    EXPECT_EQ(conversations().drafts.value("a"), "second");
    const RuntimeUiState runtime = conversations().runtimeViews.value("a");
    EXPECT_EQ(runtime.taskSummary, S::statusEditing());
    EXPECT_EQ(runtime.status, "ready");
    EXPECT_EQ(runtime.route, "idle");
    EXPECT_EQ(stored().findProject("a")->messages.size(), 2);

    // Not a prompt, out of range, or a busy conversation: nothing.
    for (int index : {1, -1, 9}) actions().editUserMessage(index);
    // Index 0 is a prompt that could be edited, so the running mark alone must stop the edit here.
    conversations().running.insert("a");
    actions().editUserMessage(0);
    EXPECT_EQ(conversations().messages.value("a").size(), 2);
}

TEST_F(MessageActionsTest, FeedbackIsSentOrKept) {
    // The search walks back from the index and trims what it finds: 3 reaches the prompt at 2, 1
    // reaches "  first  " at 0, and 0 has nothing before it. An index past the end, such as 99,
    // starts at the last message.
    EXPECT_EQ(actions().previousUserPromptForAssistant("a", 3), "second");
    EXPECT_EQ(actions().previousUserPromptForAssistant("a", 1), "first");
    EXPECT_EQ(actions().previousUserPromptForAssistant("a", 0), "");
    EXPECT_EQ(actions().previousUserPromptForAssistant("a", 99), "third");

    test::await(actions().feedbackAssistantAnswer(4));  // an empty answer opens no dialog
    EXPECT_TRUE(dialogs->log.isEmpty());

    dialogs->feedbackAnswer = QHash<QString, QString>{{"type", "helpful"}, {"comment", "clear"}};
    test::await(actions().feedbackAssistantAnswer(3));
    ASSERT_EQ(neighbours->log.size(), 2);
    EXPECT_TRUE(neighbours->log[0].contains(R"("feedbackType":"helpful")"));
    EXPECT_TRUE(neighbours->log[0].contains(R"("prompt":"second","answer":"two")"));
    EXPECT_EQ(neighbours->log[1], "feedback.flush");
    // When the flush does not send, the feedback stays in a pending file and the notice turns from
    // info into a warning.
    neighbours->sendOnFlush = false;
    // An empty map is a submitted dialog with nothing filled in, so the type falls back to "issue"
    // and the comment to "". It differs from the reset below, which means cancelled.
    dialogs->feedbackAnswer = QHash<QString, QString>{};
    test::await(actions().feedbackAssistantAnswer(1));
    EXPECT_TRUE(neighbours->log[2].contains(R"("feedbackType":"issue","comment":"")"));
    EXPECT_EQ(notices(), QStringList({"info 反馈已提交|感谢反馈，我们会用它改进 Kelto。",
                                      "warning 反馈已保存|连接恢复后会自动补交这条反馈。"}));
    EXPECT_TRUE(QFile::exists(neighbours->pendingFiles.value(0)));

    dialogs->feedbackAnswer.reset();  // cancelled
    test::await(actions().feedbackAssistantAnswer(1));
    // Two submissions made two entries apiece; the cancelled one adds none.
    EXPECT_EQ(neighbours->log.size(), 4);
}

TEST_F(MessageActionsTest, WithoutAnOutboxNoFeedbackIsOffered) {
    state.reset();
    auto make = [this] {
        KeltoShellStateOptions options =
            test::shellStateOptions(&messenger, &auth, &jorv, &space, home.file("prefs.json"));
        options.conversation = test::RecordingConversationNeighbours::ports(neighbours, dialogs, false);
        return std::make_unique<KeltoShellState>(std::move(options));
    };
    state = make();
    conversations().messages["wendrix-desktop"] = {userMessage("q"), answerMessage("a")};
    // The dialog would answer if it were opened, so the empty logs show that the action stopped
    // before asking.
    dialogs->feedbackAnswer = QHash<QString, QString>{};
    EXPECT_FALSE(actions().feedbackOffered());
    test::await(actions().feedbackAssistantAnswer(1));
    EXPECT_TRUE(dialogs->log.isEmpty());
    EXPECT_TRUE(neighbours->log.isEmpty());
}

}  // namespace
}  // namespace kelto
