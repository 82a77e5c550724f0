// Keyboard and pointer input around an open route, driven through QTest on
// the X11 platform when a display is there (under Xvfb in the suite), so
// key and pointer events take Qt's own way through focus, shortcuts and hit
// testing.

#include "app/ui/kelto_colors.h"
#include "app/ui/tests/widget_test_support.h"
#include "app/ui/views/dark_button.h"
#include "app/ui/views/kelto_confirm.h"
#include "app/ui/views/kelto_dialog.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_menu_item.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/paper_button.h"

#include "engine/testing/test_support.h"
#include "engine/testing/on_x11.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace kelto {
namespace {

class OverlayInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::setAnimations(true);
        KeltoColors::use(InterfaceTheme::light);
        m_window.resize(800, 600);
        // What lies beneath: a field, a button and a window shortcut.
        m_field = new QLineEdit(&m_window);
        m_field->setGeometry(20, 20, 200, 30);
        m_below = new QPushButton(QStringLiteral("Below"), &m_window);
        m_below->setGeometry(20, 60, 120, 30);
        QObject::connect(m_below, &QPushButton::clicked, [this] { ++m_belowPressed; });
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &m_window);
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++m_shortcuts; });
        m_overlay = new KeltoRouteOverlay(&m_window);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_window.activateWindow();
        if (!QTest::qWaitForWindowActive(&m_window, 2000)) QApplication::setActiveWindow(&m_window);
        m_field->setFocus();
        QCoreApplication::processEvents();
    }
    void TearDown() override { desktopsettings::clearOverrides(); }
    void advance(qint64 ms) { test::advanceFrames(*m_clock, ms); }
    KeltoDialog* openDialog() const {
        KeltoOverlayRoute* route = m_overlay->top();
        return route && route->widget() ? route->widget()->findChild<KeltoDialog*>() : nullptr;
    }
    static QCoro::Task<> confirm(QWidget* context, std::optional<bool>* answer) {
        QCoro::Task<bool> asked = showKeltoConfirm(context, QStringLiteral("删除"), QStringLiteral("删除后无法恢复。"),
                                                   QStringLiteral("删除这个对话？"));
        const bool value = co_await asked;
        *answer = value;
    }
    QWidget* focus() const { return QApplication::focusWidget(); }

    test::ScopedManualClock m_clock;
    QWidget m_window;
    QLineEdit* m_field = nullptr;
    QPushButton* m_below = nullptr;
    KeltoRouteOverlay* m_overlay = nullptr;
    int m_belowPressed = 0;
    int m_shortcuts = 0;
};

TEST_F(OverlayInputTest, TabCyclesInsideAnOpenConfirmationAndNothingBeneathIsPressed) {
    std::optional<bool> answer;
    QCoro::Task<> running = confirm(&m_window, &answer);
    advance(200);
    KeltoDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    QWidget* cancel = dialog->actions()[0];
    QWidget* confirmButton = dialog->actions()[1];
    EXPECT_EQ(focus(), cancel);

    // Forward and back, several times round: never out of the dialog.
    const QList<QWidget*> forward{confirmButton, cancel, confirmButton, cancel, confirmButton};
    for (QWidget* expected : forward) {
        QTest::keyClick(focus(), Qt::Key_Tab);
        EXPECT_EQ(focus(), expected);
    }
    for (QWidget* expected : {cancel, confirmButton, cancel}) {
        QTest::keyClick(focus(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focus(), expected);
    }
    ASSERT_EQ(focus(), cancel);

    // The window's shortcut, a press on the button beneath and keys sent to
    // the field beneath do nothing.
    QTest::keyClick(focus(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(m_shortcuts, 0);
    QTest::keyClick(m_field, Qt::Key_X);
    EXPECT_TRUE(m_field->text().isEmpty());
    QTest::keyClick(m_below, Qt::Key_Space);
    EXPECT_EQ(m_belowPressed, 0);
    EXPECT_TRUE(openDialog());

    // Space on the focused cancel button answers false and closes.
    QTest::keyClick(focus(), Qt::Key_Space);
    advance(400);
    EXPECT_EQ(answer, false);
    EXPECT_EQ(m_overlay->routeCount(), 0);
    EXPECT_EQ(m_belowPressed, 0);
    // Focus goes back where it was, and the window's input works again.
    EXPECT_EQ(focus(), m_field);
    QTest::keyClick(m_field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(m_shortcuts, 1);
}

TEST_F(OverlayInputTest, APointerPressOnAControlBeneathOnlyHitsTheBarrier) {
    std::optional<bool> answer;
    QCoro::Task<> running = confirm(&m_window, &answer);
    advance(200);
    ASSERT_TRUE(openDialog());
    // Through the window, as a real click: Qt finds the widget under it.
    QWindow* window = m_window.windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, m_below->geometry().center());
    advance(400);
    EXPECT_EQ(m_belowPressed, 0);
    EXPECT_EQ(answer, false);  // the barrier dismissed it
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, m_below->geometry().center());
    EXPECT_EQ(m_belowPressed, 1);
}

TEST_F(OverlayInputTest, FocusMovedBeneathByCodeReturnsToTheRoute) {
    std::optional<bool> answer;
    QCoro::Task<> running = confirm(&m_window, &answer);
    advance(200);
    KeltoDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    m_field->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isAncestorOf(focus()));
    m_overlay->remove(m_overlay->top());
    advance(16);
}

TEST_F(OverlayInputTest, TabStaysInsideAnOpenMenu) {
    auto* button = new KeltoMenuButton(new QLabel(QStringLiteral("Model")), {}, nullptr, &m_window);
    QList<MenuChoice> choices;
    for (const char* value : {"alpha", "beta"}) {
        MenuChoice c;
        c.value = c.label = QString::fromLatin1(value);
        choices.append(c);
    }
    button->setChoices(choices);
    button->setGeometry(300, 20, 80, 30);
    button->show();
    // Space on the focused button opens the menu.
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    advance(320);
    KeltoFloatingMenu* menu = button->openMenu();
    ASSERT_TRUE(menu);
    QSet<QWidget*> seen;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(focus(), Qt::Key_Tab);
        ASSERT_TRUE(focus());
        EXPECT_TRUE(menu == focus() || menu->isAncestorOf(focus())) << i;
        seen.insert(focus());
    }
    EXPECT_TRUE(seen.contains(menu->rows()[0]));
    EXPECT_TRUE(seen.contains(menu->rows()[1]));
    // Enter on a row chooses it; the menu closes and the button has focus again.
    menu->rows()[1]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focus(), Qt::Key_Return);
    advance(400);
    EXPECT_EQ(m_overlay->routeCount(), 0);
    EXPECT_EQ(focus(), button);
    // Enter opens it too.
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(m_overlay->routeCount(), 1);
    m_overlay->remove(m_overlay->top());
}

// The picker's kind of route: it takes the pointer only where it is, never
// the focus, closes on a press outside it and its tap group (which still
// reaches what was pressed), and a modal route above holds it back. Clicks
// go through the window, so Qt finds the widget under them; successive
// clicks land apart, so none counts as a double click.
TEST_F(OverlayInputTest, ANonModalRouteTakesPointerInputOnlyWhereItIs) {
    QWindow* window = m_window.windowHandle();
    auto* popup = new QWidget;
    auto* inside = new QPushButton(QStringLiteral("Inside"), popup);
    inside->setFocusPolicy(Qt::NoFocus);
    inside->setGeometry(0, 0, 100, 30);
    int insidePressed = 0;
    QObject::connect(inside, &QPushButton::clicked, [&] { ++insidePressed; });
    popup->setGeometry(300, 300, 100, 30);
    auto* route = new KeltoOverlayRoute(popup);
    route->nonModal = true;
    route->forwardMs = route->reverseMs = 0;
    route->tapGroup = {m_field};
    int outside = 0;
    route->onOutsidePress = [&, route] {
        ++outside;
        m_overlay->dismiss(route);
    };
    m_overlay->push(route);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_overlay->top(), nullptr);
    EXPECT_EQ(focus(), m_field);
    EXPECT_EQ(popup->parentWidget(), &m_window);

    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(320, 310));
    EXPECT_EQ(insidePressed, 1);
    EXPECT_EQ(focus(), m_field);
    QTest::keyClick(focus(), Qt::Key_A);
    EXPECT_EQ(m_field->text(), QStringLiteral("a"));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(40, 35));  // the field: in the tap group
    EXPECT_EQ(outside, 0);

    // A modal route above holds the popup back like everything beneath.
    auto* page = new KeltoOverlayPage;
    auto* modal = new KeltoOverlayRoute(page);
    m_overlay->push(modal);
    advance(400);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(360, 312));
    EXPECT_EQ(insidePressed, 1);
    EXPECT_EQ(outside, 1);  // the press landed on the page above, outside the popup
    advance(400);
    EXPECT_EQ(m_overlay->routeCount(), 0);

    // Outside, with nothing modal: closes and still presses what it hit.
    auto* again = new QWidget;
    again->setGeometry(300, 300, 100, 30);
    auto* second = new KeltoOverlayRoute(again);
    second->nonModal = true;
    second->forwardMs = second->reverseMs = 0;
    int closed = 0;
    second->onOutsidePress = [&, second] {
        ++closed;
        closePopover(second->widget());
    };
    m_overlay->push(second);
    QCoreApplication::processEvents();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, m_below->geometry().center());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(m_belowPressed, 1);
    advance(50);
    EXPECT_EQ(m_overlay->routeCount(), 0);
}
}  // namespace
}  // namespace kelto
