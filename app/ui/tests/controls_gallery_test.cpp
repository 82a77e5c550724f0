#include "app/ui/kelto_colors.h"
#include "app/ui/tests/controls_gallery.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_theme.h"

#include "engine/testing/test_support.h"

#include "widget_test_support.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace kelto {
namespace {

// One picture per theme of every shared control, with the menu button's menu
// and submenu, the select field's menu, the action menu and the confirmation
// dialog open.
TEST(ControlsGallery, RendersEveryControlOncePerTheme) {
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    test::setAnimations(true);
    const QString dir = test::artifactDir(QStringLiteral("ui"));
    for (InterfaceTheme theme : kAllInterfaceThemes) {
        test::ScopedManualClock clock;
        KeltoTheme::build(theme);
        QWidget window;
        window.resize(1440, 900);
        const gallery::ControlSheet sheet = gallery::buildControlSheet(&window);
        window.show();
        test::advanceFrames(*clock, 50);
        gallery::openPopups(sheet);
        test::advanceFrames(*clock, 500);

        for (QWidget* pane : {sheet.menuPane, sheet.selectPane, sheet.actionPane, sheet.confirmPane})
            EXPECT_EQ(KeltoRouteOverlay::of(pane->findChild<QWidget*>())->routeCount(), 1)
                << interfaceThemeName(theme).toStdString();
        KeltoFloatingMenu* menu = sheet.menuButton->openMenu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(menu->submenu());

        const QImage image = window.grab().toImage();
        EXPECT_EQ(image.size(), QSize(1440, 900));
        const QString path = dir + QStringLiteral("/controls-%1.png").arg(interfaceThemeName(theme));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        // The ground is the palette's paper; the dialog's barrier darkens its pane.
        EXPECT_EQ(image.pixelColor(740, 880).rgb(), KeltoColors::paper().rgb());
        EXPECT_NE(image.pixelColor(1430, 890).rgb(), KeltoColors::paper().rgb());
    }
    KeltoColors::use(InterfaceTheme::light);
    desktopsettings::clearOverrides();
}

}  // namespace
}  // namespace kelto
