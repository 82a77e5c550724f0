/*
 * Follows the interface from its start to its first painted frame: the early read of the
 * preferences, the app built from them inside the root widget, its theme, the routes above the
 * shell and the first-frame signals. Each test makes a temporary home first, so the preferences
 * are looked up there. The early read has three outcomes that callers must keep apart: defaults
 * when there is nothing to read, the stored values, and no value when the file is bad.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "app/conversation/views/reasoning_row.h"
#include "app/conversation/views/thinking_process_text.h"
#include "app/shell/views/interface_main.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/browser_input_gate_hold.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "engine/desktop_settings.h"
#include "app/shell/views/kelto_app.h"
#include "app/shell/views/kelto_shell.h"
#include "engine/entry_points.h"
#include "engine/testing/test_support.h"

using namespace kelto;

TEST(InterfaceMain, EarlyPreferencesFallBackToNoneOnAnyBadFile) {
    test::TempHome home;
    const QString path = home.file(".local/share/WendrixFlutter/preferences.json");
    EXPECT_EQ(test::await(readPreferencesEarly()), AppPreferences());  // missing: defaults
    // An empty file counts like a missing one and gives defaults, not the no-value result of a bad
    // file.
    test::writeFile(path, "");
    EXPECT_EQ(test::await(readPreferencesEarly()), AppPreferences());
    test::writeFile(path, "{\"interfaceTheme\":\"moss\"}");
    EXPECT_EQ(test::await(readPreferencesEarly())->interfaceTheme, AppInterfaceTheme::moss);
    // Three ways to be bad: text that does not parse, valid JSON that is not an object, and bytes
    // that are not UTF-8.
    for (const QByteArray& bad : {QByteArray("{corrupt"), QByteArray("[1]"), QByteArray("\xFF\xFE")}) {
        test::writeFile(path, bad);
        EXPECT_EQ(test::await(readPreferencesEarly()), std::nullopt);
    }
    // A file of a usual size is read at once, before the window can paint
    // again; a large one on a worker.
    test::writeFile(path, "{\"interfaceTheme\":\"moss\"}");
    auto small = readPreferencesEarly();
    // Checked before any await: the task must already be finished when the call returns, without a
    // turn of the event loop.
    EXPECT_TRUE(small.isReady());
    EXPECT_EQ(test::await(std::move(small))->interfaceTheme, AppInterfaceTheme::moss);
    // The padding is whitespace inside the object, so 71,680 extra bytes push the file past the
    // size read at once while the JSON stays valid.
    test::writeFile(path, "{\"interfaceTheme\":\"moss\"" + QByteArray(qsizetype{70} * 1024, ' ') + "}");
    auto large = readPreferencesEarly();
    EXPECT_FALSE(large.isReady());
    EXPECT_EQ(test::await(std::move(large))->interfaceTheme, AppInterfaceTheme::moss);
    QFile::remove(path);
    // A directory now sits at the path. Something is there but cannot be read, so the result is no
    // value and not the defaults of a missing file.
    QDir().mkpath(path);  // unreadable as a file
    EXPECT_EQ(test::await(readPreferencesEarly()), std::nullopt);
}

TEST(InterfaceMain, BuildsTheAppWithTheEarlyPreferencesInTheRoot) {
    test::TempHome home;
    test::writeFile(home.file(".local/share/WendrixFlutter/preferences.json"), "{\"darkContrast\":61}");
    QWidget root;
    EngineContext context;
    context.root = &root;
    test::await(runInterfaceMain(&context));
    // The app is found as a child of the root, so the root destroys it; nothing here deletes it.
    auto* app = root.findChild<KeltoApp*>();
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(app->initialPreferences());
    EXPECT_EQ(app->initialPreferences()->darkContrast, 61);
    ASSERT_NE(app->shell(), nullptr);
    // The shell must start from the same preferences as the app, or the two could disagree until
    // the next read.
    EXPECT_EQ(app->shell()->initialPreferences(), app->initialPreferences());
    // Thinking lines use the timeline's foldable reasoning row.
    const ProcessStreamEntry line{QStringLiteral("Thinking"),
                                  QStringLiteral("look first"),
                                  QString(),
                                  IconGlyph::lucide(0xE412),
                                  ProcessStreamEntryKind::thinking,
                                  false,
                                  false,
                                  std::nullopt};
    ThinkingProcessText thinking(line);
    // The cast gives null for any other kind of row, so this checks the type actually built.
    EXPECT_NE(dynamic_cast<TimelineReasoningRowView*>(thinking.row()), nullptr);
}

TEST(KeltoApp, ThemeFollowsTheDesktopColourScheme) {
    test::TempHome home;
    for (const bool dark : {false, true}) {
        // Set before the app is made, because its constructor already picks the theme. The
        // override lives outside the app, so it has to be cleared after the loop or later tests
        // would see it.
        desktopsettings::setOverride("org.gnome.desktop.interface", "color-scheme",
                                     QString(dark ? "prefer-dark" : "default"));
        KeltoApp app(std::nullopt);
        EXPECT_EQ(app.usesDarkTheme(), dark);
        const KeltoThemeData& theme = dark ? app.darkTheme() : app.lightTheme();
        EXPECT_EQ(app.palette().color(QPalette::Window), theme.palette.color(QPalette::Window)) << dark;
        EXPECT_EQ(app.font().family(), theme.font.family());
        EXPECT_EQ(app.styleSheet(), theme.styleSheet);
        // Views read the active colours: those of the theme in use.
        EXPECT_EQ(&KeltoColors::active(), &KeltoPalette::of(dark ? InterfaceTheme::dark : InterfaceTheme::light));
        EXPECT_NE(app.lightTheme().scaffoldBackground, app.darkTheme().scaffoldBackground);
    }
    desktopsettings::clearOverrides();
}

TEST(KeltoApp, RoutesAboveTheShellHoldTheBrowserInputGate) {
    test::TempHome home;
    KeltoApp app(std::nullopt);
    app.resize(800, 600);
    app.show();
    KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(app.shell());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay, app.routeOverlay());
    BrowserInputGateHold& gate = BrowserInputGateHold::instance();
    // The gate is one shared instance, so the test compares with the count it found instead of
    // assuming zero.
    const int before = gate.holds();
    auto* route = new KeltoOverlayRoute(new QWidget);
    overlay->push(route);
    EXPECT_EQ(gate.holds(), before + 1);
    overlay->remove(route);
    EXPECT_EQ(gate.holds(), before);
}

namespace {
// Notes whether it has been painted.
struct PaintedLeaf : QWidget {
    using QWidget::QWidget;
    bool painted = false;
    void paintEvent(QPaintEvent*) override { painted = true; }
};
}  // namespace

TEST(KeltoApp, FirstFrameIsBuiltOnlyOnceEveryChildHasPainted) {
    test::TempHome home;
    QWidget window;
    window.resize(800, 600);
    auto* layout = new QVBoxLayout(&window);
    // Without margins the app fills the whole window, so the leaf's position below lies inside the
    // visible area.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* app = new KeltoApp(std::nullopt);
    layout->addWidget(app);
    auto* leaf = new PaintedLeaf(app->shell());
    // Spans 700 to 740 across and 500 to 540 down, inside the 800 by 600 window; a widget outside
    // it would get no paint event.
    leaf->setGeometry(700, 500, 40, 40);
    // Asked for before the window is shown, as are the connections below; otherwise the first
    // frame could pass unseen.
    app->markFirstFrames();
    // Empty means the signal did not come, false that it came too early. The flag is copied inside
    // the handler, since reading it after the wait would say nothing about the order.
    std::optional<bool> leafPaintedFirst;
    QObject::connect(app, &KeltoApp::firstFrameBuilt, [&] { leafPaintedFirst = leaf->painted; });
    QSignalSpy rasterized(app, &KeltoApp::firstFrameRasterized);
    window.show();
    ASSERT_TRUE(rasterized.wait(5000));
    // The wait was for the rasterized signal, so this also shows that the built signal came no
    // later.
    ASSERT_TRUE(leafPaintedFirst.has_value());
    EXPECT_TRUE(*leafPaintedFirst);
    EXPECT_EQ(rasterized.count(), 1);
    // Later frames mark nothing.
    app->update();
    // Gives the event loop time to paint the update; a second signal would have arrived by then.
    QTest::qWait(50);
    EXPECT_EQ(rasterized.count(), 1);
}
