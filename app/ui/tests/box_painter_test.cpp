#include "app/ui/views/kelto_box_painter.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kelto {
namespace {

int largestDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue()), std::abs(p.alpha() - q.alpha())});
        }
    return worst;
}

// The cached box lands on the same pixels as the path painted directly,
// wherever the box sits, fractional places and translations included.
TEST(KeltoBoxPainter, MatchesDirectPainting) {
    struct Case {
        KeltoBox box;
        QPointF translate;
    } cases[] = {
        {KeltoBoxPainter::inside(QRectF(10, 10, 120, 40), 10, QColor(240, 240, 235), QColor(0, 0, 0, 40)), {}},
        {{QRectF(3.25, 7.5, 34, 20), 10, QColor(30, 120, 200)}, {}},
        {{QRectF(20, 20, 14, 14), 7, QColor(255, 255, 255), QColor(200, 0, 0, 140), 1.5}, {5.5, 2}},
        {{QRectF(0, 0, 60, 30), 6, QColor(0, 0, 0, 20)}, {-4, 0}},
    };
    auto blank = [] {
        QImage image(160, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        return image;
    };
    for (const Case& c : cases) {
        QImage direct = blank();
        {
            QPainter p(&direct);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(c.translate);
            QPainterPath path;
            path.addRoundedRect(c.box.rect, c.box.radius, c.box.radius);
            p.fillPath(path, c.box.fill);
            if (c.box.borderWidth > 0) p.strokePath(path, QPen(c.box.border, c.box.borderWidth));
        }
        for (int pass = 0; pass < 2; ++pass) {  // drawn fresh, then from the cache
            QImage cached = blank();
            QPainter p(&cached);
            p.translate(c.translate);
            KeltoBoxPainter::paint(p, c.box);
            p.end();
            EXPECT_LE(largestDifference(direct, cached), 2)
                << c.box.rect.x() << "," << c.box.rect.y() << " pass " << pass;
        }
    }
}

// A wide box is drawn at its least width and widened by whole columns; it
// must equal the box drawn whole, byte for byte, or the pictures move.
TEST(KeltoBoxPainter, WidenedEqualsDrawnWhole) {
    struct Case {
        QPointF shift;
        double width, height, radius, borderWidth;
    };
    const std::vector<Case> cases = {
        {{1.5, 1.5}, 719, 83, 24, 1},      // the composer's box, half a pixel in
        {{1.25, 1.75}, 633.5, 40, 10, 0},  // fractional place and width, no border
        {{2, 2}, 300, 40, 20, 1.5},        // a pill with a thick border
        {{1, 1}, 500, 30, 0, 1},           // square corners
        {{1.5, 1.5}, 57, 30, 8, 1},        // barely wider than its corners
        {{1.5, 1.5}, 30, 30, 8, 1},        // narrower: drawn whole anyway
        // A resize of the composer's box: the first core is kept and widened
        // for the next widths, and never answers for another fraction or ink.
        {{1.5, 1.5}, 700, 83, 24, 1},
        {{1.5, 1.5}, 640, 83, 24, 1},
        {{1.5, 1.5}, 640.5, 83, 24, 1},
        {{1.5, 1.5}, 640, 83, 24, 1.5},
        {{1.5, 1.5}, 640, 84, 24, 1},
        {{1.5, 1.5}, 640, 83, 24, 1},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The last case again in another ink.
        const QColor fill = ++index == int(cases.size()) ? QColor(30, 30, 32) : QColor(250, 250, 248);
        const KeltoBox box{QRectF(QPointF(), QSizeF(c.width, c.height)), c.radius, fill, QColor(0, 0, 0, 30),
                           c.borderWidth};
        const double reach = c.borderWidth / 2 + 1;
        const QSize size(int(std::ceil(c.shift.x() + c.width + reach)), int(std::ceil(c.shift.y() + c.height + reach)));
        const QImage widened = KeltoBoxPainter::imageForTesting(box, c.shift, size, false);
        const QImage whole = KeltoBoxPainter::imageForTesting(box, c.shift, size, true);
        ASSERT_EQ(widened.size(), whole.size()) << c.width;
        EXPECT_TRUE(widened == whole) << c.width << "x" << c.height << " radius " << c.radius << " border "
                                      << c.borderWidth;
    }
}

}  // namespace
}  // namespace kelto
