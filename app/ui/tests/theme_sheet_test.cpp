// One sheet per theme: the text, the navigation glyphs, the palette's
// swatches and a menu popover caught at three moments of its real entrance.

#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_glyph.h"
#include "app/ui/tests/widget_test_support.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_glyph_box.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_menu_item_button.h"
#include "app/ui/views/kelto_menu_panel.h"
#include "app/ui/views/kelto_motion.h"
#include "app/ui/views/kelto_theme.h"

#include "engine/testing/test_support.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace kelto {
namespace {

// Paints its rows at fixed heights: the name at 24, glyphs from 40, swatches from 90 and captions
// at 330. The band from 150 down to the captions stays free for the popovers, which are child
// widgets and paint themselves over it.
class Sheet : public QWidget {
public:
    explicit Sheet(InterfaceTheme theme) : m_theme(theme) { resize(720, 420); }

protected:
    void paintEvent(QPaintEvent*) override {
        // Colours are read from the active palette at paint time, so the theme has to be built
        // before the sheet is shown, and stay active until it is grabbed.
        const KeltoPalette& p = KeltoColors::active();
        QPainter painter(this);
        painter.fillRect(rect(), KeltoTheme::scaffoldBackground());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(KeltoTheme::onSurface());
        painter.setFont(KeltoFonts::text(13, 400));
        painter.drawText(QPointF(16, 24), interfaceThemeName(m_theme) + QStringLiteral(" · 主题 Theme"));
        int x = 16;
        for (KeltoGlyph glyph : kAllKeltoGlyphs) {
            KeltoIcon::paintGlyph(painter, QRectF(x, 40, 32, 32), iconOf(glyph), 20, p.ink);
            x += 38;
        }
        const QColor swatches[] = {p.paper,          p.paperSoft, p.paperRaise,   p.ink,          p.inkMuted,
                                   p.inkDim,         p.inkFaint,  p.sky,          p.skyDeep,      p.permissionBg,
                                   p.permissionLine, p.chrome(),  p.accentSoft(), p.userBubble(), p.danger(),
                                   p.warning(),      p.success()};
        x = 16;
        for (const QColor& colour : swatches) {
            painter.setPen(p.hairline());
            painter.setBrush(colour);
            // Seventeen swatches at a step of 40 fit the width of 720: the last starts at 656 and
            // ends at 692. The hairline keeps a swatch visible when its colour is close to the
            // ground.
            painter.drawRoundedRect(QRectF(x, 90, 36, 36), 6, 6);
            x += 40;
        }
        painter.setPen(p.inkDim);
        for (int i = 0; i < 3; ++i) painter.drawText(QPointF(16 + i * 235, 330), m_captions[i]);
    }

public:
    // Filled in after the sheet is first shown; the later grab paints it again, so the picture has
    // them.
    QString m_captions[3];

private:
    InterfaceTheme m_theme;
};

KeltoMenuPanel* popover(QWidget* parent, int column) {
    auto row = [](char32_t glyph, const QString& text) {
        auto* item = new KeltoMenuItemButton(text);
        item->setLeading(new KeltoGlyphBox(IconGlyph::lucide(glyph), 14, 16, [] { return KeltoColors::inkMuted(); }));
        // The cast gives the lambda the return type QWidget*, so its results can stand in the
        // panel's list of rows.
        return static_cast<QWidget*>(item);
    };
    auto* panel =
        new KeltoMenuPanel({row(0xE1F9, QStringLiteral("重命名 Rename")), row(0xE041, QStringLiteral("归档 Archive")),
                            row(0xE18E, QStringLiteral("删除 Delete"))},
                           {}, parent);
    // Qt shows children along with their parent unless they were hidden explicitly. Without this
    // call all three entrances would start with the sheet instead of at their own times.
    panel->hide();
    // Columns are 235 apart and 210 wide, so the third runs from 486 to 696, inside the sheet. The
    // height comes from the panel's own hint, so it follows the rows.
    panel->setSurfaceGeometry(QRect(16 + column * 235, 150, 210, panel->surfaceSizeHint().height()));
    return panel;
}

TEST(ThemeSheet, RendersTheRealPopoverEntranceAtThreeTimesPerTheme) {
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    test::setAnimations(true);
    const QString dir = test::artifactDir(QStringLiteral("ui"));
    for (InterfaceTheme theme : kAllInterfaceThemes) {
        // Frames of 5 ms, so the three entrances stop where they should.
        ManualClock clock(1'700'000'000'000'000, 5'000);
        Clock::setCurrent(&clock);
        KeltoTheme::build(theme);
        Sheet sheet(theme);
        KeltoMenuPanel* panels[3] = {popover(&sheet, 0), popover(&sheet, 1), popover(&sheet, 2)};
        sheet.show();
        // Started 15, 70 and 300 ms before the picture: t = 0.05, 0.2334, 1.
        const double times[] = {0.05, 0.2334, 1.0};
        // The panel that must be furthest along is shown first. The advances add up to 230 + 55 +
        // 15 = 300 ms for it, 55 + 15 = 70 for the middle one and 15 for the last; over an
        // entrance of 300 ms, 15 gives 0.05 and 70 gives 0.2333.
        panels[2]->show();
        clock.advance(230);
        panels[1]->show();
        clock.advance(55);
        panels[0]->show();
        clock.advance(15);
        for (int i = 0; i < 3; ++i) {
            sheet.m_captions[i] = QStringLiteral("t = %1").arg(panels[i]->entrance()->value(), 0, 'f', 4);
            EXPECT_NEAR(panels[i]->entrance()->value(), times[i], 0.001) << i;
        }
        const QImage image = sheet.grab().toImage();
        const QString path = dir + QStringLiteral("/theme-sheet-%1.png").arg(interfaceThemeName(theme));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        const QColor ground = KeltoTheme::scaffoldBackground();
        EXPECT_EQ(image.pixelColor(2, 2).rgb(), ground.rgb());
        // At the end the surface is opaque; a moment in, it is still fading.
        const auto surfacePixel = [&](int i) {
            // Half of the 210 px width and 2 px below the top edge: away from the rounded corners
            // and above the text of the rows.
            return image.pixelColor(panels[i]->surfaceGeometry().topLeft() + QPoint(105, 2));
        };
        EXPECT_EQ(surfacePixel(2).rgb(), KeltoColors::paperSoft().rgb());
        // The fade is over well before the entrance is, so at 0.2334 this pixel already equals the
        // final one.
        EXPECT_EQ(surfacePixel(1).rgb(), KeltoColors::paperSoft().rgb());
        EXPECT_NE(surfacePixel(0).rgb(), KeltoColors::paperSoft().rgb());
        // Differing from both the surface colour and the ground means the surface is partly
        // blended in, not simply absent.
        EXPECT_NE(surfacePixel(0).rgb(), ground.rgb());
        // The clock is local to this round, so it is taken out of use before it goes out of scope.
        Clock::setCurrent(nullptr);
    }
    KeltoColors::use(InterfaceTheme::light);
    desktopsettings::clearOverrides();
}

}  // namespace
}  // namespace kelto
