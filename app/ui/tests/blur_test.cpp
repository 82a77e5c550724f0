// The blur's fast passes against a plain reading of what they compute:
// three box passes each way, each the rounded mean of the window around a
// pixel, counting what lies beyond the edge as zero.

#include "app/ui/views/kelto_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelto {
namespace {

// One pass over `n` values `stride` bytes apart.
void boxPass(uchar* data, int n, size_t stride, int radius) {
    const int span = 2 * radius + 1;
    std::vector<int> in(n);
    for (int i = 0; i < n; ++i) in[i] = data[i * stride];
    for (int i = 0; i < n; ++i) {
        int sum = 0;
        for (int j = std::max(0, i - radius); j <= std::min(n - 1, i + radius); ++j) sum += in[j];
        data[i * stride] = uchar((sum + span / 2) / span);
    }
}

QImage reference(QImage image, double sigma) {
    const int channels = image.format() == QImage::Format_Alpha8 ? 1 : 4;
    const int radius = int(std::floor((std::sqrt(4 * sigma * sigma + 1) - 1) / 2 + 0.5));
    if (radius <= 0) return image;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < image.height(); ++y)
            for (int c = 0; c < channels; ++c) boxPass(image.scanLine(y) + c, image.width(), channels, radius);
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < channels; ++c)
                boxPass(image.scanLine(0) + x * channels + c, image.height(), image.bytesPerLine(), radius);
    }
    return image;
}

QImage noise(QSize size, QImage::Format format, uint32_t seed) {
    QImage image(size, format);
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.bytesPerLine(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = uchar(seed >> 24);
        }
    }
    return image;
}

TEST(Blur, MatchesThreeBoxPassesEachWay) {
    // Images narrower and shorter than the window, a single pixel, and
    // blurs from none (below one box) to wide ones.
    const QSize sizes[] = {{1, 1}, {3, 2}, {5, 40}, {40, 5}, {17, 23}, {96, 64}};
    const double sigmas[] = {0.3, 0.8, 1.1, 2.0, 4.0, 9.0};
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_Alpha8}) {
        uint32_t seed = 1;
        for (const QSize size : sizes) {
            for (const double sigma : sigmas) {
                const QImage source = noise(size, format, ++seed);
                QImage blurred = source.copy();
                blur::gaussian(blurred, sigma);
                const QImage expected = reference(source, sigma);
                for (int y = 0; y < size.height(); ++y)
                    ASSERT_EQ(std::memcmp(blurred.constScanLine(y), expected.constScanLine(y),
                                          size_t(size.width()) * (format == QImage::Format_Alpha8 ? 1 : 4)),
                              0)
                        << size.width() << "×" << size.height() << " σ " << sigma << " row " << y;
            }
        }
    }
}

}  // namespace
}  // namespace kelto
