// The conversation list in a real window on the manual clock's frames:
// loading a long history, restoring a position, following the tail and
// stopping the moment the user scrolls, jumping to a turn, the scrollbar,
// the "new answer" badge, and what a screen reader reads.

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/conversation/tests/execution_test_support.h"
#include "app/conversation/views/chat_image_results_view.h"
#include "app/conversation/views/message_card.h"
#include "app/conversation/views/process_stream_block.h"
#include "app/conversation/views/thinking_message_card.h"
#include "app/conversation/views/turn_ruler.h"
#include "app/conversation/views/chat_list_view.h"
#include "app/conversation/views/chat_message_card.h"
#include "app/conversation/views/chat_return_to_latest_button.h"
#include "app/conversation/views/chat_workspace.h"
#include "app/conversation/views/composer.h"
#include "app/conversation/views/execution_live_status.h"
#include "app/conversation/views/stable_chat_scrollbar.h"
#include "app/ui/composer_text_controller.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/conversation/tests/frame_test_support.h"
#include "app/ui/views/global_loading_surface.h"
#include "app/ui/views/kelto_fonts.h"
#include "engine/testing/test_support.h"
#include "engine/testing/on_x11.h"
#include "app/conversation/tests/chat_message_makers.h"

namespace kelto {
namespace {

using chattest::answer;
using chattest::message;
using chattest::user;
using test::u8;

// `count` messages, a question and a few lines of answer each.
QList<ChatMessage> conversation(int count) {
    QList<ChatMessage> out;
    for (int i = 0; i < count; ++i) {
        // Even indexes are questions and odd ones answers, so an even count ends with an answer
        // and an even index can serve as the target of a jump to a user turn.
        if (i % 2 == 0)
            out << user(QStringLiteral("问题 %1：这一段该怎么改？").arg(i));
        else
            out << answer(
                QStringLiteral("第 %1 条回答。\n\n先看输入，再看输出；最后把两段合在一起，检查边界情况。").arg(i));
    }
    return out;
}

// Without a snapshot the list opens at its end; with one it opens at the given pixels.
ChatWorkspaceInputs inputsOf(QList<ChatMessage> messages, std::optional<ChatScrollSnapshot> snapshot = std::nullopt) {
    ChatWorkspaceInputs in;
    in.conversationId = QStringLiteral("c1");
    in.messages = std::move(messages);
    in.initialSnapshot = snapshot;
    in.composer.workspaceRoot = QStringLiteral("/tmp");
    return in;
}

// Opens one workspace at a time in a shared window. A test changes m_in and calls update() to
// deliver it, then frames() to let the result play out. The clock is the first member, so it is
// there before the others and goes last.
class ChatWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KeltoFonts::ensureLucide());
        test::setAnimations(true);
        // Theme and language are global settings that another test may have changed, so both are
        // set again before each test.
        KeltoColors::use(InterfaceTheme::light);
        S::setUiLanguage(QString::fromUtf8("简体中文"));
        m_window.resize(1000, 760);
        m_window.move(300, 100);
        // No row is under the pointer (a hovered card shows more).
        QCursor::setPos(2, 2);
    }
    // Runs before the members are destroyed. m_draft would otherwise go before m_window, which is
    // the workspace's parent. Deleting null is harmless, but a test that deletes the workspace
    // itself has to reset the pointer.
    void TearDown() override {
        delete m_workspace;
        QCoreApplication::processEvents();
    }

    ChatWorkspace* open(ChatWorkspaceInputs in) {
        ChatWorkspaceCallbacks callbacks;
        callbacks.onSnapshot = [this](const QString& id, const ChatScrollSnapshot& s) {
            m_snapshots.append({id, s.pixels});
        };
        // The copy is taken before the inputs are moved into the workspace; update() sends this
        // copy, so later changes build on what was opened.
        m_in = in;
        m_workspace = new ChatWorkspace(&m_draft, std::move(in), callbacks, ChatListPieces::plain(),
                                        ComposerPieces::plain(), *m_clock, &m_window);
        m_workspace->setGeometry(0, 0, m_window.width(), m_window.height());
        // When a test opens a second workspace the window is already visible, and a child added to
        // a visible window stays hidden until it is shown.
        m_workspace->show();
        m_window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        return m_workspace;
    }
    // Moves manual time on by 16 ms a frame, so frames(30) is 480 ms of animation however long it
    // really takes.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            m_clock->advance(16);
            QCoreApplication::processEvents();
        }
    }
    // Frames until the position is settled (the history decodes on a worker).
    bool settle() {
        return test::spinUntil([this] {
            frames(1);
            return m_workspace->isPositionDecided();
        });
    }
    // Sends m_in as it stands; tests that change the text of a message also raise the revision in
    // several places.
    void update() { m_workspace->setInputs(m_in); }
    // A positive angle scrolls up, and 120 is one notch of a common wheel. The event is sent
    // straight to the viewport, so the real pointer stays parked. No manual time passes here.
    void wheel(int angle) {
        QWidget* viewport = m_workspace->list()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &e);
        QCoreApplication::processEvents();
    }
    ChatListView* list() const { return m_workspace->list(); }
    // The distance still to scroll: 0 at the very end.
    double extentAfter() const { return list()->maxScrollExtent() - list()->pixels(); }

    test::ScopedManualClock m_clock;
    test::PaperGround m_window{0};  // the section's paper behind the list
    ComposerTextController m_draft;
    ChatWorkspace* m_workspace = nullptr;
    ChatWorkspaceInputs m_in;
    QList<std::pair<QString, double>> m_snapshots;
};

// 320 messages get the loader and 299, in the next test, do not, so the limit lies between the
// two.
TEST_F(ChatWorkspaceTest, LongHistoryLoadsBehindTheSurfaceThenSettlesAtTheEnd) {
    open(inputsOf(conversation(320)));
    EXPECT_TRUE(m_workspace->showsHistoryLoader());
    // The surface is found by its object name, which ends with the conversation id.
    auto* surface = m_window.findChild<GlobalLoadingSurface*>(QStringLiteral("history-loading-c1"));
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isCovering());
    // The list is empty and at 0 at this point. A report sent now would replace the remembered
    // position with 0.
    EXPECT_EQ(list()->pixels(), 0);
    EXPECT_TRUE(m_workspace->entries().entries.isEmpty());
    frames(1);
    // Nothing is reported while loading: the remembered position stays.
    EXPECT_TRUE(m_snapshots.isEmpty());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(m_workspace->isHistoryPrepared());
    EXPECT_LE(extentAfter(), 0.5);
    // The extent covers the whole history although few rows exist, which is why the number of
    // built rows is checked as well.
    EXPECT_GT(list()->maxScrollExtent(), 10000);
    EXPECT_TRUE(m_workspace->isAutoFollowing());
    // Only the rows near the viewport were built.
    EXPECT_LT(list()->builtRows().size(), 80u);
    frames(2);
    ASSERT_FALSE(m_snapshots.isEmpty());
    EXPECT_NEAR(m_snapshots.last().second, list()->maxScrollExtent(), 0.5);
}

TEST_F(ChatWorkspaceTest, ShortConversationStartsWithoutTheLoader) {
    open(inputsOf(conversation(299)));
    // The entries are there without a single frame being advanced, unlike with the long history
    // above.
    EXPECT_FALSE(m_workspace->showsHistoryLoader());
    EXPECT_FALSE(m_workspace->entries().entries.isEmpty());
}

// A snapshot within 1 px of the end follows new content; one higher up
// stays where it was, paused.
TEST_F(ChatWorkspaceTest, RestoredSnapshotDecidesFollowing) {
    // Short enough that every row is measured: the end is exact.
    open(inputsOf(conversation(10)));
    ASSERT_TRUE(settle());
    frames(4);
    // The first opening only measures the extent. The cases below reopen the same ten messages
    // with positions counted back from it.
    const double max = list()->maxScrollExtent();
    ASSERT_GT(max, 150);
    delete m_workspace;
    m_workspace = nullptr;

    struct Case {
        double below;
        // 0.8 px above the end counts as being at the end; 120 px does not.
        bool follows;
    } cases[] = {{0.8, true}, {120, false}};
    for (const Case& c : cases) {
        open(inputsOf(conversation(10), ChatScrollSnapshot{max - c.below}));
        ASSERT_TRUE(settle());
        frames(2);
        // The tolerance of 1 px also admits a follower that has already moved the last 0.8 px to
        // the end.
        EXPECT_NEAR(list()->pixels(), std::max(0.0, max - c.below), 1.0) << c.below;
        EXPECT_EQ(m_workspace->isAutoFollowing(), c.follows) << c.below;
        EXPECT_EQ(m_workspace->isAutoFollowPaused(), !c.follows) << c.below;
        // New content arrives: a follower goes to the end, a paused list stays.
        const double before = list()->pixels();
        // An answer is added rather than a question, since a question from the user would resume
        // following even in the paused case.
        m_in.messages << answer(QStringLiteral("新的一段回答\n\n更多内容"));
        m_in.runActive = true;
        m_in.revision += 1;
        update();
        frames(30);
        if (c.follows)
            EXPECT_LE(extentAfter(), 0.5);
        else
            EXPECT_NEAR(list()->pixels(), before, 1.0);
        // The next case needs a fresh workspace, and the reset pointer keeps TearDown from
        // deleting this one a second time.
        delete m_workspace;
        m_workspace = nullptr;
    }
}

TEST_F(ChatWorkspaceTest, WheelStopsFollowingAndReachingTheEndResumesIt) {
    open(inputsOf(conversation(40)));
    ASSERT_TRUE(settle());
    frames(2);
    m_in.runActive = true;
    m_in.answerStreaming = true;
    m_in.messages << answer(QStringLiteral("流式"));
    update();
    frames(10);
    ASSERT_TRUE(m_workspace->isAutoFollowing());
    // A single notch is enough to stop following, even in the middle of a stream.
    wheel(120);  // up
    EXPECT_FALSE(m_workspace->isAutoFollowing());
    EXPECT_TRUE(m_workspace->isAutoFollowPaused());
    const double paused = list()->pixels();
    // The stream goes on; the list stays where the user put it.
    for (int i = 0; i < 5; ++i) {
        // The last message grows in place, as a streamed answer does, so the extent increases
        // below the viewport without new messages arriving.
        m_in.messages.last().text += QStringLiteral("\n\n又一段内容，继续增长。");
        m_in.revision += 1;
        update();
        frames(4);
    }
    EXPECT_NEAR(list()->pixels(), paused, 1.0);
    EXPECT_TRUE(m_workspace->returnButton()->isShowing());
    // Back to the end and released: following resumes.
    for (int i = 0; i < 60 && extentAfter() > 1.0; ++i) wheel(-120);
    // The wheel helper advances no time; these frames let the list notice that it has come to rest
    // at the end.
    frames(2);
    EXPECT_TRUE(m_workspace->isAutoFollowing());
    EXPECT_FALSE(m_workspace->isAutoFollowPaused());
}

TEST_F(ChatWorkspaceTest, SendingResumesFollowingEvenWhenPaused) {
    open(inputsOf(conversation(40)));
    ASSERT_TRUE(settle());
    frames(2);
    for (int i = 0; i < 6; ++i) wheel(120);
    ASSERT_TRUE(m_workspace->isAutoFollowPaused());
    // Only the new user message differs from the paused state: no run is marked active. An answer
    // added in the same situation leaves the list where it is, as the badge test shows.
    m_in.messages << user(QStringLiteral("再问一个问题"));
    update();
    frames(40);
    EXPECT_TRUE(m_workspace->isAutoFollowing());
    EXPECT_LE(extentAfter(), 0.5);
}

TEST_F(ChatWorkspaceTest, JumpToAnUnbuiltTurnConvergesWithinTwentyFourFrames) {
    open(inputsOf(conversation(320)));
    ASSERT_TRUE(settle());
    frames(2);
    // Index 40 is even and so a question. The list stands at the end of 320 messages, so this row
    // is not built and its place is only an estimate.
    const int target = 40;  // a user turn far above
    ASSERT_EQ(list()->source()->rowCount() > 0, true);
    m_workspace->jumpToTurn(target);
    EXPECT_EQ(m_workspace->currentTurn(), target);
    int n = 0;
    // The loop allows 44 frames, more than the 40 accepted below, so a slow jump fails there
    // instead of hanging. 240 ms of easing take 15 frames of 16 ms; the 40 are 24 for the search
    // and 16 for the ease.
    while (m_workspace->isJumping() && n < 24 + 20) {
        frames(1);
        ++n;
    }
    EXPECT_FALSE(m_workspace->isJumping());
    // The estimate and the steps found the anchor; then the 240 ms ease.
    EXPECT_LE(n, 24 + 16);
    // The anchor has to be registered by now, which shows that the jump got the row built.
    auto* anchor = qobject_cast<QWidget*>(m_workspace->anchors().anchorFor(target));
    ASSERT_NE(anchor, nullptr);
    // Measured in viewport coordinates: the turn has to end up in the upper third, not merely
    // somewhere in view.
    const int top = anchor->mapTo(list()->viewport(), QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LT(top, list()->viewportHeight() / 3);
}

TEST_F(ChatWorkspaceTest, ThumbNeverMovesBackWhileRowsBuiltLateGrowTheExtent) {
    // Opened at the top: the rows below count with their estimates.
    open(inputsOf(conversation(200), ChatScrollSnapshot{0}));
    ASSERT_TRUE(settle());
    frames(2);
    ASSERT_EQ(list()->pixels(), 0);
    double lastTop = m_workspace->scrollbar()->thumbTop();
    const double firstMax = list()->maxScrollExtent();
    int steps = 0;
    // The cap of 400 steps ends the loop even if the end keeps moving away as rows are measured.
    while (extentAfter() > 1 && steps < 400) {
        wheel(-240);
        const double top = m_workspace->scrollbar()->thumbTop();
        // The small allowance is for floating-point rounding only; a visible step back fails.
        EXPECT_GE(top + 1e-9, lastTop) << steps;
        lastTop = top;
        ++steps;
    }
    // If the estimates had been exact, the extent would not have changed and the loop above would
    // have proved nothing.
    EXPECT_NE(list()->maxScrollExtent(), firstMax);  // the estimates were not the real heights
    // The final place depends on the viewport's height alone: at 600 px it is 8 + 528 = 536,
    // whatever the extent has grown to.
    EXPECT_NEAR(m_workspace->scrollbar()->thumbTop(), 8 + (list()->viewportHeight() - 16 - 56), 0.5);
}

TEST_F(ChatWorkspaceTest, NewAnswerBadgeAppearsWhenRowsArriveWhileAway) {
    open(inputsOf(conversation(40)));
    ASSERT_TRUE(settle());
    frames(2);
    // Goes far enough up for the button to show. Nothing new has arrived yet, so it still carries
    // its plain label.
    for (int i = 0; i < 8; ++i) wheel(120);
    frames(10);
    ChatReturnToLatestButton* button = m_workspace->returnButton();
    EXPECT_TRUE(button->isShowing());
    EXPECT_FALSE(button->hasNewAnswer());
    EXPECT_EQ(button->label(), u8("回到最新消息"));
    // One answer arrives while the list is away from the end. No run is active, so the badge comes
    // from the new row alone.
    m_in.messages << answer(QStringLiteral("一条新回答"));
    update();
    frames(10);
    EXPECT_TRUE(button->hasNewAnswer());
    EXPECT_EQ(button->label(), u8("有新回答"));
    test::tap(button);
    // 60 frames, 960 ms, leave time for the scroll back to the end and for the button to go away.
    frames(60);
    EXPECT_LE(extentAfter(), 0.5);
    EXPECT_TRUE(m_workspace->isAutoFollowing());
    EXPECT_FALSE(button->isShowing());
}

// Every message is an accessible child reading its text, built or not,
// and a streaming answer reads what it says now.
TEST_F(ChatWorkspaceTest, ScreenReadersReadEveryMessage) {
    // Kept apart from m_in so that the names read below are compared with the texts as they were
    // given.
    QList<ChatMessage> messages = conversation(60);
    open(inputsOf(messages));
    ASSERT_TRUE(settle());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::List);
    // One child per message, though only the rows near the viewport are built; the children cannot
    // be taken from the row widgets.
    ASSERT_EQ(iface->childCount(), 60);
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), messages[0].text);
    EXPECT_EQ(iface->child(59)->text(QAccessible::Name), messages[59].text);
    EXPECT_TRUE(iface->child(0)->state().offscreen);  // far above, not built
    m_in.messages << answer(QStringLiteral("正在写"));
    m_in.answerStreaming = true;
    update();
    // The first update adds the message and the second changes its text in place, without raising
    // the revision. The interface obtained earlier has to give the new text, so neither the count
    // nor the name may be remembered from before.
    m_in.messages.last().text = QStringLiteral("正在写第二句");
    update();
    ASSERT_EQ(iface->childCount(), 61);
    EXPECT_EQ(iface->child(60)->text(QAccessible::Name), QStringLiteral("正在写第二句"));
}

// A stored run that does not decode leaves out only its own rows; the
// conversation opens and the other runs show.
TEST_F(ChatWorkspaceTest, UndecodableStoredRunHidesOnlyItself) {
    const ExecutionTimeline good = test::timelineOf(test::reads(2), "completed", 3000);
    QList<ChatMessage> messages = conversation(6);
    messages.insert(2, message(good.encode(), ChatMessageKind::pipeline, QStringLiteral("Kelto")));
    // Two ways to fail: valid JSON that is no usable timeline, and text that is not JSON at all.
    messages.insert(4, message(QStringLiteral("{\"version\":2}"), ChatMessageKind::pipeline, QStringLiteral("Kelto")));
    messages.insert(5, message(QStringLiteral("not json at all"), ChatMessageKind::pipeline, QStringLiteral("Kelto")));
    open(inputsOf(messages));
    ASSERT_TRUE(settle());
    frames(2);
    // Indexes refer to the message list after the three insertions, where the readable run is at 2
    // and the two broken ones at 4 and 5.
    EXPECT_EQ(m_workspace->entries().undecodable, (QList<int>{4, 5}));
    EXPECT_TRUE(m_workspace->entries().indexOf(QStringLiteral("run-1-completed")));
    EXPECT_FALSE(m_workspace->historyError());
    // Index 7 is the fifth message of the original six, moved by the three insertions. It comes
    // after both broken runs, so finding it shows that the list goes on past them.
    EXPECT_NE(list()->findChild<QWidget*>(QStringLiteral("chat-message-c1-7")), nullptr);
}

// A generated file that is missing, or is no picture, leaves its slot
// saying so; a produced file of another kind gets no picture slot.
TEST_F(ChatWorkspaceTest, ImageSlotsReportMissingAndUndecodableFiles) {
    QTemporaryDir folder;
    // fake.png exists but holds text. gone.png and notes.txt are named below and never created.
    const QString fake = folder.filePath(QStringLiteral("fake.png"));
    test::writeFile(fake, "not a picture");
    // The path sits under result.generated_image.path in the evidence, which is where the slot
    // takes it from.
    auto entryFor = [](const char* id, const QString& path) {
        Json evidence = Json::object();
        evidence["result"]["generated_image"]["path"] = qStringToJson(path);
        return test::action(QString::fromUtf8(id), "image_generation", "completed", {}, evidence, u8("完成"));
    };
    ChatImageResults images({entryFor("gone", folder.filePath(QStringLiteral("gone.png"))), entryFor("fake", fake),
                             entryFor("notes", folder.filePath(QStringLiteral("notes.txt")))},
                            false, ChatListPieces::plain(), &m_window);
    images.show();
    // All three entries keep a stage, including the one that has no picture to show.
    ASSERT_EQ(images.stages().size(), 3);
    EXPECT_EQ(images.imageSlots()[2].imagePath, QString());  // not an image: a slot with its message
    EXPECT_EQ(images.imageSlots()[2].message, u8("完成"));
    // The files are not tried at once, so the descriptions are waited for. A missing file and an
    // unreadable one end with the same text.
    ASSERT_TRUE(test::spinUntil([&] {
        return images.stages()[0]->accessibleDescription() == u8("图片不可用") &&
               images.stages()[1]->accessibleDescription() == u8("图片不可用");
    }));
    // The name is built from the entry's id, so a slot can be found without knowing its place in
    // the list.
    EXPECT_EQ(images.stages()[0]->objectName(), QStringLiteral("vuraze-slot-gone"));
}

// A plan with one step in each of four statuses, so that a single picture shows them all. The
// entry itself is running, whatever its steps say.
ExecutionEntry planEntry() {
    Json plan = Json::object();
    plan["steps"] = Json::array({Json::object({{"id", "s1"}, {"title", "读取现有配置"}, {"status", "completed"}}),
                                 Json::object({{"id", "s2"}, {"title", "改写迁移脚本"}, {"status", "in_progress"}}),
                                 Json::object({{"id", "s3"}, {"title", "运行回归测试"}, {"status", "pending"}}),
                                 Json::object({{"id", "s4"}, {"title", "核对权限"}, {"status", "blocked"}})});
    ExecutionEntry::Options options;
    options.evidence = plan;
    // A fixed time keeps the entry the same from run to run.
    options.at = 1'700'000'000'000;
    return ExecutionEntry(QStringLiteral("task-plan"), QStringLiteral("task_plan"), u8("计划"),
                          QStringLiteral("running"), {}, options);
}

// The gradient covers the whole image, which matters because a new QImage has undefined pixels.
// The file stays in the caller's folder and goes with it.
QString writePicture(const QString& folder) {
    QImage image(360, 240, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 360, 240);
    g.setColorAt(0, QColor(0x2F, 0x6F, 0xB0));
    g.setColorAt(1, QColor(0xE8, 0xC5, 0x7A));
    p.fillRect(image.rect(), g);
    // The painter has to let go of the image before it is saved.
    p.end();
    QString path = folder + QStringLiteral("/diagram.png");
    image.save(path);
    return path;
}

// The list's looks in both themes: thinking cards, a stored run's summary
// with the answer's run meta, a task plan, image slots, a streamed answer;
// then scrolled up, the ruler, the scrollbar and the return button.
TEST_F(ChatWorkspaceTest, Pictures) {
    // Has to live until the end of the test: the picture is read again when the list is opened for
    // the next theme.
    QTemporaryDir folder;
    const QString picture = writePicture(folder.path());
    Json done = Json::object();
    done["result"]["generated_image"]["path"] = qStringToJson(picture);
    // These numbers reappear in the allowance line checked below, 41/100 for the period and 9/10
    // for the day.
    done["result"]["image_quota"] = Json::object({{"plan_id", "Arvel"},
                                                  {"monthly", Json::object({{"remaining", 41}, {"limit", 100}})},
                                                  {"daily", Json::object({{"remaining", 9}, {"limit", 10}})}});
    const ExecutionTimeline stored = test::timelineOf(
        {test::action(QStringLiteral("r1"), "read_text", "completed", QStringLiteral("/p/notes.md")),
         test::action(QStringLiteral("img1"), "image_generation", "completed", {}, done, u8("生成架构图"))},
        "completed", 8400, {}, u8("本次 1.2k tokens"));
    // No final status is given, unlike for the stored run: this is the run in progress, with the
    // plan as its only entry.
    const ExecutionTimeline live = test::timelineOf({planEntry()}, "", 2000);

    QList<ChatMessage> messages = conversation(8);
    ChatMessage thinking = message(u8("已思考\n读取文件 notes.md\n详情：共 42 行\n运行测试\n命令：npm test\n整理结论"),
                                   ChatMessageKind::thinking, QStringLiteral("Kelto"));
    // The card's title is made from this value: the text itself starts with the bare words, and
    // the check below expects them with 12 seconds added.
    thinking.thinkingSeconds = 12;
    messages << user(u8("把迁移方案写清楚，并画一张图")) << thinking
             << message(stored.encode(), ChatMessageKind::pipeline, QStringLiteral("Kelto"))
             << answer(u8("## 迁移方案\n\n1. 准备数据\n2. 切换读路径\n\n| 方案 | 停机 |\n|---|---|\n| 双写 | 无 |\n\n"
                          "```rust\nfn main() {\n    println!(\"done\");\n}\n```"))
             << user(u8("继续，按计划执行"))
             << message(live.encode(), ChatMessageKind::pipeline, QStringLiteral("Kelto"))
             << answer(u8("正在按计划改写迁移脚本，先处理"));
    const QString dir = test::artifactDir(QStringLiteral("conversation"));
    for (InterfaceTheme theme : test::kPictureThemes) {
        KeltoColors::use(theme);
        // Made taller than in the other tests so that more cards fit into one picture. It has to
        // come before open(), which takes the workspace's size from the window.
        m_window.resize(1000, 1500);
        // A local copy rather than m_in: open() takes its argument by value, so this one can be
        // changed and sent again further down.
        ChatWorkspaceInputs in = inputsOf(messages);
        in.runActive = true;
        in.answerStreaming = true;
        open(in);
        ASSERT_TRUE(settle());
        auto* card = list()->findChild<ThinkingMessageCard*>();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->block()->title(), u8("已思考 12 秒"));
        card->block()->toggle();
        // Frames are drawn until the image results have been built and filled; looking for them
        // right after settling could find nothing.
        ASSERT_TRUE(test::spinUntil([&] {
            frames(2);
            auto* images = list()->findChild<ChatImageResults*>();
            return images && !images->stages().isEmpty();
        }));
        auto* images = list()->findChild<ChatImageResults*>();
        EXPECT_EQ(images->allowanceText(), u8("Árvel · 本期剩余 41/100 张 · 今日剩余 9/10 张"));
        // Only cards that carry a timeline qualify, and the last one found is kept.
        MessageCard* answerCard = nullptr;
        for (auto* c : list()->findChildren<MessageCard*>())
            if (c->inputs().timeline) answerCard = c;
        ASSERT_NE(answerCard, nullptr);
        EXPECT_FALSE(answerCard->metaText().isEmpty());
        // Hovering brings out the parts of a card that are hidden otherwise, so the picture
        // includes them.
        test::enter(answerCard);
        // Real time has to pass for the worker; the manual clock does not move it. The frames
        // after it then play what the loaded image set off.
        test::spinFor(300);  // the image loads on the pool
        frames(40);
        // Finishes the pending layout so that the grab does not catch rows in their old places.
        list()->layOutNow();
        m_window.grab().save(dir + QStringLiteral("/list-cards-%1.png").arg(test::themeWord(theme)));

        // Moves away from the end, which is what brings up the live status, the ruler and the
        // scrollbar.
        for (int i = 0; i < 6; ++i) wheel(120);
        frames(12);
        // The run's latest entry is its plan: the live status stands in for the return button.
        EXPECT_TRUE(m_workspace->liveStatus()->isShowing());
        EXPECT_FALSE(m_workspace->returnButton()->isShowing());
        EXPECT_TRUE(m_workspace->turnRuler()->isVisible());
        EXPECT_TRUE(m_workspace->scrollbar()->isShowing());
        m_window.grab().save(dir + QStringLiteral("/list-scrolled-%1.png").arg(test::themeWord(theme)));

        // The run ended: the return button is back, the stored run's answer shows its meta.
        in.runActive = false;
        // Both flags change together with the same messages, so the swap from the live status to
        // the return button comes from the run's end alone.
        in.answerStreaming = false;
        m_workspace->setInputs(in);
        frames(20);
        EXPECT_TRUE(m_workspace->returnButton()->isShowing());
        // Only the card whose timeline has ended is hovered; its meta then shows in the last
        // picture.
        for (auto* c : list()->findChildren<MessageCard*>())
            if (c->inputs().timeline && c->inputs().timeline->ended()) test::enter(c);
        frames(20);
        m_window.grab().save(dir + QStringLiteral("/list-return-%1.png").arg(test::themeWord(theme)));
        // The next theme opens a workspace of its own, built after the colours were switched.
        delete m_workspace;
        m_workspace = nullptr;
    }
    // The theme is global and would otherwise carry over into tests that do not set it.
    KeltoColors::use(InterfaceTheme::light);
}

}  // namespace
}  // namespace kelto
