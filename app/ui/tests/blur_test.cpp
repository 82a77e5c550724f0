#include <QColor>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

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
