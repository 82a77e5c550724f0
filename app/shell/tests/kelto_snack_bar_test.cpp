/*
 * Drives a snack bar through its whole stay on a shown app window, once in the light and once in
 * the dark colour scheme. A manually advanced clock replaces real waiting, so the entrance, the
 * stay and the removal are checked at fixed points. The overlay's route count tells whether the
 * bar is still there, and a rendered image of the window gives its fill colour.
 */
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/shell/views/kelto_app.h"
#include "app/shell/views/kelto_shell.h"
#include "app/shell/views/kelto_snack_bar.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/browser_input_gate_hold.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_theme.h"
#include "engine/desktop_settings.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

const QString kRefusal = QStringLiteral("无法保存办公草稿，请处理后再退出：Bad state: disk full");

TEST(KeltoSnackBar, TheQuitRefusalShowsForFourSecondsWithoutTakingInput) {
    test::TempHome home;
    for (const bool dark : {false, true}) {
        test::ScopedManualClock clock;
        desktopsettings::setOverride("org.gnome.desktop.interface", "color-scheme",
                                     QString(dark ? "prefer-dark" : "default"));
        KeltoApp app(std::nullopt);
        app.resize(900, 560);
        app.show();
        KeltoRouteOverlay* overlay = app.routeOverlay();
        // Read before the bar is shown, since only an unchanged count matters and not its absolute
        // value.
        const int holds = BrowserInputGateHold::instance().holds();
        KeltoSnackBar::show(overlay, kRefusal, 4000);
        EXPECT_EQ(overlay->routeCount(), 1);
        EXPECT_EQ(overlay->top(), nullptr);  // pass-through: takes no input
        EXPECT_EQ(BrowserInputGateHold::instance().holds(), holds);
        clock->advance(400);  // its entrance
        auto* bar = overlay->findChild<KeltoSnackBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->accessibleName(), kRefusal);
        // At the window's foot, centred, the whole line shown.
        const QRect onApp(bar->mapTo(&app, QPoint(0, 0)), bar->size());
        // QRect::bottom() is top + height - 1, so one is added to get the edge below the last
        // pixel row.
        EXPECT_EQ(onApp.bottom() + 1, app.height() - KeltoSnackBar::kBottomMargin);
        EXPECT_NEAR(onApp.center().x(), app.width() / 2.0, 1);
        EXPECT_EQ(bar->width(), bar->sizeHint().width());

        QImage image(app.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        app.render(&image);
        const QString file = test::artifactDir("shell") + (dark ? "/quit-refusal-dark.png" : "/quit-refusal-light.png");
        ASSERT_TRUE(image.save(file));
        // The bar's fill is the inverted ink, not the page.
        const QColor centre = image.pixelColor(bar->mapTo(&app, QPoint(6, bar->height() / 2)));
        EXPECT_EQ(centre.rgb(), KeltoColors::ink().rgb()) << dark;

        // 400 + 3500 makes 3900 ms, just short of the 4000 passed to show(). The 1000 after that
        // ends at 4900, which leaves 900 ms for the bar to go away.
        clock->advance(3500);
        EXPECT_EQ(overlay->routeCount(), 1);
        clock->advance(1000);
        EXPECT_EQ(overlay->routeCount(), 0);
    }
    desktopsettings::clearOverrides();
}

}  // namespace
}  // namespace kelto
