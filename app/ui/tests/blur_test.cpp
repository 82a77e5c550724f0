#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/ui/views/kelto_blur.h"
#include "app/ui/views/kelto_drop_shadow.h"

namespace kelto {
namespace {

// The blur as first written: one byte channel, one line at a time, three
// times along the rows and down the columns.
void referenceBlur(QImage& image, double sigma) {
    const int radius = blur::boxRadiusFor(sigma);
    const int bpp = image.format() == QImage::Format_Alpha8 ? 1 : 4;
    const int span = 2 * radius + 1;
    const auto pass = [&](bool columns, int channel) {
        const int lines = columns ? image.width() : image.height(), len = columns ? image.height() : image.width();
        for (int l = 0; l < lines; ++l) {
            const auto at = [&](int i) -> uchar& {
                return columns ? image.scanLine(i)[l * bpp + channel] : image.scanLine(l)[i * bpp + channel];
            };
            auto line = std::vector<int>(size_t(len));
            for (int i = 0; i < len; ++i) line[size_t(i)] = at(i);
            for (int i = 0; i < len; ++i) {
                int sum = 0;
                for (int j = i - radius; j <= i + radius; ++j) sum += j >= 0 && j < len ? line[size_t(j)] : 0;
                at(i) = uchar((sum + span / 2) / span);
            }
        }
    };
    for (int n = 0; n < 3; ++n) {
        for (int c = 0; c < bpp; ++c) pass(false, c);
        for (int c = 0; c < bpp; ++c) pass(true, c);
    }
}

QImage noise(QRandomGenerator& random, QImage::Format format) {
    QImage image(1 + int(random.bounded(60)), 1 + int(random.bounded(40)), format);
    for (int y = 0; y < image.height(); ++y)
        for (qsizetype x = 0; x < image.bytesPerLine(); ++x) image.scanLine(y)[x] = uchar(random.bounded(256));
    return image;
}

// Small and large blurs (the large ones divide by table), narrow and wide
// images, both formats.
TEST(Blur, MatchesTheBoxPassesItApproximatesAGaussianWith) {
    QRandomGenerator random(7);
    for (int t = 0; t < 60; ++t) {
        const auto format = t % 3 == 0 ? QImage::Format_Alpha8 : QImage::Format_ARGB32_Premultiplied;
        const double sigma = t < 40 ? 0.5 + random.bounded(5.0) : 8 + random.bounded(20.0);
        const QImage image = noise(random, format);
        QImage fast = image, slow = image;
        blur::gaussian(fast, sigma);
        referenceBlur(slow, sigma);
        ASSERT_EQ(fast, slow) << "sigma " << sigma << ", " << image.width() << " × " << image.height();
    }
}

// Blurred only as far as a rectangle needs, the rectangle is what the
// whole blur makes of it: inside, on the rim, partly or wholly outside.
TEST(Blur, WithinARectangleIsTheWholeBlurThere) {
    QRandomGenerator random(23);
    for (int t = 0; t < 80; ++t) {
        const auto format = t % 2 == 0 ? QImage::Format_Alpha8 : QImage::Format_ARGB32_Premultiplied;
        const double sigma = t < 60 ? 0.5 + random.bounded(4.0) : 6 + random.bounded(10.0);
        const QImage image = noise(random, format);
        const int x = int(random.bounded(image.width() + 10)) - 5, y = int(random.bounded(image.height() + 10)) - 5;
        const QRect keep(x, y, 1 + int(random.bounded(30)), 1 + int(random.bounded(20)));
        QImage whole = image, part = image;
        blur::gaussian(whole, sigma);
        blur::Scratch scratch;
        blur::gaussianWithin(part, sigma, keep, scratch);
        const QRect inside = keep.intersected(image.rect());
        for (int py = inside.top(); py <= inside.bottom(); ++py)
            for (int px = inside.left(); px <= inside.right(); ++px)
                ASSERT_EQ(part.pixel(px, py), whole.pixel(px, py))
                    << px << ", " << py << " at sigma " << sigma << " in " << image.width() << " × " << image.height();
    }
}

TEST(Blur, OfOneColourBlursTheAlphaAndKeepsTheColour) {
    QRandomGenerator random(11);
    const QColor ink(30, 120, 200);
    for (const double sigma : {1.0, 2.5, 12.0}) {
        QImage alpha = noise(random, QImage::Format_Alpha8);
        QImage image(alpha.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y,
                               qPremultiply(qRgba(ink.red(), ink.green(), ink.blue(), alpha.constScanLine(y)[x])));
        blur::gaussianOfOneColour(image, sigma, ink);
        referenceBlur(alpha, sigma);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb want = qPremultiply(qRgba(ink.red(), ink.green(), ink.blue(), alpha.constScanLine(y)[x]));
                ASSERT_EQ(image.pixel(x, y), want) << x << ", " << y << " at sigma " << sigma;
            }
    }
}

// A shadow's mask is blurred at its corners only and stretched between
// them; it must equal the mask blurred whole, byte for byte.
// A reduced layer drawn back enlarged only where its tiles hold anything is
// the picture of drawing it whole: blobs alone, side by side across tile
// edges and at the layer's rim, at whole and fractional corners.
TEST(Blur, AnEnlargedLayerDrawnByItsTilesIsTheWholeDraw) {
    QImage layer(70, 45, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 90, 200, 180));
        for (const QPointF& c : {QPointF(8, 8), QPointF(15.5, 30), QPointF(16.5, 31), QPointF(47, 16), QPointF(69, 44)})
            p.drawEllipse(c, 2.5, 2.5);
        p.fillRect(QRectF(31.5, 0, 1, 3), QColor(0, 0, 0, 255));
    }
    blur::gaussian(layer, 1.0);
    // Sharp edges on the last texels before an empty tile: drawn enlarged,
    // they reach into it.
    for (int y = 40; y < 45; ++y) layer.setPixel(31, y, qRgba(0, 0, 0, 255));
    for (int x = 64; x < 69; ++x) layer.setPixel(x, 15, qRgba(0, 0, 0, 255));
    for (const double factor : {2.0, 3.0, 5.0}) {
        for (const QPointF corner : {QPointF(0, 0), QPointF(-6, 4), QPointF(0.4, 1.7)}) {
            const QSize size(int(70 * factor) + 12, int(45 * factor) + 12);
            QImage whole(size, QImage::Format_ARGB32_Premultiplied), tiled(size, QImage::Format_ARGB32_Premultiplied);
            whole.fill(QColor(250, 251, 253));
            tiled.fill(QColor(250, 251, 253));
            {
                QPainter p(&whole);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(QRectF(corner, QSizeF(70, 45) * factor), layer);
            }
            {
                QPainter p(&tiled);
                blur::drawEnlarged(p, layer, corner, factor);
            }
            int worst = 0, count = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb a = tiled.pixel(x, y), b = whole.pixel(x, y);
                    const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                            std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                    worst = std::max(worst, d);
                    count += d > 0;
                }
            // Fixed-point steps of a sub-image's smooth draw may round one
            // level apart.
            EXPECT_LE(worst, 1) << factor << " at " << corner.x() << ", " << corner.y();
            EXPECT_LT(count, 20) << factor << " at " << corner.x() << ", " << corner.y();
        }
    }
}

TEST(DropShadowMask, StretchedEqualsBlurredWhole) {
    struct Case {
        QSize size;
        double corner, blurRadius;
    };
    const std::vector<Case> cases = {
        {{900, 120}, 24, 28},   // wide: stretched along the rows only
        {{700, 120}, 24, 28},   // the same corners, kept from the one before
        {{900, 100}, 24, 28},   // corners as wide but less tall: blurred anew
        {{80, 700}, 12, 18},    // tall: along the columns only
        {{1040, 640}, 20, 40},  // both ways
        {{640, 64}, 0, 8},      // square corners
        {{500, 90}, 10.5, 12},  // a corner off the pixel grid
        {{300, 300}, 6, 2},     // a small blur
        {{40, 30}, 8, 24},      // smaller than the part blurred: blurred whole
    };
    for (const Case& c : cases) {
        const double sigma = KeltoDropShadow::sigmaFor(c.blurRadius);
        const QImage stretched = KeltoDropShadow::mask(c.size, c.corner, sigma);
        const QImage whole = KeltoDropShadow::directMask(c.size, c.corner, sigma);
        ASSERT_EQ(stretched.size(), whole.size());
        EXPECT_TRUE(stretched == whole) << c.size.width() << "x" << c.size.height() << " corner " << c.corner
                                        << " blur " << c.blurRadius;
    }
}

}  // namespace
}  // namespace kelto
