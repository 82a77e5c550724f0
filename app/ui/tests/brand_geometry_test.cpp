#include "app/ui/brand_mark_geometry.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace kelto {
namespace {

QRectF strokedBounds(const brandmark::Drawing& drawing) {
    QPainterPathStroker stroker;
    stroker.setWidth(drawing.strokeWidth);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(drawing.centreLine).boundingRect();
}

TEST(BrandMarkGeometry, ScalesTheDesignBoxToTheShorterSide) {
    // 40 px: the ring's centre line is 336 of 800 units across, 392 with
    // the stroke.
    const brandmark::Drawing normal = brandmark::drawingFor(QSizeF(40, 40), false);
    EXPECT_DOUBLE_EQ(normal.strokeWidth, 2.8);
    EXPECT_NEAR(normal.centreLine.boundingRect().width(), 16.8, 1e-6);
    EXPECT_NEAR(strokedBounds(normal).width(), 19.6, 1e-3);
    EXPECT_NEAR(normal.centreLine.boundingRect().center().x(), 20.0, 1e-6);

    // Tight: the stroked mark (179.4 to 620.6 of the design box) fills the
    // height.
    const QRectF tight = strokedBounds(brandmark::drawingFor(QSizeF(40, 40), true));
    EXPECT_NEAR(tight.top(), 0.0, 0.05);
    EXPECT_NEAR(tight.bottom(), 40.0, 0.05);

    // A wide box is centred on its shorter side.
    const QRectF wide = brandmark::drawingFor(QSizeF(100, 40), false).centreLine.boundingRect();
    EXPECT_NEAR(wide.width(), 16.8, 1e-6);
    EXPECT_NEAR(wide.center().x(), 50.0, 1e-6);
}

TEST(BrandMarkGeometry, RingOpensAtTheUpperRightUnderItsTail) {
    // In design units (800 px box): the path starts on the ring at the upper
    // right, runs round to its top and ends on the tail's far end.
    const QPainterPath path = brandmark::drawingFor(QSizeF(800, 800), false).centreLine;
    EXPECT_NEAR(path.pointAtPercent(0).x(), 518.79, 0.01);
    EXPECT_NEAR(path.pointAtPercent(0).y(), 305.81, 0.01);
    EXPECT_NEAR(path.pointAtPercent(1).x(), 518.79, 0.02);
    EXPECT_NEAR(path.pointAtPercent(1).y(), 207.4, 0.02);
    // The ring passes the bottom (400, 592.6) and the left (232, 424.6) but
    // not the right-hand point of the gap (568, 424.6 is on it; the gap is
    // between −45° and −90°, above the start).
    auto nearest = [&](QPointF p) {
        double best = 1e9;
        for (int i = 0; i <= 2000; ++i) {
            const QPointF q = path.pointAtPercent(i / 2000.0);
            best = std::min(best, std::hypot(q.x() - p.x(), q.y() - p.y()));
        }
        return best;
    };
    EXPECT_LT(nearest({400, 592.6}), 1.0);
    EXPECT_LT(nearest({232, 424.6}), 1.0);
    EXPECT_LT(nearest({568, 424.6}), 1.0);
    // The gap's middle, −67.5° on the ring, is left open.
    EXPECT_GT(nearest({400 + 168 * std::cos(-67.5 * M_PI / 180), 424.6 + 168 * std::sin(-67.5 * M_PI / 180)}), 15.0);
}

}  // namespace
}  // namespace kelto
