/*
 * Drives a menu button and its floating menu with synthetic mouse, key and hover events under a
 * manual clock. The fixture sets up a window with a route overlay and a button; a test calls
 * open(), sends events with tap() or key(), and lets time pass with advance(). Results are read
 * from m_reported, which collects the chosen values, and from the overlay's route count, which is
 * zero once the menu has closed. Animations and delays move only when the clock is advanced, so a
 * check made too early sees the old state. The last two tests need no fixture.
 */
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_animation_driver.h"
#include "app/ui/views/kelto_drop_shadow.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_menu_item.h"
#include "app/ui/views/kelto_route_overlay.h"

#include "engine/desktop_settings.h"
#include "engine/testing/test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace kelto {
namespace {

// The value doubles as the label, so a reported value names its row. An empty shortcut leaves the
// field untouched instead of setting an empty one.
MenuChoice row(const QString& value, const QString& shortcut = {}) {
    MenuChoice c;
    c.value = value;
    c.label = value;
    if (!shortcut.isEmpty()) c.shortcut = shortcut;
    return c;
}

class FloatingMenuTest : public ::testing::Test {
protected:
    // The animation setting is overridden first, so the widgets do not depend on the desktop the
    // tests run on. The overlay and the button are children of the window and are deleted with it.
    void SetUp() override {
        setAnimations(true);
        m_window.resize(1000, 800);
        m_overlay = new KeltoRouteOverlay(&m_window);
        m_button = new KeltoMenuButton(
            new QLabel(QStringLiteral("Model")), choices(), [this](const QString& v) { m_reported << v; }, &m_window);
        m_button->setGeometry(100, 100, 80, 30);
        m_window.show();
    }
    // The override outlives the fixture, so it must be cleared or it would leak into later tests.
    void TearDown() override { desktopsettings::clearOverrides(); }
    static void setAnimations(bool on) {
        desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                                     on ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // The tests address these rows by index: 0 and 1 are plain with letters, 2 is disabled but
    // still has a letter, and 3 has a submenu of two rows.
    static QList<MenuChoice> choices() {
        QList<MenuChoice> c{row("alpha", "A"), row("beta", "B"), row("gamma"), row("more")};
        c[2].enabled = false;
        c[2].shortcut = QStringLiteral("G");
        c[3].children = QList<MenuChoice>{row("sub-one"), row("sub-two")};
        return c;
    }
    // Time moves in steps of at most 16 ms, so animations and timers that start one another run in
    // turn; 100 ms is six steps of 16 and one of 4. Posted events are handled before and after, so
    // pending layout work is done by the time a test checks.
    void advance(qint64 ms) {
        QCoreApplication::processEvents();
        for (qint64 t = 0; t < ms; t += 16) m_clock->advance(std::min<qint64>(16, ms - t));
        QCoreApplication::processEvents();
    }
    // An empty text stands for Escape. For letters the key code is Key_A whatever the letter, so
    // only the event's text can tell the menu which one was typed.
    void key(QWidget* w, const QString& text) {
        QKeyEvent e(QEvent::KeyPress, text.isEmpty() ? Qt::Key_Escape : Qt::Key_A, Qt::NoModifier, text);
        QApplication::sendEvent(w, &e);
        if (!e.isAccepted()) QApplication::sendEvent(m_overlay, &e);  // as Qt hands it to the parent
    }
    // Sends press and release straight to the widget at its centre, without hit testing, so it
    // reaches the widget even if something covers it. The release carries no held button, as Qt
    // reports the state after the event.
    void tap(QWidget* w) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        }
    }
    // The 320 ms let the entrance run before the test acts on the menu.
    KeltoFloatingMenu* open() {
        m_button->showMenu();
        advance(320);
        return m_button->openMenu();
    }

    // Declared before the window so that it is constructed first and destroyed last; the widgets
    // live entirely under the manual clock.
    test::ScopedManualClock m_clock;
    QWidget m_window;
    KeltoRouteOverlay* m_overlay = nullptr;
    KeltoMenuButton* m_button = nullptr;
    QStringList m_reported;
};

TEST_F(FloatingMenuTest, ARowIsReportedAfterTheBlinkAndClosesTheMenu) {
    KeltoFloatingMenu* menu = open();
    ASSERT_TRUE(menu);
    EXPECT_EQ(m_overlay->routeCount(), 1);
    // The button ends at 100 + 30 = 130, and the menu starts 8 pixels below it.
    EXPECT_EQ(menu->geometry().topLeft(), QPoint(100, 138));  // below, left-aligned
    tap(menu->rows()[1]);
    tap(menu->rows()[0]);  // a second quick tap is ignored
    EXPECT_TRUE(m_reported.isEmpty());
    EXPECT_TRUE(menu->rows()[1]->isFlashLit());
    // Single ticks are used to look inside the blink: the row is off after 32 ms and lit again
    // after 64 ms. The choice is reported only in the time that follows.
    m_clock->advance(16);
    m_clock->advance(16);
    EXPECT_FALSE(menu->rows()[1]->isFlashLit());  // the short off phase
    m_clock->advance(16);
    m_clock->advance(16);
    EXPECT_TRUE(menu->rows()[1]->isFlashLit());
    advance(200);
    EXPECT_EQ(m_reported, QStringList{"beta"});
    EXPECT_EQ(m_overlay->routeCount(), 0);
}

// The value arrives during the tap, before time has passed. Checking again after 400 ms shows that
// closing the menu does not report it a second time.
TEST_F(FloatingMenuTest, ReportEarlyReportsAtOnceAndOnlyOnce) {
    m_button->reportEarly = true;
    KeltoFloatingMenu* menu = open();
    tap(menu->rows()[0]);
    EXPECT_EQ(m_reported, QStringList{"alpha"});
    advance(400);
    EXPECT_EQ(m_reported, QStringList{"alpha"});
    EXPECT_EQ(m_overlay->routeCount(), 0);
}

// Lower-case letters match the upper-case shortcuts. The letter of the disabled row neither
// reports nor closes, so the menu is still there for the next key.
TEST_F(FloatingMenuTest, ShortcutLetterPicksAndDisabledLetterDoesNothing) {
    KeltoFloatingMenu* menu = open();
    key(menu, QStringLiteral("g"));
    advance(200);
    EXPECT_TRUE(m_reported.isEmpty());
    EXPECT_EQ(m_overlay->routeCount(), 1);
    key(menu, QStringLiteral("b"));
    advance(300);
    EXPECT_EQ(m_reported, QStringList{"beta"});
    EXPECT_EQ(m_overlay->routeCount(), 0);
}

TEST_F(FloatingMenuTest, EscapeOrAPressOutsideClosesWithoutAChoice) {
    KeltoFloatingMenu* menu = open();
    key(menu, QString());
    advance(300);
    EXPECT_EQ(m_overlay->routeCount(), 0);
    open();
    // The point is far from the menu, whose top left corner is at (100, 138), so the press lands
    // on the page around it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(900, 700), m_overlay->mapToGlobal(QPointF(900, 700)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QWidget* hit = m_overlay->childAt(900, 700);
    ASSERT_TRUE(hit);  // the route's page
    QApplication::sendEvent(hit, &press);
    if (!press.isAccepted()) QApplication::sendEvent(m_overlay, &press);
    advance(300);
    EXPECT_EQ(m_overlay->routeCount(), 0);
    EXPECT_TRUE(m_reported.isEmpty());
}

TEST_F(FloatingMenuTest, ReducedMotionReportsWithoutTheBlink) {
    // SetUp turned animations on, so this must come before the menu opens. The choice is then
    // reported within the tap itself.
    setAnimations(false);
    KeltoFloatingMenu* menu = open();
    tap(menu->rows()[0]);
    EXPECT_EQ(m_reported, QStringList{"alpha"});
    advance(300);
    EXPECT_EQ(m_reported, QStringList{"alpha"});
}

TEST_F(FloatingMenuTest, SubmenuOpensOnTapAndOnHoverAndReportsItsChoice) {
    KeltoFloatingMenu* menu = open();
    tap(menu->rows()[3]);
    ASSERT_TRUE(menu->submenu());
    EXPECT_EQ(menu->openSubmenuRow(), 3);
    EXPECT_FALSE(menu->submenuOpensLeft());
    const QRect rowRect(menu->rows()[3]->mapTo(m_overlay, QPoint(0, 0)), menu->rows()[3]->size());
    // QRect::right() is the last pixel inside the row, so adding 1 gives its edge and 4 more the
    // gap. The submenu starts 5 pixels above the row.
    EXPECT_EQ(menu->submenu()->geometry().left(), rowRect.right() + 1 + 4);
    EXPECT_EQ(menu->submenu()->geometry().top(), rowRect.top() - 5);
    tap(menu->rows()[3]);  // the open row closes it
    EXPECT_FALSE(menu->openSubmenuRow());

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(menu->rows()[3], &enter);
    // Hovering opens the submenu only after a delay: nothing has opened at 100 ms, but it has at
    // 140.
    advance(100);
    EXPECT_FALSE(menu->submenu());
    advance(40);
    ASSERT_TRUE(menu->submenu());
    // A choice in the submenu closes the parent menu as well, which is why no route remains.
    tap(menu->submenu()->rows()[1]);
    advance(300);
    EXPECT_EQ(m_reported, QStringList{"sub-two"});
    EXPECT_EQ(m_overlay->routeCount(), 0);
}

// Below the button the menu would start at 700 + 30 + 8 = 738 and have 62 pixels left in the 800
// pixel window, too few for four rows. It ends 8 pixels above the button instead, at 692.
TEST_F(FloatingMenuTest, ALowButtonOpensItsMenuAbove) {
    m_button->setGeometry(100, 700, 80, 30);
    KeltoFloatingMenu* menu = open();
    EXPECT_EQ(menu->geometry().bottom() + 1, 700 - 8);
}

TEST_F(FloatingMenuTest, TheButtonGlidesToItsFacesNewSize) {
    auto* label = static_cast<QLabel*>(m_button->findChild<QLabel*>());
    ASSERT_TRUE(label);
    const QSize before = m_button->sizeHint();
    label->setText(QStringLiteral("A much longer model name"));
    QCoreApplication::processEvents();  // the face's layout request
    const QSize after = label->sizeHint();
    ASSERT_GT(after.width(), before.width());
    // No time has passed yet, so the button still reports its old size. After 130 ms it is between
    // the two sizes, and after 270 ms it has arrived.
    EXPECT_EQ(m_button->sizeHint(), before);
    m_clock->advance(130);
    const int halfway = m_button->sizeHint().width();
    EXPECT_GT(halfway, before.width());
    EXPECT_LT(halfway, after.width());
    m_clock->advance(140);
    EXPECT_EQ(m_button->sizeHint(), after);

    // With animations off the new size applies as soon as the layout request is handled, without
    // the clock moving.
    setAnimations(false);
    label->setText(QStringLiteral("Short"));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_button->sizeHint(), label->sizeHint());
}

TEST_F(FloatingMenuTest, AShadowFollowsTheMenuAndANewListOfAnotherLengthClosesTheSubmenu) {
    KeltoFloatingMenu* menu = open();
    // The shadow is a separate widget beside the menu, so it is looked up in the menu's parent. It
    // must cover the menu's rectangle even when that is moved 10 pixels down.
    auto* shadow = menu->parentWidget()->findChild<KeltoDropShadow*>();
    ASSERT_TRUE(shadow);
    EXPECT_TRUE(shadow->geometry().contains(menu->geometry().translated(0, 10)));
    tap(menu->rows()[3]);
    ASSERT_TRUE(menu->submenu());
    QList<MenuChoice> same = choices();
    same[0].label = QStringLiteral("Alpha!");
    menu->setChoices(same);
    EXPECT_TRUE(menu->submenu());  // same length: the submenu stays
    EXPECT_TRUE(menu->rows()[3]->isActive());
    // Removes the row whose submenu is open, so the submenu has to go with it.
    same.removeLast();
    menu->setChoices(same);
    EXPECT_FALSE(menu->submenu());
    EXPECT_EQ(menu->rows().size(), 3);
}

// A disabled row with children opens nothing, by tap, hover, keyboard or
// call, so nothing under it can be chosen.
TEST_F(FloatingMenuTest, ADisabledRowWithChildrenOpensNothing) {
    QList<MenuChoice> c = choices();
    c[3].enabled = false;
    m_button->setChoices(c);
    KeltoFloatingMenu* menu = open();
    KeltoMenuItem* row = menu->rows()[3];
    EXPECT_FALSE(row->isEnabled());
    tap(row);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(row, &enter);
    // Well past the hover delay, so a submenu that was merely late would show here.
    advance(300);
    QTest::keyClick(row, Qt::Key_Space);
    QTest::keyClick(row, Qt::Key_Return);
    menu->openSubmenu(3);
    EXPECT_FALSE(menu->submenu());
    EXPECT_FALSE(menu->openSubmenuRow());
    EXPECT_FALSE(row->isActive());
    EXPECT_TRUE(m_reported.isEmpty());
    EXPECT_EQ(m_overlay->routeCount(), 1);
}

// Rows are buttons: a release without a press is no tap.
TEST_F(FloatingMenuTest, OnlyAFullTapChoosesARow) {
    KeltoFloatingMenu* menu = open();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 4), menu->rows()[0]->mapToGlobal(QPointF(4, 4)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(menu->rows()[0], &release);
    advance(300);
    EXPECT_TRUE(m_reported.isEmpty());
    // Space on a row works like a tap, and shows that the menu was still usable after the stray
    // release.
    QTest::keyClick(menu->rows()[1], Qt::Key_Space);
    advance(300);
    EXPECT_EQ(m_reported, QStringList{"beta"});
}

TEST(MenuRows, TitlesWrapToTwoLinesAndSubtitlesToThree) {
    MenuChoice c;
    c.label = QStringLiteral("A rather long title that cannot fit in one line of a narrow menu at all");
    const KeltoMenuItem title(c, false, false);
    const int natural = title.sizeHint().width();
    // At its natural width the title fits on one line. At 160 it wraps to two, and at 60 it would
    // need more, but the height stays the same because of the limit.
    EXPECT_EQ(title.heightForWidth(natural), 32);
    const int wrapped = title.heightForWidth(160);
    EXPECT_GT(wrapped, 32);
    EXPECT_EQ(title.heightForWidth(60), wrapped);  // never more than two lines
    c.subtitle = QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen fourteen");
    const KeltoMenuItem both(c, false, false);
    // The same check with both texts: 120 is already narrow enough to reach both limits, so 40
    // adds no height.
    const int roomy = both.heightForWidth(both.sizeHint().width());
    const int narrow = both.heightForWidth(120);
    EXPECT_GT(narrow, roomy);
    EXPECT_EQ(both.heightForWidth(40), narrow);  // two title lines and three subtitle lines at most
}

// There is no result to compare; the test passes if both calls, one with a null widget, return.
TEST(ClosePopover, DoesNothingOutsideAnyRoute) {
    QWidget lone;
    closePopover(&lone);
    closePopover(nullptr);
    SUCCEED();
}

}  // namespace
}  // namespace kelto
