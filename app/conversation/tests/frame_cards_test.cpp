/*
 * Checks the conversation cards, the feedback chip and the title menu as widgets, first by their
 * values and then as pictures. The behaviour tests build a widget directly, drive it by click, tap
 * or setter, and read back labels, colours, sizes and the order of callbacks. Tests that involve
 * animation hold a manual clock and step it with advanceFrames, so a glide can be examined
 * partway. Theme and animation settings are shared by the whole process, so the tests that change
 * them put them back at their end.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>

#include "app/conversation/tests/frame_test_support.h"
#include "app/conversation/views/clarification_overlay.h"
#include "app/conversation/views/conversation_title_menu.h"
#include "app/conversation/views/feedback_choice_chip.h"
#include "app/conversation/views/permission_overlay.h"
#include "app/ui/color_math.h"
#include "app/ui/views/kelto_button_base.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_tooltip.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Keeps the order of buttons(), so comparing the result with a row's list checks the order of the
// buttons as well as their wording.
QStringList labelsOf(const PermissionOverlay& card) {
    QStringList labels;
    for (auto* button : card.buttons()) labels << button->label();
    return labels;
}

// The hand-off card has two buttons and the two-key hint; every other title
// (a near miss included) the three buttons of a permission request.
TEST(PermissionOverlay, ButtonsAndHintFollowTheTitle) {
    struct Row {
        QString title;
        QStringList labels;
        QString hint;
    };
    const QStringList three{QStringLiteral("补充详情 C"), QStringLiteral("拒绝 N"), QStringLiteral("允许一次 Y")};
    const QString threeHint = QStringLiteral("快捷键：Y 允许 · N 拒绝 · C 补充");
    // The second title differs from the first only by a trailing space and must get the three
    // buttons, so the hand-off form needs an exact match. The empty title falls to the three
    // buttons too.
    const std::vector<Row> rows{
        {QStringLiteral("浏览器已交给你"),
         {QStringLiteral("取消接管 N"), QStringLiteral("操作完成，交回 Kelto Y")},
         QStringLiteral("快捷键：Y 交回 · N 取消")},
        {QStringLiteral("浏览器已交给你 "), three, threeHint},
        {QStringLiteral("运行终端命令"), three, threeHint},
        {QString(), three, threeHint},
    };
    for (const Row& row : rows) {
        QStringList calls;
        // Each callback appends its own word to calls, which is captured by reference and
        // therefore declared before the card. A button wired to the wrong action then shows up as
        // a wrong word or a wrong order.
        PermissionOverlay card(
            row.title, QStringLiteral("detail"), [&] { calls << QStringLiteral("allow"); },
            [&] { calls << QStringLiteral("deny"); }, [&] { calls << QStringLiteral("supplement"); });
        EXPECT_EQ(labelsOf(card), row.labels) << row.title.toStdString();
        EXPECT_EQ(card.hintText(), row.hint);
        // Left to right: (supplement,) deny, allow.
        for (auto* button : card.buttons()) button->click();
        // The expected order follows from the row's label count: two labels mean deny then allow,
        // and three put supplement in front.
        const QStringList expected =
            row.labels.size() == 2
                ? QStringList{QStringLiteral("deny"), QStringLiteral("allow")}
                : QStringList{QStringLiteral("supplement"), QStringLiteral("deny"), QStringLiteral("allow")};
        EXPECT_EQ(calls, expected) << row.title.toStdString();
    }
}

TEST(ClarificationOverlay, TheQuestionCarriesTheReplyNote) {
    ClarificationOverlay card(QStringLiteral("需要确认"), QStringLiteral("用哪个分支？"));
    // The reply note is joined to the question by one newline, so detailText holds both as a
    // single text.
    EXPECT_EQ(card.detailText(), QStringLiteral("用哪个分支？\n在下方输入框回复后按 Return 继续。"));
    // Height must depend on width: at 160 the same text wraps into more lines than at 800, so a
    // fixed height would fail here.
    EXPECT_GT(card.heightForWidth(160), card.heightForWidth(800));
}

TEST(FeedbackChoiceChip, SelectionGlidesOverItsTime) {
    test::ScopedManualClock clock;
    test::setAnimations(true);
    KeltoColors::use(InterfaceTheme::light);
    int taps = 0;
    FeedbackChoiceChip chip(QStringLiteral("不准确"), false, [&] { ++taps; });
    EXPECT_EQ(chip.fillColor(), KeltoColors::paperRaise());
    EXPECT_EQ(chip.borderColor(), colormath::withAlpha(KeltoColors::ink(), 0.08));
    EXPECT_EQ(chip.labelColor(), KeltoColors::inkMuted());
    test::tap(&chip);
    EXPECT_EQ(taps, 1);
    // Selection is set by the test itself; the tap above is only checked for reaching the callback
    // once.
    chip.setSelected(true);
    // After 80 the label must be at neither end colour, and after 100 more, 180 in all, fill,
    // border and label must have arrived. A change to the glide's length has to stay between those
    // two points.
    test::advanceFrames(*clock, 80);
    EXPECT_NE(chip.labelColor(), KeltoColors::skyDeep());
    EXPECT_NE(chip.labelColor(), KeltoColors::inkMuted());
    test::advanceFrames(*clock, 100);
    // Compared through rgba(), which packs each channel into 8 bits, so tiny rounding differences
    // left by blending don't fail the check as a direct QColor comparison could.
    EXPECT_EQ(chip.fillColor().rgba(), colormath::withAlpha(KeltoColors::skyDeep(), 0.14).rgba());
    EXPECT_EQ(chip.borderColor().rgba(), colormath::withAlpha(KeltoColors::skyDeep(), 0.52).rgba());
    EXPECT_EQ(chip.labelColor().rgba(), KeltoColors::skyDeep().rgba());
    // Reduced motion jumps.
    test::setAnimations(false);
    // No frames are advanced after this call, so the label has to reach its resting colour within
    // setSelected itself.
    chip.setSelected(false);
    EXPECT_EQ(chip.labelColor().rgba(), KeltoColors::inkMuted().rgba());
    // Reached even when a check above fails, since EXPECT doesn't leave the test, so the overrides
    // don't carry over into later tests.
    desktopsettings::clearOverrides();
}

TEST(ConversationTitleMenu, TwoFaces) {
    MenuChoice pin;
    pin.value = QStringLiteral("pin");
    pin.label = QStringLiteral("置顶");
    const QList<MenuChoice> choices{pin};
    QString picked;
    ConversationTitleMenu titled(QStringLiteral("周报整理"), true, choices, [&](const QString& v) { picked = v; });
    ConversationTitleMenu bare(QStringLiteral("周报整理"), false, choices, nullptr);
    for (auto* menu : {&titled, &bare}) {
        EXPECT_EQ(menu->button()->objectName(), QStringLiteral("conversation-title-menu"));
        EXPECT_EQ(menu->button()->menuWidth, 220);
        // Alignment is a set of flags; masking with AlignLeft accepts whatever vertical flag is
        // set beside it.
        EXPECT_TRUE(menu->button()->alignment & Qt::AlignLeft);
        EXPECT_EQ(menu->button()->hoverColor, colormath::withAlpha(KeltoColors::ink(), 0.07));
    }
    // With the flag true the face spells out the title beside a chevron and the button has no
    // tooltip. With false it shrinks to a 28 by 28 glyph, and the tooltip supplies the words.
    EXPECT_TRUE(titled.face()->findChild<QWidget*>(QStringLiteral("conversation-title")));
    EXPECT_TRUE(titled.face()->findChild<QWidget*>(QStringLiteral("conversation-title-chevron")));
    EXPECT_TRUE(KeltoTooltip::messageOf(titled.button()).isEmpty());
    EXPECT_EQ(bare.face()->size(), QSize(28, 28));
    EXPECT_TRUE(bare.face()->findChild<QWidget*>(QStringLiteral("conversation-actions-glyph")));
    EXPECT_EQ(KeltoTooltip::messageOf(bare.button()), QStringLiteral("对话操作"));
}

// The cards, both title-menu faces and the chips, light and dark.
TEST(FrameCards, Pictures) {
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    test::ScopedManualClock clock;
    const QString dir = test::artifactDir(QStringLiteral("workspace"));
    for (InterfaceTheme theme : test::kPictureThemes) {
        // Set before any widget is created, so colours read during construction already belong to
        // this theme.
        KeltoTheme::build(theme);
        test::PaperGround ground;
        ground.resize(760, 600);
        // Nothing is clicked in this test, so the callbacks can be null.
        ground.add(new PermissionOverlay(QStringLiteral("运行终端命令"),
                                         QStringLiteral("Kelto 想运行 `npm test`，它会读写项目文件夹。"), nullptr,
                                         nullptr, nullptr));
        ground.add(new PermissionOverlay(QStringLiteral("浏览器已交给你"),
                                         QStringLiteral("请在浏览器里完成登录，完成后交回 Kelto。"), nullptr, nullptr,
                                         nullptr));
        ground.add(
            new ClarificationOverlay(QStringLiteral("需要你的选择"), QStringLiteral("报告要按季度还是按月份汇总？")));
        auto* menus = new QWidget;
        // Passing menus to the layout installs it there, and addWidget then makes each menu a
        // child of menus, which deletes them with it.
        auto* menuRow = new QHBoxLayout(menus);
        menuRow->setContentsMargins(0, 0, 0, 0);
        menuRow->addWidget(new ConversationTitleMenu(QStringLiteral("季度报告整理"), true, {}, nullptr));
        menuRow->addWidget(new ConversationTitleMenu(QStringLiteral("季度报告整理"), false, {}, nullptr));
        menuRow->addStretch(1);
        // The fixed vertical policy holds the row at its hinted height, leaving spare height to
        // the stretch at the bottom of the ground.
        menus->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        ground.add(menus);
        auto* chips = new QWidget;
        auto* chipRow = new QHBoxLayout(chips);
        chipRow->setContentsMargins(0, 0, 0, 0);
        chipRow->setSpacing(8);
        chipRow->addWidget(new FeedbackChoiceChip(QStringLiteral("不准确"), true, nullptr));
        chipRow->addWidget(new FeedbackChoiceChip(QStringLiteral("没有完成任务"), false, nullptr));
        chipRow->addWidget(new FeedbackChoiceChip(QStringLiteral("太慢"), false, nullptr));
        chipRow->addStretch(1);
        chips->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        ground.add(chips);
        // The cast is unchecked, so the ground's layout must really be a QVBoxLayout. The stretch
        // comes after the last add, which packs the cards at the top.
        static_cast<QVBoxLayout*>(ground.layout())->addStretch(1);
        ground.show();
        // The menu buttons glide to their faces' size.
        test::advanceFrames(*clock, 400);
        // The theme's word in the name keeps one theme's picture from overwriting another's.
        const QString path = dir + QStringLiteral("/cards-") + test::themeWord(theme) + QStringLiteral(".png");
        ASSERT_TRUE(ground.grab().save(path)) << path.toStdString();
    }
    KeltoColors::use(InterfaceTheme::light);
}

}  // namespace
}  // namespace kelto
