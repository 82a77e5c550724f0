#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_brand_mark.h"
#include "app/ui/views/launch_handoff_anchor.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace kelto {
namespace {

// The rows and columns holding any ink of `image`.
QRect inkedArea(const QImage& image) {
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) area |= QRect(x, y, 1, 1);
    return area;
}

QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(KeltoBrandMark, DrawsTheMarkInSkyDeepAtItsSize) {
    KeltoColors::use(InterfaceTheme::mist);
    KeltoBrandMark mark(40);
    EXPECT_EQ(mark.size(), QSize(40, 40));
    const QImage image = rendered(mark);
    // 19.6 px across with the stroke, centred.
    const QRect ink = inkedArea(image);
    EXPECT_NEAR(ink.width(), 19.6, 1.5);
    EXPECT_NEAR(ink.center().x() + 0.5, 20.0, 1.0);
    // The stroke's middle on the ring's left: opaque skyDeep.
    const QColor left = image.pixelColor(11, 21);
    EXPECT_EQ(left.alpha(), 255);
    EXPECT_EQ(left.rgb(), KeltoColors::skyDeep().rgb());

    KeltoBrandMark tight(40, QColor(Qt::red), true);
    const QRect tightInk = inkedArea(rendered(tight));
    EXPECT_EQ(tightInk.top(), 0);
    EXPECT_EQ(tightInk.bottom(), 39);
    EXPECT_EQ(tight.color(), QColor(Qt::red));
}

// The widget blits the mark it stroked once: pixel for pixel the stroke
// drawn over the same pixels, for every size and ink, on any background,
// and stroked again when the ink changes.
TEST(KeltoBrandMark, ABlittedMarkIsTheStrokedOne) {
    QWidget parent;
    parent.resize(160, 120);
    const auto background = [] {
        QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 5) % 256, 200));
        return image;
    };
    for (const double size : {18.0, 28.0, 40.0, 44.5, 64.0}) {
        for (const bool tight : {false, true}) {
            auto* mark = new KeltoBrandMark(size, QColor(20, 90, 160), tight, &parent);
            mark->move(13, 9);
            for (const QColor ink : {QColor(20, 90, 160), QColor(250, 250, 250, 200), QColor(20, 90, 160)}) {
                mark->setColor(ink);
                QImage blitted = background();
                mark->render(&blitted, QPoint(13, 9), QRegion(), QWidget::DrawChildren);
                QImage stroked = background();
                {
                    QPainter p(&stroked);
                    p.translate(13, 9);
                    KeltoBrandMark::paint(p, QRectF(0, 0, size, size), ink, tight);
                }
                EXPECT_TRUE(blitted == stroked)
                    << size << " " << tight << " " << ink.name(QColor::HexArgb).toStdString();
            }
            delete mark;
        }
    }
}

class HandoffAnchorTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window.resize(400, 300);
        m_window.show();
    }
    void TearDown() override { LaunchHandoffAnchor::cover(false); }
    LaunchHandoffAnchor* anchorAt(QRect geometry) {
        auto* anchor = new LaunchHandoffAnchor(new KeltoBrandMark(28), &m_window);
        anchor->setGeometry(geometry);
        anchor->show();
        return anchor;
    }
    QWidget m_window;
};

TEST_F(HandoffAnchorTest, ReportsTheLatestShownAnchor) {
    EXPECT_FALSE(LaunchHandoffAnchor::rect());
    LaunchHandoffAnchor* first = anchorAt(QRect(10, 20, 28, 28));
    auto second = std::unique_ptr<LaunchHandoffAnchor>(anchorAt(QRect(100, 50, 28, 28)));
    const QPoint origin = m_window.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(LaunchHandoffAnchor::rect(), QRect(origin + QPoint(100, 50), QSize(28, 28)));
    // A hidden anchor is passed over.
    second->hide();
    EXPECT_EQ(LaunchHandoffAnchor::rect(), QRect(origin + QPoint(10, 20), QSize(28, 28)));
    second->show();
    second.reset();
    EXPECT_EQ(LaunchHandoffAnchor::rect(), QRect(origin + QPoint(10, 20), QSize(28, 28)));
    delete first;
    EXPECT_FALSE(LaunchHandoffAnchor::rect());
}

TEST_F(HandoffAnchorTest, CoveredChildKeepsItsSpaceButIsNotDrawn) {
    LaunchHandoffAnchor* anchor = anchorAt(QRect(0, 0, 28, 28));
    ASSERT_FALSE(inkedArea(rendered(*anchor)).isEmpty());
    LaunchHandoffAnchor::cover(true);
    EXPECT_TRUE(LaunchHandoffAnchor::isCovered());
    EXPECT_TRUE(inkedArea(rendered(*anchor)).isEmpty());
    EXPECT_EQ(anchor->child()->geometry(), QRect(0, 0, 28, 28));
    EXPECT_TRUE(anchor->child()->isVisible());
    // An anchor made during the flight starts covered.
    LaunchHandoffAnchor* later = anchorAt(QRect(50, 0, 28, 28));
    EXPECT_TRUE(inkedArea(rendered(*later)).isEmpty());
    LaunchHandoffAnchor::cover(false);
    EXPECT_FALSE(inkedArea(rendered(*anchor)).isEmpty());
    EXPECT_FALSE(inkedArea(rendered(*later)).isEmpty());
}

}  // namespace
}  // namespace kelto
