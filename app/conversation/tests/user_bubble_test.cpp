/*
 * Checks the user's message bubble: what it draws for text, skills and attachments, when its
 * action row shows, and how the copy notice starts and ends. The fixture puts a manual clock under
 * the fades, the copy delay and the notice, so the tests move time forward step by step and look
 * at exact moments. The order of these steps matters, because each check depends on the time
 * passed since the last click or hover. The last test only writes pictures and compares nothing.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "app/conversation/tests/frame_test_support.h"
#include "app/conversation/views/message_action_timestamp.h"
#include "app/conversation/views/user_bubble.h"
#include "app/conversation/views/user_message_action_button.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_tooltip.h"
#include "engine/date_time.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

class UserBubbleTest : public ::testing::Test {
protected:
    // Animations, theme and time are global, so each test sets them anew instead of relying on
    // what an earlier one left behind. With animations off there would be no half-faded state to
    // check.
    void SetUp() override {
        test::setAnimations(true);
        KeltoColors::use(InterfaceTheme::light);
        clock->setEpochMicros(DateTime::parse(QStringLiteral("2026-06-15T12:00:00"))->epochMicros());
    }
    void TearDown() override { desktopsettings::clearOverrides(); }

    // A copy that completes only after `delayMs` on the clock.
    UserBubble::CopyAction slowCopy(qint64 delayMs) {
        return [this, delayMs](QString text) -> QCoro::Task<void> {
            // The text is recorded at the click, before the wait, so a test can tell a copy that
            // has started from one that has finished.
            copied << text;
            // This must remain the last use of the captures. They live in the lambda, which may be
            // gone when the wait ends if the bubble was deleted meanwhile.
            co_await sleepFor(delayMs);
        };
    }

    test::ScopedManualClock clock;
    QStringList copied;
};

AttachmentItem attachment(const char* path) {
    AttachmentItem item;
    item.path = QString::fromUtf8(path);
    return item;
}

ComposerSkill skill(const char* name, const char* path, const char* command = "") {
    ComposerSkill s;
    s.name = QString::fromUtf8(name);
    s.path = QString::fromUtf8(path);
    s.command = QString::fromUtf8(command);
    return s;
}

UserBubble::Options options(std::function<void()> onEdit, UserBubble::CopyAction copy = nullptr,
                            UserBubble::AttachmentStripFactory strip = nullptr) {
    UserBubble::Options o;
    o.onEdit = std::move(onEdit);
    o.copy = std::move(copy);
    o.attachmentStrip = std::move(strip);
    return o;
}

ChatMessage message(const QString& text) {
    ChatMessage m;
    m.author = QStringLiteral("你");
    m.text = text;
    return m;
}

TEST_F(UserBubbleTest, OnlyAttachmentsDrawNoBubble) {
    // Spaces and a newline count as no text, so only the attachments are left to draw.
    ChatMessage m = message(QStringLiteral("  \n "));
    m.attachments = {attachment("/tmp/a.png"), attachment("/tmp/b.txt")};
    QList<AttachmentItem> stripItems;
    UserBubble bubble(m, options(nullptr, nullptr, [&](const QList<AttachmentItem>& items) {
                          stripItems = items;
                          return new QLabel(QStringLiteral("strip"));
                      }));
    EXPECT_EQ(bubble.bubble(), nullptr);
    ASSERT_NE(bubble.attachmentStrip(), nullptr);
    EXPECT_EQ(stripItems, m.attachments);
    EXPECT_TRUE(bubble.actionRow());
    EXPECT_EQ(bubble.editButton(), nullptr);

    // Skills alone make a bubble, and the strip keeps its 8 px below it.
    ChatMessage skills = message(QString());
    skills.selectedSkills = {skill("PDF", "/s/pdf")};
    skills.attachments = m.attachments;
    UserBubble withSkills(skills);
    ASSERT_TRUE(withSkills.bubble());
    ASSERT_TRUE(withSkills.attachmentStrip());
    withSkills.resize(400, withSkills.heightForWidth(400));
    withSkills.show();
    QCoreApplication::processEvents();
    // QRect::bottom() is the last row inside the rectangle, hence the extra -1. A bubble 40 px
    // high at y 0 has bottom 39, and a strip starting at 48 gives 48 - 39 - 1 = 8.
    EXPECT_EQ(withSkills.attachmentStrip()->geometry().top() - withSkills.bubble()->geometry().bottom() - 1, 8);
}

TEST_F(UserBubbleTest, ActionsShowWhileHoveredOrCopied) {
    int edits = 0;
    ChatMessage m = message(QStringLiteral("帮我整理这份报告"));
    m.time = *DateTime::parse(QStringLiteral("2026-01-05T07:03:00"));
    UserBubble bubble(m, options([&] { ++edits; }, slowCopy(50)));
    bubble.resize(420, bubble.heightForWidth(420));
    bubble.show();
    ASSERT_TRUE(bubble.timestamp());
    EXPECT_EQ(bubble.timestamp()->text(), QStringLiteral("01-05 07:03"));
    EXPECT_EQ(bubble.copyButton()->tooltip(), QStringLiteral("复制消息"));
    EXPECT_EQ(bubble.editButton()->tooltip(), QStringLiteral("修改消息"));
    EXPECT_EQ(bubble.copyButton()->size(), QSize(20, 20));
    EXPECT_EQ(bubble.actionRow()->height(), 20);
    // At rest the row is invisible and takes no pointer input.
    EXPECT_FALSE(bubble.actionsVisible());
    EXPECT_EQ(bubble.actionsOpacity(), 0);
    EXPECT_FALSE(bubble.copyButton()->isVisibleTo(&bubble));

    test::enter(&bubble);
    // After 64 ms the fade must be under way but not over; 100 ms later it must be finished.
    test::advanceFrames(*clock, 64);
    EXPECT_GT(bubble.actionsOpacity(), 0);
    EXPECT_LT(bubble.actionsOpacity(), 1);
    test::advanceFrames(*clock, 100);
    EXPECT_EQ(bubble.actionsOpacity(), 1);
    EXPECT_TRUE(bubble.copyButton()->isVisibleTo(&bubble));
    EXPECT_TRUE(KeltoMotionEffect::on(bubble.copyButton()->parentWidget())->isIdentity());

    // A double click on the bubble and a click on the button both lead to onEdit, so the count
    // goes from 1 to 2.
    test::doubleClick(bubble.bubble());
    EXPECT_EQ(edits, 1);
    bubble.editButton()->click();
    EXPECT_EQ(edits, 2);

    // The notice waits for the copy to complete.
    bubble.copyButton()->click();
    EXPECT_EQ(copied, QStringList{m.text});
    EXPECT_FALSE(bubble.isCopied());
    // The copy takes 50 ms, so the notice is already up after 60.
    test::advanceFrames(*clock, 60);
    EXPECT_TRUE(bubble.isCopied());
    EXPECT_EQ(bubble.copyButton()->tooltip(), QStringLiteral("已复制"));
    EXPECT_EQ(KeltoTooltip::messageOf(bubble.copyButton()), QStringLiteral("已复制"));

    // Leaving keeps the row while the notice shows.
    test::leave(&bubble);
    test::advanceFrames(*clock, 300);
    EXPECT_TRUE(bubble.actionsVisible());
    EXPECT_EQ(bubble.actionsOpacity(), 1);

    // A second copy restarts the 1,400 ms.
    test::advanceFrames(*clock, 700);  // 1,000 ms into the notice
    bubble.copyButton()->click();
    test::advanceFrames(*clock, 60);
    test::advanceFrames(*clock, 1000);  // 2,060 ms after the first notice
    EXPECT_TRUE(bubble.isCopied());
    // The second copy completes about 10 ms before the end of the 60 ms step, so its notice has
    // now run for about 10 + 1000 + 400 = 1410 ms, just past its limit.
    test::advanceFrames(*clock, 400);
    EXPECT_FALSE(bubble.isCopied());
    EXPECT_EQ(bubble.copyButton()->tooltip(), QStringLiteral("复制消息"));
    // The pointer left long ago, so the end of the notice is what lets the row fade out.
    test::advanceFrames(*clock, 160);
    EXPECT_EQ(bubble.actionsOpacity(), 0);
    EXPECT_TRUE(bubble.actionRow()->findChild<QWidget*>()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(UserBubbleTest, ACopyFinishingAfterTheBubbleIsGoneChangesNothing) {
    auto* bubble = new UserBubble(message(QStringLiteral("x")), options(nullptr, slowCopy(100)));
    bubble->copy();
    // The copy is still waiting at this point. Moving the clock 200 ms then passes its 100 ms
    // delay, so it resumes with no bubble to update.
    delete bubble;
    test::advanceFrames(*clock, 200);
    EXPECT_EQ(copied, QStringList{QStringLiteral("x")});
}

// A bubble with skills, text and its actions showing, light and dark.
TEST_F(UserBubbleTest, Pictures) {
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    const QString dir = test::artifactDir(QStringLiteral("workspace"));
    for (InterfaceTheme theme : test::kPictureThemes) {
        // The theme is set before the widgets are made, and each pass makes new ones, so no
        // colours carry over from the previous picture.
        KeltoTheme::build(theme);
        test::PaperGround ground;
        ground.resize(560, 360);
        ChatMessage m = message(QStringLiteral("把上周的销售数据整理成一页报告，重点标出增长最快的三个地区。"));
        m.time = *DateTime::parse(QStringLiteral("2026-01-05T07:03:00"));
        m.selectedSkills = {skill("pdf", "/s/pdf", "pdf"), skill("数据分析", "/s/data")};
        auto* bubble = new UserBubble(m, options([] {}));
        bubble->setMaximumWidth(420);
        ground.add(bubble, Qt::AlignRight);
        ChatMessage files = message(QString());
        files.attachments = {attachment("/tmp/销售.xlsx")};
        ground.add(new UserBubble(files), Qt::AlignRight);
        // Takes up the free height below the messages, so they sit together at the top.
        static_cast<QVBoxLayout*>(ground.layout())->addStretch(1);
        ground.show();
        QCoreApplication::processEvents();
        test::enter(bubble);
        // Long enough for the fade to finish, so the picture shows the actions at full strength.
        test::advanceFrames(*clock, 200);
        const QString path = dir + QStringLiteral("/user-bubble-") + test::themeWord(theme) + QStringLiteral(".png");
        ASSERT_TRUE(ground.grab().save(path)) << path.toStdString();
    }
    // The loop leaves its last theme in place, so the light colours are put back.
    KeltoColors::use(InterfaceTheme::light);
}

}  // namespace
}  // namespace kelto
