/*
 * Drives the select field, the action menu, the menu rows and the context menu through a real
 * top-level window and checks what they show, where they are placed and what they report. One
 * fixture owns the window, the route overlay inside it and a manual clock. A test puts a control
 * in the window, opens its menu as a route on the overlay, sends taps, keys or presses, then reads
 * the route count, the geometry, grabbed pixels or the recorded choices. Animations move on when a
 * test advances the clock, so steps that depend on an entrance or exit must advance it before they
 * look.
 */
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/tests/widget_test_support.h"
#include "app/ui/views/browser_input_gate_hold.h"
#include "app/ui/views/kelto_action_menu.h"
#include "app/ui/views/kelto_context_menu.h"
#include "app/ui/views/kelto_elided_text.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_glyph_box.h"
#include "app/ui/views/kelto_ink_well.h"
#include "app/ui/views/kelto_menu_item.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_menu_item_button.h"
#include "app/ui/views/kelto_menu_panel.h"
#include "app/ui/views/kelto_motion.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_select_field.h"
#include "app/ui/views/kelto_theme.h"
#include "app/ui/views/kelto_tooltip.h"

#include "engine/desktop_settings.h"
#include "engine/testing/test_support.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace kelto {
namespace {

using Field = KeltoSelectField<QString>;
using Actions = KeltoActionMenu<QString>;

// The order is part of the tests: rows 0, 1 and 2 are "a", "b" and "c", and tests tap rows by
// index. The third member is a widget builder; with nullptr the entry is shown by its text.
QList<Field::Item> fieldItems() {
    return {{QStringLiteral("a"), QStringLiteral("Alpha"), nullptr},
            {QStringLiteral("b"), QStringLiteral("Beta"), nullptr},
            {QStringLiteral("c"), QStringLiteral("Gamma"), nullptr}};
}

// Members are destroyed in reverse order, so the window and its child widgets go before m_clock
// and can use the clock until the end. Keep the clock declared first.
class MenuControlsTest : public ::testing::Test {
protected:
    // The colour set is chosen through a static call and outlives a test, so it is set here and
    // put back to light in TearDown. Otherwise a test that ends in dark would change the colours
    // the next one sees.
    void SetUp() override {
        test::setAnimations(true);
        KeltoColors::use(InterfaceTheme::light);
        m_window.resize(1000, 800);
        m_overlay = new KeltoRouteOverlay(&m_window);
        m_window.show();
        // Qt gives keyboard focus only to widgets in the active window, so the hasFocus() checks
        // depend on this call.
        QApplication::setActiveWindow(&m_window);
    }
    void TearDown() override {
        desktopsettings::clearOverrides();
        KeltoColors::use(InterfaceTheme::light);
    }
    // Processing events before returning lets pending resize and layout work finish, so callers
    // can read geometry on their next line.
    void resizeWindow(int w, int h) {
        m_window.resize(w, h);
        QCoreApplication::processEvents();
    }
    void advance(qint64 ms) { test::advanceFrames(*m_clock, ms); }
    // A field in a row with a stretch after it: it gets its own width.
    Field* fieldInRow(std::optional<QString> value) {
        // The window owns the row, and the row owns the field once the layout takes it in. To
        // remove both, delete the field's parentWidget().
        auto* row = new QWidget(&m_window);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* field = new Field(fieldItems(), std::move(value), [this](const QString& v) { m_changes << v; });
        layout->addWidget(field);
        layout->addStretch(1);
        row->setGeometry(100, 100, 600, row->sizeHint().height());
        row->show();
        // Lays the row out now instead of waiting for a posted layout request, because callers
        // read the field's width as soon as they get it back.
        layout->activate();
        return field;
    }
    // Goes through the window, the common ancestor of the control and the overlay, to get a
    // rectangle that can be compared with a panel's surfaceGeometry().
    QRect inOverlay(QWidget* w) const {
        return QRect(m_overlay->mapFrom(&m_window, w->mapTo(&m_window, QPoint(0, 0))), w->size());
    }
    // Sends the key straight to the widget, so the result does not depend on which widget has
    // focus.
    void escape(QWidget* w) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
        // Qt hands an ignored key on to the parents up to the overlay.
        for (QWidget* p = w->parentWidget(); !e.isAccepted() && p; p = p->parentWidget()) {
            // A widget that ignored the event left its accepted flag cleared. Setting it again
            // gives the next parent a fresh event; otherwise a handler that takes the key without
            // touching the flag would look as if it had ignored it.
            e.accept();
            QApplication::sendEvent(p, &e);
            if (p == m_overlay) break;
        }
    }

    test::ScopedManualClock m_clock;
    QWidget m_window;
    KeltoRouteOverlay* m_overlay = nullptr;
    QStringList m_changes;
};

// Declared here because the window-shrinking test uses both helpers well before their definitions
// in the context menu section.
QList<MenuChoice> contextItems();
KeltoFloatingMenu* menuOf(KeltoOverlayRoute* route);

// --- select field ---

TEST_F(MenuControlsTest, SelectFieldShowsTheSelectedTextOrADashWhenNothingMatches) {
    struct Case {
        std::optional<QString> value, initialValue;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("b"), std::nullopt, QStringLiteral("Beta")},
        {std::nullopt, QStringLiteral("c"), QStringLiteral("Gamma")},
        {QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("Alpha")},  // value wins
        {QStringLiteral("zzz"), std::nullopt, QStringLiteral("—")},
        {std::nullopt, std::nullopt, QStringLiteral("—")},
    };
    for (const Case& c : cases) {
        Field field(fieldItems(), c.value);
        // The initial value arrives after construction, so the field has to take it up late: in
        // the second case it starts with nothing selected and must still end at "Gamma". In the
        // third case "a" is already given as the value, and "c" must not replace it.
        field.setInitialValue(c.initialValue);
        EXPECT_EQ(field.anchorText(), c.shown) << c.shown.toStdString();
        auto* text = qobject_cast<KeltoElidedText*>(field.anchorContent());
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), c.shown);
        // A real entry's text carries a tooltip of itself; the dash none.
        EXPECT_EQ(KeltoTooltip::messageOf(text), c.shown == QStringLiteral("—") ? QString() : c.shown);
    }
}

// The builder stores the widget it makes, so comparing pointers proves the field shows that very
// widget and not a text made from the empty label. The text stays empty too; it does not become
// the dash, since the entry does match.
TEST_F(MenuControlsTest, SelectFieldEntryWithAWidgetShowsThatWidget) {
    QPointer<QWidget> built;
    QList<Field::Item> items{{QStringLiteral("w"), QString(), [&built] { return built = new QWidget; }}};
    Field field(items, QStringLiteral("w"));
    EXPECT_EQ(field.anchorContent(), built.data());
    EXPECT_TRUE(field.anchorText().isEmpty());
}

// Covers the default widths. In the 600 px row the stretch takes the remaining 380 px, so the
// field stays at 220, while its menu is 20 px wider than the field.
TEST_F(MenuControlsTest, UnboundedSelectFieldIs220WideAndItsMenu240) {
    Field lone(fieldItems(), QStringLiteral("a"));
    EXPECT_EQ(lone.sizeHint().width(), 220);
    EXPECT_EQ(lone.anchorWidth(), 220);  // outside any layout

    Field* field = fieldInRow(QStringLiteral("a"));
    EXPECT_EQ(field->width(), 220);
    EXPECT_EQ(field->anchorWidth(), 220);
    field->openMenu();
    ASSERT_TRUE(field->isMenuOpen());
    const QRect menu = field->menuPanel()->surfaceGeometry();
    const QRect anchor = inOverlay(field);
    EXPECT_EQ(menu.width(), 240);
    EXPECT_EQ(menu.left(), anchor.left());           // left-aligned under a field left of centre
    // QRect::bottom() is the last row inside the rectangle, so the + 1 steps to the first row
    // below the field and the 8 is the gap.
    EXPECT_EQ(menu.top(), anchor.bottom() + 1 + 8);  // below it
    // Every row but the selected one has an empty check box.
    const QList<KeltoMenuItemButton*> rows = field->menuItems();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < rows.size(); ++i) {
        auto* box = qobject_cast<KeltoGlyphBox*>(rows[i]->leading());
        ASSERT_TRUE(box);
        // "a" is selected, so only row 0 has a glyph. The empty boxes keep the same 13 by 13 size,
        // so the labels start at the same place in all three rows.
        EXPECT_EQ(box->glyph().has_value(), i == 0);
        EXPECT_EQ(box->size(), QSize(13, 13));
    }
}

// With no stretch beside it the field fills the 400 px row. The menu then takes the field's width,
// as 400 is more than the 240 it has under a 220 px field.
TEST_F(MenuControlsTest, SelectFieldInAWideSlotUsesTheSlotWidth) {
    auto* field = new Field(fieldItems(), QStringLiteral("a"), [](const QString&) {});
    auto* row = new QWidget(&m_window);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field);
    row->setGeometry(20, 20, 400, 40);
    row->show();
    layout->activate();
    EXPECT_EQ(field->anchorWidth(), 400);
    field->openMenu();
    EXPECT_EQ(field->menuPanel()->surfaceGeometry().width(), 400);
}

TEST_F(MenuControlsTest, NarrowWindowLimitsTheSelectMenuAndActionItems) {
    resizeWindow(300, 300);
    QList<Field::Item> many;
    // Forty rows at no less than 26 px each come to at least 1040 px, far above the 252 px the
    // window allows, so the panel has to scroll.
    for (int i = 0; i < 40; ++i) many.append({QString::number(i), QStringLiteral("Entry %1").arg(i), nullptr});
    // The field fills the window's width: the window caps its menu.
    auto* row = new QWidget(&m_window);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* field = new Field(many, QStringLiteral("0"), [](const QString&) {});
    layout->addWidget(field);
    row->setGeometry(0, 10, 300, field->sizeHint().height());
    row->show();
    layout->activate();
    // The width check below proves the cap only if the field is wider than 268; with a narrow
    // field the menu could fit without being limited.
    ASSERT_EQ(field->anchorWidth(), 300);
    field->openMenu();
    ASSERT_TRUE(field->menuPanel());
    const QRect menu = field->menuPanel()->surfaceGeometry();
    EXPECT_EQ(menu.width(), 268);                                         // window − 32
    EXPECT_EQ(menu.height(), 252);                                        // window − 48, then scrolling
    EXPECT_EQ(field->menuItems()[0]->child()->maximumWidth(), 268 - 85);  // the label
    EXPECT_GT(field->menuPanel()->scrollArea()->verticalScrollBar()->maximum(), 0);
    field->closeMenu();

    // Two hundred wide letters need far more room than either limit, so the window decides the
    // row's width: 300 − 72 = 228, which is below the fixed 300.
    const QString longText(200, QChar('w'));
    auto* actions = new Actions(
        [&] { return QList<Actions::Entry>{Actions::Entry::item(QStringLiteral("x"), longText)}; }, nullptr, &m_window);
    // At x = 200 only 100 px remain to the right of the anchor, so a menu of 200 px or more has to
    // move left to keep its right side 12 px from the window's edge.
    actions->move(200, 10);
    actions->show();
    actions->openMenu();
    ASSERT_EQ(actions->menuItems().size(), 1);
    EXPECT_LE(actions->menuItems()[0]->width(), 228);  // min(300, window − 72)
    // The lower bound makes sure the long label was cut to the space there is and the row did not
    // collapse to something much narrower.
    EXPECT_GE(actions->menuItems()[0]->width(), 200);
    EXPECT_LE(actions->menuPanel()->surfaceGeometry().right(), 300 - 12);
    actions->closeMenu();
}

TEST_F(MenuControlsTest, ChoosingAnEntryReportsItAndClosesTheMenu) {
    Field* field = fieldInRow(QStringLiteral("a"));
    test::tap(field->anchorWell());
    ASSERT_TRUE(field->isMenuOpen());
    EXPECT_EQ(m_overlay->routeCount(), 1);
    test::tap(field->menuItems()[1]);
    EXPECT_EQ(m_changes, QStringList{"b"});
    EXPECT_FALSE(field->isMenuOpen());
    // The clock has not been advanced since the tap, so the route must be gone at once and not
    // after an exit animation.
    EXPECT_EQ(m_overlay->routeCount(), 0);
    // With a value the owner decides what is shown.
    EXPECT_EQ(field->anchorText(), QStringLiteral("Alpha"));
    field->setValue(QStringLiteral("b"));
    EXPECT_EQ(field->anchorText(), QStringLiteral("Beta"));

    // A press on the field while its menu is open lands on the menu's
    // barrier and closes it; so does Escape, unchosen.
    field->openMenu();
    test::pressAt(&m_window, field->mapTo(&m_window, field->rect().center()));
    EXPECT_FALSE(field->isMenuOpen());
    field->openMenu();
    escape(field->menuPanel());
    EXPECT_FALSE(field->isMenuOpen());
    // Still the single "b" from the tap: neither the press on the barrier nor Escape may add a
    // report.
    EXPECT_EQ(m_changes, QStringList{"b"});
}

// Here no value is given, so the field keeps its own selection. The choice replaces the initial
// "a" and shows without a call to setValue(), unlike in the test above.
TEST_F(MenuControlsTest, WithoutAValueTheFieldShowsWhatWasChosen) {
    auto* field = new Field(
        fieldItems(), std::nullopt, [this](const QString& v) { m_changes << v; }, &m_window);
    field->setInitialValue(QStringLiteral("a"));
    field->openMenu();
    test::tap(field->menuItems()[2]);
    EXPECT_EQ(m_changes, QStringList{"c"});
    EXPECT_EQ(field->anchorText(), QStringLiteral("Gamma"));
    EXPECT_EQ(field->selected(), QStringLiteral("c"));
}

TEST_F(MenuControlsTest, MenuRowsTakeUpDownAndEnter) {
    Field* field = fieldInRow(QStringLiteral("a"));
    field->openMenu();
    KeltoMenuPanel* panel = field->menuPanel();
    const QList<KeltoMenuItemButton*> rows = field->menuItems();
    EXPECT_TRUE(panel->hasFocus());  // no row looks focused before the keyboard is used
    EXPECT_FALSE(rows[0]->isHighlighted());
    // The panel has the focus at first, so it gets the first Down. That key moves to row 0 and not
    // to row 1, although row 0 is the selected entry; later keys go to the row that has focus.
    test::key(panel, Qt::Key_Down);
    EXPECT_TRUE(rows[0]->hasFocus());
    EXPECT_TRUE(rows[0]->isHighlighted());
    test::key(rows[0], Qt::Key_Down);
    test::key(rows[1], Qt::Key_Down);
    test::key(rows[2], Qt::Key_Down);  // the last row keeps focus
    EXPECT_TRUE(rows[2]->hasFocus());
    test::key(rows[2], Qt::Key_Up);
    EXPECT_TRUE(rows[1]->hasFocus());
    // Focus went 0, 1, 2, stayed at 2 and came back to 1, so Return must report "b". Wrapping at
    // the end would have led to another row.
    test::key(rows[1], Qt::Key_Return);
    EXPECT_EQ(m_changes, QStringList{"b"});
    EXPECT_FALSE(field->isMenuOpen());
}

// Disabled means no menu and no change, whichever way it is asked.
TEST_F(MenuControlsTest, DisabledSelectFieldOpensNothingAndChangesNothing) {
    // The missing callback is what disables the field: a field with nobody to report to counts as
    // disabled, and setOnChanged() switches the state later in this test.
    auto* field = new Field(fieldItems(), std::nullopt, nullptr, &m_window);
    field->setInitialValue(QStringLiteral("a"));
    field->move(100, 100);
    field->show();
    EXPECT_FALSE(field->isFieldEnabled());
    test::tap(field->anchorWell());
    test::hover(field->anchorWell());
    // Gives anything started by the tap or the hover half a second to act, so a delayed opening
    // would be caught below.
    advance(500);
    field->anchorWell()->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(field->anchorWell()->hasFocus());
    // The keys are sent to the well directly, although it refused focus, so its key handling is
    // tested apart from the focus rule.
    for (const int key : {int(Qt::Key_Space), int(Qt::Key_Return)}) QTest::keyClick(field->anchorWell(), Qt::Key(key));
    // Opening from code has to respect the disabled state as well as taps and keys do.
    field->openMenu();
    EXPECT_FALSE(field->isMenuOpen());
    EXPECT_EQ(m_overlay->routeCount(), 0);
    EXPECT_EQ(field->anchorText(), QStringLiteral("Alpha"));

    // Enabled, it opens; disabled while open, the menu closes and a row
    // tapped meanwhile changes nothing.
    field->setOnChanged([this](const QString& v) { m_changes << v; });
    QTest::keyClick(field->anchorWell(), Qt::Key_Space);
    ASSERT_TRUE(field->isMenuOpen());
    // Closing the menu may delete its rows, so the row is held by a QPointer and tapped only if it
    // still exists. Row 2 is "Gamma", not the shown "Alpha", so a stray change would be visible in
    // the text as well as in m_changes.
    const QPointer<KeltoMenuItemButton> row = field->menuItems()[2];
    field->setOnChanged(nullptr);
    EXPECT_FALSE(field->isMenuOpen());
    if (row) test::tap(row);
    advance(200);
    EXPECT_TRUE(m_changes.isEmpty());
    EXPECT_EQ(field->anchorText(), QStringLiteral("Alpha"));
}

// The field wears the theme's decoration: unfilled, 12 px of padding, a
// 1 px edge of inkFaint at 0.22, the shifted ink at 0.12 when disabled.
TEST_F(MenuControlsTest, SelectFieldWearsTheThemesFieldDecoration) {
    for (const InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        // The theme has to be built before the palette is filled and the fields are made, because
        // the colours read below belong to the current theme.
        KeltoTheme::build(theme);
        QPalette pal = m_window.palette();
        pal.setColor(QPalette::Window, KeltoColors::paper());
        m_window.setPalette(pal);
        // The window paints its own background in a known colour; without that there would be no
        // defined ground to compare the unfilled field with.
        m_window.setAutoFillBackground(true);
        auto* enabled = new Field(
            fieldItems(), QStringLiteral("a"), [](const QString&) {}, &m_window);
        auto* disabled = new Field(fieldItems(), QStringLiteral("a"), nullptr, &m_window);
        enabled->move(40, 40);
        disabled->move(40, 120);
        enabled->show();
        disabled->show();
        // The text sits 12 px in from the field's edges.
        const QPoint text = enabled->anchorContent()->mapTo(enabled, QPoint(0, 0));
        EXPECT_EQ(text, QPoint(12, 12));
        // The content's height plus 12 px of padding above and 12 px below.
        EXPECT_EQ(enabled->height(), enabled->anchorContent()->height() + 24);
        const QImage image = m_window.grab().toImage();
        const QColor ground = KeltoColors::paper();
        // The painted pixel and the computed blend may round differently, so each channel may be
        // off by up to 2.
        const auto expectNear = [](QColor got, QColor want, const char* what) {
            EXPECT_NEAR(got.red(), want.red(), 2) << what;
            EXPECT_NEAR(got.green(), want.green(), 2) << what;
            EXPECT_NEAR(got.blue(), want.blue(), 2) << what;
        };
        for (Field* field : {enabled, disabled}) {
            const QPoint origin = field->pos();
            // Unfilled: the window shows through between the text and the edge.
            EXPECT_EQ(image.pixelColor(origin + QPoint(6, field->height() / 2)).rgb(), ground.rgb());
            const QColor edge =
                field == enabled ? KeltoFieldDecoration::edge(true, false) : KeltoFieldDecoration::edge(false, false);
            // The edge colour is translucent, so the grabbed pixel shows it mixed with the paper
            // beneath and has to be compared with the blend. Half the height on column 0 is on the
            // left edge and away from the corners.
            expectNear(image.pixelColor(origin + QPoint(0, field->height() / 2)), colormath::blend(edge, ground),
                       field == enabled ? "enabled edge" : "disabled edge");
        }
        EXPECT_EQ(KeltoFieldDecoration::edge(true, false), colormath::withAlpha(KeltoColors::inkFaint(), 0.22));
        EXPECT_EQ(KeltoFieldDecoration::edge(false, false), colormath::withAlpha(KeltoTheme::onSurface(), 0.12));
        EXPECT_EQ(KeltoFieldDecoration::edge(true, true), KeltoColors::skyDeep());
        // Both fields are children of the window and would still be drawn there in the second
        // theme's grab, at the same positions as the new pair.
        delete enabled;
        delete disabled;
    }
    // TearDown resets KeltoColors only, so the theme built here is put back by the test itself.
    KeltoTheme::build(InterfaceTheme::light);
}

// Each kind of menu is placed again when the window shrinks under it.
TEST_F(MenuControlsTest, OpenMenusArePlacedAgainWhenTheWindowShrinks) {
    auto* button = new KeltoMenuButton(new QLabel(QStringLiteral("Model")), contextItems(), nullptr, &m_window);
    // This and the other anchors below lie beyond 500 by 400, as does the context menu's point at
    // (980, 780). A menu that kept its first position after the shrink would therefore end up
    // outside the window.
    button->setGeometry(850, 700, 80, 30);
    auto* field = new Field(
        fieldItems(), QStringLiteral("a"), [](const QString&) {}, &m_window);
    field->move(700, 740);
    auto* actions = new Actions(
        [] { return QList<Actions::Entry>{Actions::Entry::item(QStringLiteral("x"), QStringLiteral("Rename"))}; },
        nullptr, &m_window);
    actions->move(950, 760);
    for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(field), static_cast<QWidget*>(actions)})
        w->show();
    struct Case {
        const char* what;
        // Returns the popup as a plain QWidget, since two of the cases open a KeltoMenuPanel and
        // the other two a KeltoFloatingMenu. It is null when nothing opened.
        std::function<QWidget*()> open;
    };
    const Case cases[] = {
        {"menu button",
         [&] {
             button->showMenu();
             return static_cast<QWidget*>(button->openMenu());
         }},
        {"select field",
         [&] {
             field->openMenu();
             return static_cast<QWidget*>(field->menuPanel());
         }},
        {"action menu",
         [&] {
             actions->openMenu();
             return static_cast<QWidget*>(actions->menuPanel());
         }},
        {"context menu",
         [&] {
             return static_cast<QWidget*>(menuOf(
                 showKeltoContextMenu(contextItems(), &m_window, m_overlay->mapToGlobal(QPoint(980, 780)), nullptr)));
         }},
    };
    for (const Case& c : cases) {
        // The previous case left the window at 500 by 400, so the full size has to be restored
        // before the next menu opens.
        resizeWindow(1000, 800);
        QWidget* popup = c.open();
        ASSERT_TRUE(popup) << c.what;
        advance(320);
        resizeWindow(500, 400);
        QRect shown = popup->geometry();
        // A panel's widget is larger than its visible surface because its margin holds the shadow.
        // Only the surface has to fit inside the window, so it replaces the widget's geometry
        // here.
        if (auto* panel = qobject_cast<KeltoMenuPanel*>(popup)) shown = panel->surfaceGeometry();
        EXPECT_TRUE(QRect(0, 0, 500, 400).contains(shown))
            << c.what << " at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        // The route's own widget has to follow the window too, and not just the menu inside it.
        EXPECT_EQ(m_overlay->top()->widget()->size(), QSize(500, 400)) << c.what;
        // Takes the route off so that top() refers to the next case's menu and not to this one.
        m_overlay->remove(m_overlay->top());
        advance(16);
    }
}

// The open menu is a route on the overlay and not a child of the field, so deleting the field does
// not remove it by ownership alone. The field has to take its route down as it goes.
TEST_F(MenuControlsTest, DestroyingAnOpenFieldClosesItsMenu) {
    auto* field = new Field(
        fieldItems(), QStringLiteral("a"), [](const QString&) {}, &m_window);
    field->openMenu();
    ASSERT_EQ(m_overlay->routeCount(), 1);
    delete field;
    EXPECT_EQ(m_overlay->routeCount(), 0);
}

TEST_F(MenuControlsTest, OpenSelectMenuDrawsItsSurfaceAndAnUnclippedShadow) {
    // Lucide is the icon font. It is required before drawing so that the saved picture has real
    // glyphs in it.
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    for (const InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        KeltoColors::use(theme);
        QPalette pal = m_window.palette();
        pal.setColor(QPalette::Window, KeltoColors::paper());
        m_window.setPalette(pal);
        m_window.setAutoFillBackground(true);
        Field* field = fieldInRow(QStringLiteral("b"));
        field->openMenu();
        test::advanceFrames(*m_clock, 320);  // the entrance
        const QRect surface = field->menuPanel()->surfaceGeometry();
        // Surface coordinates are used below directly as image pixels. That holds while the
        // overlay starts at the window's top left corner and the grab has one image pixel per
        // logical pixel.
        const QImage image = m_window.grab().toImage();
        image.save(test::artifactDir(QStringLiteral("menu_controls")) +
                   QStringLiteral("/select-menu-%1.png").arg(theme == InterfaceTheme::dark ? "dark" : "light"));
        EXPECT_EQ(image.pixelColor(surface.left() + 3, surface.center().y()).rgb(), KeltoColors::paperSoft().rgb());
        // Below the surface the shadow darkens the window, well inside the
        // widget's margin, so nothing cuts it off.
        const QColor shade = image.pixelColor(surface.center().x(), surface.bottom() + 12);
        EXPECT_LT(shade.lightness(), KeltoColors::paper().lightness());
        // At 60 px below the surface the paper is unchanged, which shows that the darker pixel at
        // 12 px comes from a shadow that fades out and not from dimming of the whole window.
        const QColor far = image.pixelColor(surface.center().x(), surface.bottom() + 60);
        EXPECT_EQ(far.rgb(), KeltoColors::paper().rgb());
        field->closeMenu();
        // Deletes the row and the field with it, so the dark pass starts with an empty window.
        delete field->parentWidget();
    }
}

// --- menu item style ---

TEST_F(MenuControlsTest, MenuItemButtonColoursFollowItsState) {
    struct Case {
        InterfaceTheme theme;
        bool enabled, hovered;
        double fillAlpha;  // of ink; 0 = transparent
    };
    // The last case is hovered but disabled and must stay transparent: being disabled wins over
    // the hover. The ink is stronger in dark, 0.08 against 0.05.
    const Case cases[] = {
        {InterfaceTheme::light, true, false, 0},
        {InterfaceTheme::light, true, true, 0.05},
        {InterfaceTheme::dark, true, true, 0.08},
        {InterfaceTheme::light, false, true, 0},
    };
    for (const Case& c : cases) {
        KeltoColors::use(c.theme);
        KeltoMenuItemButton item(QStringLiteral("Row"));
        item.setEnabled(c.enabled);
        if (c.hovered) test::hover(&item);
        const QColor expected =
            c.fillAlpha > 0 ? colormath::withAlpha(KeltoColors::ink(), c.fillAlpha) : QColor(Qt::transparent);
        EXPECT_EQ(item.backgroundColor(), expected) << int(c.theme) << c.enabled << c.hovered;
        // The text colour depends on the enabled state alone, so hovering must not change it.
        EXPECT_EQ(item.foregroundColor(), c.enabled ? KeltoColors::ink() : KeltoColors::inkFaint());
        EXPECT_GE(item.sizeHint().height(), 26);
        EXPECT_EQ(KeltoMenuItemButton::textFont().pixelSize(), 12);
    }
}

// --- action menu ---

class ActionMenuTest : public MenuControlsTest {
protected:
    // The base class has to run first, as the menu needs its window as parent and its overlay to
    // open on. The four entries give three rows, since a divider is no row: 0 is "rename", 1 the
    // disabled "delete" and 2 "share".
    void SetUp() override {
        MenuControlsTest::SetUp();
        m_menu = new Actions(
            [this] {
                ++m_builds;
                return QList<Actions::Entry>{
                    Actions::Entry::item(QStringLiteral("rename"), QStringLiteral("Rename")),
                    Actions::Entry::makeDivider(),
                    Actions::Entry::item(QStringLiteral("delete"), QStringLiteral("Delete"), false),
                    Actions::Entry::item(QStringLiteral("share"), QStringLiteral("Share"))};
            },
            [this](const QString& v) { m_selected << v; }, &m_window);
        m_menu->move(500, 100);
        m_menu->show();
        // The gate hold is one shared instance, so its count may not start at zero. The count is
        // taken while the menu is closed, and the tests look at the difference.
        m_baseHolds = BrowserInputGateHold::instance().holds();
    }
    int extraHolds() const { return BrowserInputGateHold::instance().holds() - m_baseHolds; }

    Actions* m_menu = nullptr;
    int m_builds = 0;
    int m_baseHolds = 0;
    QStringList m_selected;
};

TEST_F(ActionMenuTest, AnchorIsAMoreBoxUnderTheDefaultTooltip) {
    EXPECT_EQ(m_menu->size(), QSize(32, 32));
    EXPECT_EQ(KeltoTooltip::messageOf(m_menu), QStringLiteral("更多操作"));
    m_menu->setTooltip(QStringLiteral("Options"));
    EXPECT_EQ(KeltoTooltip::messageOf(m_menu), QStringLiteral("Options"));
    // A custom anchor sets the control's size: the hint becomes 60 by 24 in place of the 32 by 32
    // box.
    auto* child = new QWidget;
    child->setFixedSize(60, 24);
    m_menu->setAnchorChild(child);
    EXPECT_EQ(m_menu->anchor(), child);
    EXPECT_EQ(m_menu->sizeHint(), QSize(60, 24));
}

TEST_F(ActionMenuTest, BuildsItsItemsOnEachOpeningAndReportsAChoice) {
    // Creating and showing the menu must not call the builder. The count goes 0, 1, 2 with the two
    // openings, so entries can reflect the state at the moment the menu opens.
    EXPECT_EQ(m_builds, 0);
    test::tap(m_menu->anchorWell());
    ASSERT_TRUE(m_menu->isMenuOpen());
    EXPECT_EQ(m_builds, 1);
    const QList<KeltoMenuItemButton*> rows = m_menu->menuItems();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(m_menu->menuPanel()->column()->layout()->count(), 5);  // three rows, a rule, the stretch
    EXPECT_FALSE(rows[1]->isEnabled());
    rows[0]->setFocus();
    test::key(rows[0], Qt::Key_Down);
    EXPECT_TRUE(rows[2]->hasFocus());  // past the rule and the disabled row
    test::tap(rows[1]);                // disabled: nothing
    EXPECT_TRUE(m_selected.isEmpty());
    EXPECT_TRUE(m_menu->isMenuOpen());
    test::tap(rows[2]);
    EXPECT_EQ(m_selected, QStringList{"share"});
    EXPECT_FALSE(m_menu->isMenuOpen());
    m_menu->openMenu();
    EXPECT_EQ(m_builds, 2);
}

TEST_F(ActionMenuTest, HoldsTheInputGateExactlyWhileOpen) {
    test::tap(m_menu->anchorWell());
    EXPECT_EQ(extraHolds(), 1);
    escape(m_menu->menuPanel());
    EXPECT_FALSE(m_menu->isMenuOpen());
    EXPECT_EQ(extraHolds(), 0);
    // Closing must leave no release outstanding, in addition to bringing the count back to its
    // start.
    EXPECT_EQ(m_menu->owedReleases(), 0);

    // A choice and a press outside release it too.
    m_menu->openMenu();
    test::tap(m_menu->menuItems()[0]);
    EXPECT_EQ(extraHolds(), 0);
    m_menu->openMenu();
    // A point far from the menu, whose anchor is at (500, 100), so the press lands outside the
    // panel and dismisses it.
    test::pressAt(m_overlay, QPoint(50, 700));
    EXPECT_FALSE(m_menu->isMenuOpen());
    EXPECT_EQ(extraHolds(), 0);

    // Destroyed while open: the menu goes and the hold is released once.
    m_menu->openMenu();
    EXPECT_EQ(extraHolds(), 1);
    delete m_menu;
    // Clears the dangling pointer. extraHolds() can still be called, as it reads only the shared
    // instance and m_baseHolds.
    m_menu = nullptr;
    EXPECT_EQ(extraHolds(), 0);
    EXPECT_EQ(m_overlay->routeCount(), 0);
}

TEST_F(ActionMenuTest, DisabledMenuDoesNotOpen) {
    m_menu->setMenuEnabled(false);
    test::tap(m_menu->anchorWell());
    EXPECT_FALSE(m_menu->isMenuOpen());
    EXPECT_EQ(m_overlay->routeCount(), 0);
    EXPECT_EQ(extraHolds(), 0);
    // A refused opening must stop before the builder runs, not build the entries and then drop
    // them.
    EXPECT_EQ(m_builds, 0);
    m_menu->setMenuEnabled(true);
    test::tap(m_menu->anchorWell());
    EXPECT_TRUE(m_menu->isMenuOpen());
}

TEST_F(ActionMenuTest, OpenMenuDrawsItsRowsAndRule) {
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    QPalette pal = m_window.palette();
    pal.setColor(QPalette::Window, KeltoColors::paper());
    m_window.setPalette(pal);
    m_window.setAutoFillBackground(true);
    m_menu->openMenu();
    test::advanceFrames(*m_clock, 320);
    const QImage image = m_window.grab().toImage();
    image.save(test::artifactDir(QStringLiteral("menu_controls")) + QStringLiteral("/action-menu-light.png"));
    // Layout item 1 is the divider, the second entry in the builder's list, after "Rename".
    QWidget* rule = m_menu->menuPanel()->column()->layout()->itemAt(1)->widget();
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->height(), 7);
    // The rule is 7 px high and its line is on row 3, with three empty rows above and three below.
    const QPoint onLine = inOverlay(rule).topLeft() + QPoint(rule->width() / 2, 3);
    const QColor expected =
        colormath::blend(colormath::withAlpha(KeltoColors::inkFaint(), 0.16), KeltoColors::paperSoft());
    const QColor got = image.pixelColor(onLine);
    EXPECT_NEAR(got.red(), expected.red(), 2);
    EXPECT_NEAR(got.green(), expected.green(), 2);
    EXPECT_NEAR(got.blue(), expected.blue(), 2);
    // On the same row but 3 px from the left there is plain surface, so the line is inset and does
    // not reach the rule's edge.
    EXPECT_EQ(image.pixelColor(inOverlay(rule).topLeft() + QPoint(3, 3)).rgb(), KeltoColors::paperSoft().rgb());
}

TEST_F(ActionMenuTest, BothAnchorsDipWhilePressed) {
    auto* field = new Field(
        fieldItems(), QStringLiteral("a"), [](const QString&) {}, &m_window);
    field->show();
    const std::pair<QWidget*, KeltoPressScale*> anchors[] = {{field->anchorWell(), field->pressScale()},
                                                             {m_menu->anchorWell(), m_menu->pressScale()}};
    for (const auto& [well, press] : anchors) {
        // Only the press is sent and no release follows, so the well stays pressed while the clock
        // runs 100 ms and the scale can be read below 1.
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(4, 4), well->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(well, &down);
        test::advanceFrames(*m_clock, 100);
        EXPECT_LT(press->scale(), 1.0);
    }
}

// --- context menu ---

QList<MenuChoice> contextItems() {
    QList<MenuChoice> items;
    for (const char* v : {"copy", "paste", "delete"}) {
        MenuChoice c;
        c.value = QString::fromLatin1(v);
        // The label equals the value, so row 1 both shows and reports "paste".
        c.label = c.value;
        items.append(c);
    }
    return items;
}

// Returns null for a null route, for one without a widget and for one without a menu, so callers
// need a single check.
KeltoFloatingMenu* menuOf(KeltoOverlayRoute* route) {
    return route && route->widget() ? route->widget()->findChild<KeltoFloatingMenu*>() : nullptr;
}

TEST_F(MenuControlsTest, ContextMenuOpensAwayFromTheEdgesAndKeeps12Clear) {
    resizeWindow(800, 600);
    struct Case {
        QPoint pointer;
        bool left, up;  // opens to the left of / above the pointer
    };
    // With 12 px kept clear, the menu may reach x = 788 and y = 588. From (790, 590) its right and
    // bottom edges are min(790, 788) = 788 and min(590, 588) = 588. From (700, 100) the right edge
    // stays at 700, and from (2, 2) the left and top are max(12, 2) = 12.
    const Case cases[] = {
        {{790, 100}, true, false},                           // 10 px from the right edge
        {{790, 590}, true, true},                            // the bottom-right corner
        {{700, 100}, true, false},                           // would pass the 12 px clearance
        {{300, 200}, false, false}, {{2, 2}, false, false},  // clamped in from the top-left
    };
    for (const Case& c : cases) {
        KeltoOverlayRoute* route =
            showKeltoContextMenu(contextItems(), &m_window, m_overlay->mapToGlobal(c.pointer), nullptr);
        KeltoFloatingMenu* menu = menuOf(route);
        ASSERT_TRUE(menu);
        EXPECT_EQ(route->barrierLabel, QStringLiteral("Context menu"));
        // Read without advancing the clock, so the final place must be set when the menu opens and
        // not reached by an animation.
        const QRect g = menu->geometry();
        EXPECT_LE(g.width(), 220);
        EXPECT_LE(g.height(), 160);
        EXPECT_GE(g.left(), 12);
        EXPECT_GE(g.top(), 12);
        EXPECT_LE(g.right() + 1, 800 - 12);
        EXPECT_LE(g.bottom() + 1, 600 - 12);
        // Opening to the left puts the pointer at the right edge, then the
        // 12 px clearance pulls it in.
        if (c.left)
            EXPECT_EQ(g.right() + 1, std::min(c.pointer.x(), 800 - 12));
        else
            EXPECT_EQ(g.left(), std::max(12, c.pointer.x()));
        if (c.up)
            EXPECT_EQ(g.bottom() + 1, std::min(c.pointer.y(), 600 - 12));
        else
            EXPECT_EQ(g.top(), std::max(12, c.pointer.y()));
        m_overlay->remove(route);
    }
}

TEST_F(MenuControlsTest, ContextMenuNeedsAnOverlayAndItems) {
    // A separate top-level widget with no overlay in its window, so there is nowhere to put a
    // route and the call returns null.
    QWidget lone;
    EXPECT_EQ(showKeltoContextMenu(contextItems(), &lone, QPoint(10, 10), nullptr), nullptr);
    EXPECT_EQ(showKeltoContextMenu({}, &m_window, QPoint(10, 10), nullptr), nullptr);
    EXPECT_EQ(m_overlay->routeCount(), 0);
}

TEST_F(MenuControlsTest, ContextMenuChoicePopsTheRouteBeforeReporting) {
    for (const bool animations : {true, false}) {
        test::setAnimations(animations);
        // Stays empty if the callback never runs, which tells "not reported" apart from "reported
        // too early".
        std::optional<bool> poppedFirst;
        QString reported;
        // Declared before the call because the callback reads it by reference; it is assigned when
        // the call returns, well before a row is tapped.
        QPointer<KeltoOverlayRoute> route;
        route = showKeltoContextMenu(contextItems(), &m_window, m_overlay->mapToGlobal(QPoint(100, 100)),
                                     [&](const QString& value) {
                                         reported = value;
                                         // At the time of the report the route still exists but is
                                         // already leaving, and top() no longer returns it. A
                                         // callback can then open something new without the old
                                         // menu counting as the top route.
                                         poppedFirst = route && route->isLeaving() && !m_overlay->top();
                                     });
        KeltoFloatingMenu* menu = menuOf(route);
        ASSERT_TRUE(menu);
        test::advanceFrames(*m_clock, 320);
        test::tap(menu->rows()[1]);
        test::advanceFrames(*m_clock, 120);  // the blink, when animating
        EXPECT_EQ(reported, QStringLiteral("paste"));
        EXPECT_EQ(poppedFirst, true);
        // Gives the leaving route time to finish its exit; only then does the overlay's count drop
        // to zero.
        test::advanceFrames(*m_clock, 200);
        EXPECT_EQ(m_overlay->routeCount(), 0);
    }
}

}  // namespace
}  // namespace kelto
