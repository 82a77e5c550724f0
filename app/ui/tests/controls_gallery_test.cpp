#include "app/ui/kelto_colors.h"
#include "app/ui/tests/controls_gallery.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_theme.h"

#include "engine/testing/test_support.h"

#include "app/ui/tests/widget_test_support.h"

#include <QApplication>
#include <QPaintDevice>
#include <QPaintEngine>

#include <gtest/gtest.h>

namespace kelto {
namespace {

// A paint device that keeps the font of every text drawn on it.
class TextFontRecorder : public QPaintDevice {
public:
    struct Text {
        QString text;
        QFont font;
    };
    explicit TextFontRecorder(QSize size) : m_size(size) {}
    ~TextFontRecorder() override = default;
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QList<Text>& texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return m_size.width();
            case PdmHeight: return m_size.height();
            case PdmDepth: return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
            default: return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        QList<Text> texts;
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        // Shapes are not wanted here (Qt's defaults call one another).
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append({item.text(), item.font()}); }
        Type type() const override { return QPaintEngine::User; }
    };
    QSize m_size;
    mutable Engine m_engine;
};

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

// Every text of every control, the open menus' rows and section labels
// included, is drawn in the theme's families; only glyphs use the icon font.
TEST(ControlsGallery, EveryTextTakesTheThemesFamilies) {
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    test::setAnimations(true);
    test::ScopedManualClock clock;
    KeltoTheme::build(InterfaceTheme::light);
    QWidget window;
    window.resize(1440, 900);
    const gallery::ControlSheet sheet = gallery::buildControlSheet(&window);
    window.show();
    test::advanceFrames(*clock, 50);
    gallery::openPopups(sheet);
    test::advanceFrames(*clock, 500);

    TextFontRecorder recorder(window.size());
    window.render(&recorder);
    QStringList seen;
    for (const TextFontRecorder::Text& t : recorder.texts()) {
        seen << t.text;
        if (t.font.family() == QStringLiteral("Lucide400")) continue;
        EXPECT_EQ(t.font.families(), KeltoFonts::textFamilies()) << t.text.toStdString();
    }
    const QString all = seen.join(QLatin1Char('|'));
    // The menu button's rows and section label, the select and action menus
    // and the dialog were all drawn (a text comes in one item per script).
    for (const char* text : {"模型", "Models", "深度推理", "English", "置顶", "Pin", "删除对话"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
    desktopsettings::clearOverrides();
}

}  // namespace
}  // namespace kelto
