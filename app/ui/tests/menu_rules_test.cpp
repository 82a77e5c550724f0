/*
 * Checks the geometry and row rules of popovers and menus as plain arithmetic, with no widget or
 * window created. Sizes, anchors and choices go in as literals, and the returned positions, limits
 * and row indexes are compared with figures worked out by hand. Placement expectations share a 12
 * px window margin, and anchored menus also keep an 8 px gap to their button. The tests share no
 * state, so they can run in any order. Table-driven cases attach their inputs or a label to a
 * failure, because one loop serves the whole table.
 */
#include "app/ui/menu_placement.h"

#include <gtest/gtest.h>

namespace kelto {
namespace {

TEST(PopoverLeftFor, PrefersTheSideOfTheAnchorAndClampsToTheEdges) {
    // Right-aligned means left + width − popover: 700 + 40 − 200 = 540. A popover fits when it
    // stays within 12 and window − 12. For the 900 wide popover the upper limit, 800 − 12 − 900 =
    // −112, falls below the lower one, and the left margin has to win.
    struct Case {
        double left, width, popover, window, expected;
    } cases[] = {
        {700, 40, 200, 800, 540},  // right of centre: right-aligned fits
        {5, 40, 200, 800, 12},     // neither fits: preferred 5 clamped to 12
        {100, 40, 200, 800, 100},  // left-aligned fits
        {380, 40, 200, 800, 380},  // centre exactly at the window's centre: left-aligned
        {600, 90, 200, 800, 490},  // right-aligned fits
        {20, 40, 900, 800, 12},    // wider than the window
        {600, 20, 100, 700, 520},
        {760, 30, 200, 800, 588},  // right-aligned 590 does not fit, 760 neither: 590 clamped to 588
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(popoverLeftFor(c.left, c.width, c.popover, c.window), c.expected)
            << c.left << " " << c.width << " " << c.popover << " " << c.window;
}

TEST(AnchoredMenuLayout, PlacesTheMenuBesideTheButton) {
    const QSizeF overlay(1000, 800);
    // With the 8 px gap, below is 100 + 30 + 8 = 138 and above is 600 − 8 − 300 = 292. At the
    // right edge 960 + 30 − 200 = 790 would end at 990, past 988, hence 788. The 600 tall menu has
    // 450 of room below and 280 above, so it stays below and moves up to 788 − 600 = 188,
    // overlapping its button.
    struct Case {
        const char* name;
        QRectF anchor;
        QSizeF menu;
        QPointF expected;
    } cases[] = {
        {"upper left: below, left-aligned", {100, 100, 80, 30}, {200, 300}, {100, 138}},
        {"lower half: above", {100, 600, 80, 30}, {200, 300}, {100, 292}},
        {"right side: right-aligned", {900, 100, 80, 30}, {200, 300}, {780, 138}},
        {"right edge too close: other side", {960, 100, 30, 30}, {200, 100}, {788, 138}},
        {"wider than the window: clamped to 12", {100, 100, 80, 30}, {1200, 100}, {12, 138}},
        {"too tall for the room above: larger side, clamped", {100, 600, 80, 30}, {200, 700}, {100, 12}},
        {"too tall below, less above: stays below, clamped", {100, 300, 80, 30}, {200, 600}, {100, 188}},
    };
    for (const Case& c : cases) {
        // The preferred side is computed from the anchor and the overlay height alone; the menu's
        // size enters only in position().
        const AnchoredMenuLayout layout{c.anchor, AnchoredMenuLayout::prefersUp(c.anchor, overlay.height())};
        EXPECT_EQ(layout.position(overlay, c.menu), c.expected) << c.name;
    }
    // Room on neither side: the larger side, capped at that room and at H − 24.
    const AnchoredMenuLayout middle{{100, 300, 80, 30}, false};
    // The 20 is the 8 px gap plus the 12 px margin, which leaves 450.
    EXPECT_EQ(middle.maxSize(overlay), QSizeF(976, 800 - 330 - 20));
    const QSizeF capped = middle.maxSize(overlay);
    // A menu capped by maxSize() needs no shifting: 338 + 450 = 788, exactly the bottom margin.
    EXPECT_EQ(middle.position(overlay, {200, capped.height()}), QPointF(100, 338));
    EXPECT_TRUE(AnchoredMenuLayout::prefersUp({0, 441, 10, 10}, 800));
    // The switch to opening upwards lies below the middle: this anchor's centre, 435, is already
    // past 400, yet the menu still opens down.
    EXPECT_FALSE(AnchoredMenuLayout::prefersUp({0, 430, 10, 10}, 800));
    // Both differences are negative here, 20 − 24 and 20 − 20 − 20, and must come out as zero. The
    // extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ((AnchoredMenuLayout{{10, 10, 10, 10}, false}.maxSize({20, 20})), QSizeF(0, 0));
}

TEST(PointerMenuLayout, OpensAwayFromNearEdges) {
    const QSizeF overlay(800, 600);
    EXPECT_EQ((PointerMenuLayout{{100, 100}}.position(overlay, {220, 160})), QPointF(100, 100));
    // Opening leftwards from the pointer gives 790 − 220 = 570, which would still end at 790, so
    // the margin decides: 788 − 220 = 568.
    EXPECT_EQ((PointerMenuLayout{{790, 100}}.position(overlay, {220, 160})), QPointF(568, 100));
    EXPECT_EQ((PointerMenuLayout{{790, 590}}.position(overlay, {220, 160})), QPointF(568, 428));
    EXPECT_EQ((PointerMenuLayout{{100, 5}}.position(overlay, {220, 160})), QPointF(100, 12));
    EXPECT_EQ((PointerMenuLayout{{100, 100}}.position(overlay, {900, 160})), QPointF(12, 100));
    EXPECT_EQ(PointerMenuLayout::maxSize(overlay), QSizeF(776, 576));
}

TEST(SubmenuPlacement, OpensLeftNearTheRightEdgeAndShiftsUp) {
    const QSizeF overlay(1000, 800);
    // The row ends at 700, and 700 + 244 = 944 stays within 988, so the submenu opens to the
    // right.
    auto p = SubmenuPlacement::forRow({500, 100, 200, 32}, overlay, 100);
    EXPECT_FALSE(p.openLeft);
    EXPECT_EQ(p.shift, 0);
    p = SubmenuPlacement::forRow({600, 700, 150, 32}, overlay, 138);  // 750 + 244 > 988
    EXPECT_TRUE(p.openLeft);
    // The submenu starts 5 above its row, so its bottom would be at 833; it moves up by the 45
    // that exceed 788.
    EXPECT_EQ(p.shift, -(700 - 5 + 138 - 788));
    QList<MenuChoice> kids(3);
    kids[1].subtitle = QStringLiteral("two lines");
    kids[2].subtitle = QStringLiteral("inline");
    kids[2].inlineSubtitle = true;
    // A subtitle on its own line raises a row from 28 to 44, while an inline one adds nothing. The
    // 10 is counted once for the whole menu.
    EXPECT_EQ(menurules::submenuEstimatedHeight(kids), 10 + 28 + 44 + 28);
}

// Rows 0 and 1 match "a" but are passed over, one disabled and the other a parent of a submenu.
// Row 2 wins over the equally valid row 3 because it comes first. Typed text is compared without
// case or surrounding spaces, and a letter found only on a disabled row yields no row.
TEST(MenuKeys, ShortcutLettersChooseTheFirstEnabledLeafRow) {
    QList<MenuChoice> c(5);
    c[0].shortcut = QStringLiteral("A");
    c[0].enabled = false;
    c[1].shortcut = QStringLiteral("a");
    c[1].children = QList<MenuChoice>(1);
    c[2].shortcut = QStringLiteral("a");
    c[3].shortcut = QStringLiteral("A");
    c[4].shortcut = QStringLiteral("B");
    c[4].enabled = false;
    struct Case {
        QString typed;
        std::optional<int> row;
    } cases[] = {{"a", 2},           {"A", 2},           {" a ", 2}, {"b", std::nullopt}, {" ", std::nullopt},
                 {"", std::nullopt}, {"z", std::nullopt}};
    for (const Case& k : cases) EXPECT_EQ(menurules::shortcutRow(c, k.typed), k.row) << k.typed.toStdString();
}

TEST(MenuRows, CheckedFollowsTheSelectedValueUnlessGiven) {
    MenuChoice c;
    c.value = QStringLiteral("x");
    EXPECT_TRUE(menurules::isChecked(c, QStringLiteral("x")));
    EXPECT_FALSE(menurules::isChecked(c, QStringLiteral("y")));
    c.value.clear();
    // An empty value never counts as selected, even though it equals the empty selection.
    EXPECT_FALSE(menurules::isChecked(c, QString()));
    // An explicit checked state, even false, overrides the comparison of values.
    c.checked = false;
    c.value = QStringLiteral("x");
    EXPECT_FALSE(menurules::isChecked(c, QStringLiteral("x")));
    // One short off-and-on over the blink.
    EXPECT_TRUE(menurules::blinkLit(0.0));
    EXPECT_FALSE(menurules::blinkLit(0.05));
    EXPECT_FALSE(menurules::blinkLit(0.54));
    // The end of the dark phase is exact: 0.54 is still off and 0.55 is lit again.
    EXPECT_TRUE(menurules::blinkLit(0.55));
}

TEST(MenuWidths, FollowTheAnchorAndTheWindow) {
    // The results are computed while the table is being filled, so the loop only compares them.
    // Where limits conflict, the order in which they apply matters: 250 − 32 = 218 beats the 240
    // minimum, but the 80 minimum height beats 100 − 48 = 52. In the last floating row minWidth
    // exceeds maxWidth, a range std::clamp does not allow, and the minimum must win.
    struct Case {
        const char* what;
        double got, expected;
    } cases[] = {
        {"select menu: at least 240", menurules::selectMenuWidth(220, 1000), 240},
        {"select menu: the anchor when wider", menurules::selectMenuWidth(400, 1000), 400},
        {"select menu: window − 32", menurules::selectMenuWidth(300, 300), 268},
        {"select menu: a narrow window wins over 240", menurules::selectMenuWidth(220, 250), 218},
        {"select menu: never below 1", menurules::selectMenuWidth(220, 20), 1},
        {"select menu height: window − 48", menurules::selectMenuMaxHeight(300), 252},
        {"select menu height: at least 80", menurules::selectMenuMaxHeight(100), 80},
        {"select label: menu − 85", menurules::selectLabelMaxWidth(268), 183},
        {"select label: never below 1", menurules::selectLabelMaxWidth(50), 1},
        {"action item: at most 300", menurules::actionItemMaxWidth(1000), 300},
        {"action item: window − 72", menurules::actionItemMaxWidth(300), 228},
        {"action item: never below 1", menurules::actionItemMaxWidth(50), 1},
        {"context menu: at most 220", menurules::contextMenuWidth(800), 220},
        {"context menu: overlay − 24", menurules::contextMenuWidth(100), 76},
        {"context menu: never below 1", menurules::contextMenuWidth(10), 1},
        {"floating menu: widest row and padding", menurules::floatingMenuWidth(200, 160, 260), 212},
        {"floating menu: at least minWidth", menurules::floatingMenuWidth(50, 160, 260), 160},
        {"floating menu: at most maxWidth", menurules::floatingMenuWidth(400, 160, 260), 260},
        {"floating menu: minWidth over a smaller maxWidth", menurules::floatingMenuWidth(400, 160, 100), 160},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.got, c.expected) << c.what;
}

}  // namespace
}  // namespace kelto
