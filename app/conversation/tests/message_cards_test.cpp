// The message cards of the list: which card a message gets, the answer's
// actions and their copy notice, the diagnostics action only when the run
// left its file, and a thinking card's fold.

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/conversation/conversation_openers.h"
#include "app/conversation/tests/execution_test_support.h"
#include "app/conversation/tests/frame_test_support.h"
#include "app/conversation/views/assistant_action_button.h"
#include "app/conversation/views/chat_message_card.h"
#include "app/conversation/views/message_card.h"
#include "app/conversation/views/process_stream_block.h"
#include "app/conversation/views/thinking_message_card.h"
#include "app/ui/views/kelto_fonts.h"
#include "engine/testing/test_support.h"
#include "app/conversation/tests/chat_message_makers.h"

namespace kelto {
namespace {

using chattest::message;
using test::u8;

// Each entry starts with the name of the call, so a test can tell a revealed file from an opened
// one even when the path is the same.
class RecordingOpeners final : public ConversationOpeners {
public:
    void openLink(const QString& link) override { log << QStringLiteral("link:") + link; }
    void openPath(const QString& path) override { log << QStringLiteral("path:") + path; }
    void reveal(const QString& path) override { log << QStringLiteral("reveal:") + path; }
    QStringList log;
};

// The author outranks the kind: an assistant message signed by the user still gets the user form,
// as the second row shows.
TEST(MessageCards, FormFollowsKindAndAuthor) {
    struct Case {
        ChatMessageKind kind;
        const char* author;
        ChatMessageCard::Form form;
    } cases[] = {
        {ChatMessageKind::user, "你", ChatMessageCard::Form::user},
        {ChatMessageKind::assistant, "你", ChatMessageCard::Form::user},  // authored by the user
        {ChatMessageKind::assistant, "Kelto", ChatMessageCard::Form::answer},
        {ChatMessageKind::thinking, "Kelto", ChatMessageCard::Form::thinking},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatMessageCard::formFor(message(u8("x"), c.kind, u8(c.author))), c.form) << c.author;
}

TEST(MessageCards, ThinkingCardTitleBodyAndFold) {
    test::Language zh(false);
    test::setAnimations(false);  // the fold opens at once
    ChatMessage one = message(u8("已思考"), ChatMessageKind::thinking, QStringLiteral("Kelto"));
    ThinkingMessageCard single(one);
    // The message has no seconds set, and the title differs from its only line.
    EXPECT_EQ(single.block()->title(), u8("已处理"));
    EXPECT_FALSE(single.block()->canToggle());  // a single line has no body
    // Toggling a card that cannot fold has to leave it closed, not open an empty body.
    single.block()->toggle();
    EXPECT_FALSE(single.block()->isExpanded());

    // The first line serves as the headline and is no part of the body. The empty line and the one
    // of two spaces are dropped as well, which leaves two lines.
    ChatMessage many =
        message(u8("已思考\n\n读取文件 a.md\n  \n运行测试"), ChatMessageKind::thinking, QStringLiteral("Kelto"));
    // 75 seconds split into 1 minute and 15 seconds in the title.
    many.thinkingSeconds = 75;
    EXPECT_EQ(ThinkingMessageCard::bodyOf(many.text), u8("读取文件 a.md\n运行测试"));
    ThinkingMessageCard card(many);
    EXPECT_EQ(card.block()->title(), u8("已思考 1 分 15 秒"));
    EXPECT_TRUE(card.block()->canToggle());
    EXPECT_FALSE(card.block()->isExpanded());
    card.block()->toggle();
    EXPECT_TRUE(card.block()->isExpanded());
    EXPECT_EQ(card.block()->lines().size(), 2);
    // The setting outlives the test. The checks above are all EXPECT, so a failing one does not
    // skip this line.
    test::setAnimations(true);
}

TEST(MessageCards, AnswerActionsCopyNoticeAndDiagnostics) {
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    // The copy notice runs on this clock, so its end is reached by advancing and not by waiting.
    test::ScopedManualClock clock;
    QTemporaryDir folder;
    RecordingOpeners openers;
    QStringList copied;
    MessageCardCallbacks callbacks;
    callbacks.openers = &openers;
    // The text is taken by value and so lives in the coroutine's own frame. Nothing is awaited, so
    // the copy finishes in the same call.
    callbacks.copy = [&](QString text) -> QCoro::Task<void> {
        copied << text;
        co_return;
    };
    // No card has index -1, so a retry that was not called cannot be mistaken for one.
    int retried = -1;
    callbacks.retry = [&](int index) { retried = index; };

    MessageCardInputs in;
    in.message = message(u8("答案"), ChatMessageKind::assistant, QStringLiteral("Kelto"));
    in.message.artifactDir = folder.path();
    in.index = 3;
    in.showDiagnostics = true;
    {
        // Built while the folder is still empty. The inner block destroys this card before the
        // file is written, so the second half starts from a fresh one.
        MessageCard card(in, callbacks, ChatListPieces::plain());
        EXPECT_EQ(card.diagnosticsButton(), nullptr);  // no file yet
        QStringList labels;
        for (auto* a : card.actions()) labels << a->label();
        EXPECT_EQ(labels, (QStringList{u8("复制"), u8("重新生成"), u8("反馈")}));
        QStringList keys;
        for (auto* a : card.actions()) keys << a->objectName();
        EXPECT_EQ(keys, (QStringList{"answer-action-copy", "answer-action-regenerate", "answer-action-feedback"}));
        // The second action is regenerate, as the two lists above establish. It must hand back the
        // index from the inputs, 3, and not its own place in the row.
        test::tap(card.actions()[1]);
        EXPECT_EQ(retried, 3);
        test::tap(card.copyButton());
        // Lets the card go on after the copy task, which is when its label can change.
        QCoreApplication::processEvents();
        EXPECT_EQ(copied, QStringList{u8("答案")});
        EXPECT_EQ(card.copyButton()->label(), u8("已复制"));
        // The two steps stop just before and just after the end of the notice: at 1399 it still
        // shows, at 1401 the normal label is back.
        clock->advance(1399);
        EXPECT_EQ(card.copyButton()->label(), u8("已复制"));
        clock->advance(2);
        EXPECT_EQ(card.copyButton()->label(), u8("复制"));
    }
    // Written before the next card is built, so that the card finds the file when it decides on
    // its actions.
    test::writeFile(folder.filePath(QStringLiteral("diagnostic_events.jsonl")), "{}\n");
    MessageCard card(in, callbacks, ChatListPieces::plain());
    ASSERT_NE(card.diagnosticsButton(), nullptr);
    EXPECT_EQ(card.diagnosticsButton()->accessibleName(), u8("运行诊断"));
    EXPECT_EQ(card.diagnosticsButton()->objectName(), "answer-action-diagnostics");
    test::tap(card.diagnosticsButton());
    // The log holds this one entry, so the file is revealed in its folder, not opened, and the
    // retry and copy taps before it reached no opener.
    EXPECT_EQ(openers.log,
              QStringList{QStringLiteral("reveal:") + folder.filePath(QStringLiteral("diagnostic_events.jsonl"))});
    // Not shown when the workspace does not show diagnostics.
    in.showDiagnostics = false;
    // The file is still there, so the flag alone takes the button away, and it does so on a card
    // already built.
    card.setInputs(in);
    EXPECT_EQ(card.diagnosticsButton(), nullptr);
}

TEST(MessageCards, StopReceiptIsMutedText) {
    MessageCardInputs in;
    in.message = message(u8("已请求停止本轮任务。"), ChatMessageKind::assistant, QStringLiteral("Kelto"));
    MessageCard card(in, {}, ChatListPieces::plain());
    EXPECT_TRUE(card.isStopReceipt());
    EXPECT_EQ(card.reveal(), nullptr);  // plain muted text, no Markdown reveal
    // Only the text changes, so it is the wording that marks a stop receipt. The same card must
    // drop the muted form and create the reveal when its inputs are replaced.
    in.message.text = u8("正常回答");
    card.setInputs(in);
    EXPECT_FALSE(card.isStopReceipt());
    EXPECT_NE(card.reveal(), nullptr);
}

}  // namespace
}  // namespace kelto
