// The main path of the conversation list: a scripted run of the agent
// runtime stand-in (headings, a table, dotless numbered lines, a rust fence
// and an image generation), its deltas appended to the answer and its events
// folded into the run's timeline as the shell does, shown live.

#include <QApplication>
#include <QCursor>
#include <QTest>

#include <gtest/gtest.h>

#include "app/conversation/chunk_reveal.h"
#include "app/conversation/tests/execution_test_support.h"
#include "app/conversation/tests/frame_test_support.h"
#include "app/conversation/views/answer_reveal.h"
#include "app/conversation/views/chat_image_results_view.h"
#include "app/conversation/views/chat_list_view.h"
#include "app/conversation/views/chat_message_card.h"
#include "app/conversation/views/chat_workspace.h"
#include "app/conversation/views/kelto_code_block_builder.h"
#include "app/conversation/views/markdown_text.h"
#include "app/conversation/views/message_card.h"
#include "app/runtime/testing/runtime_standin.h"
#include "app/ui/composer_text_controller.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_fonts.h"
#include "engine/json_read.h"
#include "engine/testing/on_x11.h"
#include "app/conversation/tests/chat_message_makers.h"

namespace kelto {
namespace {

using chattest::message;
using test::u8;

// Events arrive through the run's callback, which updates the timeline and the answer, hands the
// workspace fresh inputs and draws frames before it returns. Checks made while streaming sit
// inside that callback; those on the finished answer follow after the run has ended.
TEST(ChatWorkspaceRuntime, AStreamedMarkdownAnswerFollowsRevealsAndHighlightsItsRustOnceClosed) {
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    test::setAnimations(true);
    S::setUiLanguage(QString::fromUtf8("简体中文"));
    test::ScopedManualClock clock;  // before the controller, which keeps the clock it finds
    test::StandinFixture f;
    // Parks the pointer outside the window, which is placed at 300, 100, so that no card is
    // hovered.
    QCursor::setPos(2, 2);

    // Earlier turns, so the list has somewhere to follow to.
    QList<ChatMessage> history;
    for (int i = 0; i < 12; ++i) {
        history << message(QStringLiteral("问题 %1").arg(i), ChatMessageKind::user, u8("你"))
                << message(QStringLiteral("回答 %1\n\n一段说明文字，写得稍长一些以便占几行。").arg(i),
                           ChatMessageKind::assistant, QStringLiteral("Kelto"));
    }
    // The same text is the last question in the list and the input of the run.
    const QString prompt = QStringLiteral("scenario:replay:markdown");
    history << message(prompt, ChatMessageKind::user, u8("你"));

    ExecutionTimeline timeline(QStringLiteral("run-md"), clock->epochMillis());
    QString answer;
    ChatWorkspaceInputs in;
    in.conversationId = QStringLiteral("c1");
    in.composer.workspaceRoot = f.records.path();
    // Builds the whole input anew from the history, the encoded timeline and the answer so far. It
    // captures by reference, so it has to be called after those have changed. Until the first
    // answer text arrives there is no assistant message after the run.
    auto inputsNow = [&] {
        ChatWorkspaceInputs next = in;
        next.messages = history;
        next.messages << message(timeline.encode(), ChatMessageKind::pipeline, QStringLiteral("Kelto"));
        if (!answer.isEmpty()) next.messages << message(answer, ChatMessageKind::assistant, QStringLiteral("Kelto"));
        return next;
    };

    test::PaperGround window(0);
    window.resize(1000, 760);
    window.move(300, 100);
    ComposerTextController draft;
    in.runActive = true;
    auto* workspace =
        new ChatWorkspace(&draft, inputsNow(), {}, ChatListPieces::plain(), ComposerPieces::plain(), *clock, &window);
    workspace->setGeometry(0, 0, 1000, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // One frame is 16 ms of manual time followed by the pending events. Animations stand still
    // unless this is called.
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clock->advance(16);
            QCoreApplication::processEvents();
        }
    };
    // Following can only be judged once the opening position is decided, so the run starts after
    // that.
    ASSERT_TRUE(test::spinUntil([&] {
        frames(1);
        return workspace->isPositionDecided();
    }));
    ChatListView* list = workspace->list();

    bool done = false;
    int deltas = 0;
    int followedChecks = 0, followed = 0;
    bool sawPartialReveal = false;
    bool sawOpenFence = false;
    RuntimeRunInputs run = f.inputs(prompt);
    // The callback never suspends, so an event is folded in, shown and checked in one go.
    run.onEvent = [&](Json event) -> QCoro::Task<void> {
        timeline.accept(event);
        if (jsonread::string(event, "type") == QLatin1String("stream")) {
            const Json& ev = jsonread::objectOrEmpty(event, "event");
            // Stream text with another display target goes into the timeline only and must not
            // leak into the answer.
            const bool toAnswer =
                jsonread::string(jsonread::objectOrEmpty(ev, "display"), "target") == QLatin1String("answer");
            if (toAnswer && jsonread::string(ev, "type") == QLatin1String("message.delta")) {
                answer += jsonread::string(ev, "text");
                ++deltas;
            }
        }
        in.answerStreaming = !answer.isEmpty();
        in.revision += 1;
        workspace->setInputs(inputsNow());
        // Ten frames give the chase 160 ms to catch up before the distance to the end is measured.
        frames(10);
        ++followedChecks;
        // The chase eases in (a spring): the growing tail stays in view.
        if (workspace->isAutoFollowing() && list->maxScrollExtent() - list->pixels() <= list->viewportHeight() / 2)
            ++followed;
        // Looks the cards up again after the update and skips those without a reveal and those of
        // earlier answers.
        for (auto* card : list->findChildren<MessageCard*>()) {
            if (!card->reveal() || !card->inputs().latest) continue;
            if (card->reveal()->isRevealing()) sawPartialReveal = true;
            // While the fence is open the code stays plain.
            if (answer.count(QStringLiteral("```")) == 1) {
                // Exactly one fence marker in the text means opened but not closed. The flag
                // proves that this state was met; without it the check below could pass by never
                // running.
                sawOpenFence = true;
                for (auto* code : card->reveal()->markdown()->codeBlocks()) EXPECT_FALSE(code->isHighlighted());
            }
        }
        co_return;
    };
    // The coroutine reads its captures from this lambda object, so the lambda has to stay a named
    // variable until the run is done.
    auto body = [&]() -> QCoro::Task<void> {
        auto running = f.controller->run(std::move(run));
        co_await running;
        done = true;
    };
    auto waiting = body();
    // The condition also draws a frame on each pass, so the clock and the window keep moving while
    // the run is awaited.
    ASSERT_TRUE(test::spinUntil(
        [&] {
            frames(1);
            return done;
        },
        60000));
    EXPECT_GE(deltas, 18);
    // The list kept the growing tail in view on (nearly) every event.
    EXPECT_EQ(followed, followedChecks);
    EXPECT_TRUE(sawPartialReveal);
    EXPECT_TRUE(sawOpenFence);

    // The timeline is ended and both flags are cleared before a single update, so the workspace
    // sees the end of the run as one change.
    timeline.finish(QStringLiteral("completed"));
    in.runActive = false;
    in.answerStreaming = false;
    in.revision += 1;
    workspace->setInputs(inputsNow());
    MessageCard* card = nullptr;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            frames(2);
            // The search starts over on each pass because a row may have been rebuilt since the
            // last one, and a pointer kept from then could be stale.
            card = nullptr;
            for (auto* c : list->findChildren<MessageCard*>())
                if (c->inputs().latest) card = c;
            if (!card || !card->reveal() || card->reveal()->isRevealing()) return false;
            // Highlighting may come later than the end of the reveal, so both are waited for.
            const auto codes = card->reveal()->markdown()->codeBlocks();
            return !codes.empty() && codes.front()->isHighlighted();
        },
        20000));
    // Nothing is held back at the end: the revealed count equals that of the whole text.
    EXPECT_EQ(card->reveal()->revealedRunes(), runeCount(answer));
    frames(60);
    EXPECT_LE(list->maxScrollExtent() - list->pixels(), 0.5);
    MarkdownText* md = card->reveal()->markdown();
    const auto codes = md->codeBlocks();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes.front()->language(), QStringLiteral("rust"));
    bool orderedList = false, table = false, heading = false;
    for (const MarkdownBlock& b : md->blocks()) {
        // Three separate lists of one item each would not pass; the lines have to form one ordered
        // list of three.
        orderedList = orderedList || (b.kind == MarkdownBlock::Kind::list && b.ordered && b.items.size() == 3);
        table = table || b.kind == MarkdownBlock::Kind::table;
        heading = heading || b.kind == MarkdownBlock::Kind::heading;
    }
    EXPECT_TRUE(orderedList);  // the dotless numbered lines became one list
    EXPECT_TRUE(table);
    EXPECT_TRUE(heading);
    // The image generation is the answer's run's: its slot and allowance line.
    auto* images = list->findChild<ChatImageResults*>();
    // Rows away from the viewport may not be built, and then findChild finds nothing. The history
    // holds 12 pairs and the prompt, 25 messages, so the jump goes to index 24, the question just
    // before the run.
    if (!images) {
        workspace->jumpToTurn(int(history.size()) - 1);
        frames(60);
        images = list->findChild<ChatImageResults*>();
    }
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(images->imageSlots().size(), 1);
    EXPECT_EQ(images->imageSlots()[0].imagePath, QStringLiteral("artifacts/run-md/diagram.png"));
    EXPECT_EQ(images->allowanceText(), u8("Árvel · 本期剩余 41/100 张 · 今日剩余 9/10 张"));
    // Locals are destroyed in reverse order, so draft would go before window. Left to its parent,
    // the workspace would outlive the controller it was given.
    delete workspace;
}

}  // namespace
}  // namespace kelto
