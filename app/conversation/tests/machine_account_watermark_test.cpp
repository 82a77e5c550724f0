/*
 * Checks the watermark as a layer over other widgets and as a picture. One test covers its size
 * and how the pointer passes through it, one counts lattice builds to see when the kept image is
 * used again, and one saves pictures to look at. The palette chosen with KeltoColors::use outlives
 * a test, so the tests that turn it dark set it back to light at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "app/conversation/views/machine_account_watermark.h"
#include "app/ui/color_math.h"
#include "app/ui/interface_theme.h"
#include "app/ui/kelto_colors.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Paints the palette's paper, as the workspace beneath the watermark does.
class Ground : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::paper()); }
};

// Counts the pixels with any alpha at all, which needs an image that started out transparent, as
// renderAlone makes it; on an opaque ground the count would be the whole area.
int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) != 0;
    }
    return count;
}

QImage renderAlone(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawWindowBackground is left out of the flags, so the widget's background does not count as
    // ink.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(MachineAccountWatermark, FillsItsParentAndLetsPointerInputThrough) {
    KeltoColors::use(InterfaceTheme::light);
    Ground ground;
    ground.resize(400, 300);
    auto* below = new QWidget(&ground);
    below->setGeometry(ground.rect());
    // Created after its sibling and therefore stacked above it, which gives the childAt check its
    // meaning: the hit test has to skip the mark.
    auto* mark = new MachineAccountWatermark(QStringLiteral("machine-7"), &ground);
    EXPECT_EQ(mark->geometry(), ground.rect());
    ground.show();
    // Only the parent is resized, so the mark has to follow without being told.
    ground.resize(640, 360);
    EXPECT_EQ(mark->geometry(), QRect(0, 0, 640, 360));
    EXPECT_TRUE(mark->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(ground.childAt(QPoint(100, 100)), below);
    EXPECT_EQ(MachineAccountWatermark::strokeColor(), colormath::withAlpha(KeltoColors::inkFaint(), 0.018));
    // 0.018 of 255 is 4.59, which rounds to 5.
    EXPECT_EQ(MachineAccountWatermark::strokeColor().alpha(), 5);
    EXPECT_EQ(MachineAccountWatermark::dotColor().alpha(), 3);
}

TEST(MachineAccountWatermark, PaintsFromOneLatticePerInputs) {
    KeltoColors::use(InterfaceTheme::light);
    QWidget host;
    host.resize(300, 200);
    // Declared after its parent so that it is destroyed first and takes itself off the host; the
    // other way round the host would delete an object on the stack.
    MachineAccountWatermark mark(QStringLiteral("   "), &host);
    host.show();
    EXPECT_EQ(inkedPixels(renderAlone(mark)), 0);  // a blank label paints nothing
    mark.setLabel(QStringLiteral("machine-7"));
    mark.setAlphasForTesting(1.0, 1.0);
    const QImage first = renderAlone(mark);
    EXPECT_GT(inkedPixels(first), 300);  // about 60 strokes on the surface
    // Rendered once more before the count is read, so the comparison starts from an image that is
    // already kept.
    renderAlone(mark);
    const int builds = mark.latticeBuilds();
    renderAlone(mark);
    EXPECT_EQ(mark.latticeBuilds(), builds);  // repainting blits the kept image
    KeltoColors::use(InterfaceTheme::dark);
    const QImage dark = renderAlone(mark);
    EXPECT_EQ(mark.latticeBuilds(), builds + 1);  // the colours follow inkFaint
    EXPECT_NE(dark, first);
    host.resize(320, 200);
    EXPECT_EQ(mark.size(), QSize(320, 200));
    renderAlone(mark);
    // The size is an input too: 20 more pixels of width cost exactly one more build.
    EXPECT_EQ(mark.latticeBuilds(), builds + 2);
    KeltoColors::use(InterfaceTheme::light);
}

TEST(MachineAccountWatermark, Pictures) {
    const QString dir = test::artifactDir(QStringLiteral("workspace"));
    for (const auto theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        KeltoColors::use(theme);
        Ground ground;
        ground.resize(720, 450);
        auto* mark = new MachineAccountWatermark(QStringLiteral("machine-7@kelto"), &ground);
        const QString name = theme == InterfaceTheme::light ? QStringLiteral("light") : QStringLiteral("dark");
        ASSERT_TRUE(ground.grab().save(dir + QStringLiteral("/watermark-") + name + QStringLiteral(".png")));
        // At alphas of 5 and 3 out of 255 the pattern is hard to judge by eye, so a second picture
        // is taken with both raised to 0.85.
        mark->setAlphasForTesting(0.85, 0.85);
        ASSERT_TRUE(ground.grab().save(dir + QStringLiteral("/watermark-high-alpha-") + name + QStringLiteral(".png")));
    }
    KeltoColors::use(InterfaceTheme::light);
}

}  // namespace
}  // namespace kelto
