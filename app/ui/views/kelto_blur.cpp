#include "app/ui/views/kelto_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelto::blur {

namespace {

// (sum + span / 2) / span for every sum a pass can hold: a look-up is
// cheaper than a division per byte.
std::vector<uchar> averages(int span) {
    std::vector<uchar> table(size_t(255) * span + 1);
    for (size_t sum = 0; sum < table.size(); ++sum) table[sum] = uchar((sum + span / 2) / span);
    return table;
}

// One box-blur pass along the rows: every channel of a pixel at once.
void rowPass(QImage& image, int radius, int channels, const std::vector<uchar>& average) {
    const int w = image.width(), h = image.height();
    std::vector<uchar> line(size_t(w) * channels);
    std::vector<int> sums(channels);
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        std::copy(row, row + line.size(), line.begin());
        for (int c = 0; c < channels; ++c) {
            int sum = 0;
            for (int i = 0; i <= radius && i < w; ++i) sum += line[size_t(i) * channels + c];
            sums[c] = sum;
        }
        for (int i = 0; i < w; ++i) {
            const int out = i - radius, in = i + radius + 1;
            for (int c = 0; c < channels; ++c) {
                row[size_t(i) * channels + c] = average[sums[c]];
                if (out >= 0) sums[c] -= line[size_t(out) * channels + c];
                if (in < w) sums[c] += line[size_t(in) * channels + c];
            }
        }
    }
}

// The same along the columns, swept row by row so that memory is read in
// order: one running sum per column and channel.
void columnPass(QImage& image, int radius, int channels, const std::vector<uchar>& average) {
    const int w = image.width(), h = image.height();
    const size_t width = size_t(w) * channels;
    std::vector<uchar> source(width * h);
    for (int y = 0; y < h; ++y) std::copy(image.constScanLine(y), image.constScanLine(y) + width, &source[width * y]);
    std::vector<int> sums(width, 0);
    for (int y = 0; y <= radius && y < h; ++y)
        for (size_t x = 0; x < width; ++x) sums[x] += source[width * y + x];
    for (int i = 0; i < h; ++i) {
        uchar* row = image.scanLine(i);
        const int out = i - radius, in = i + radius + 1;
        const uchar* leaving = out >= 0 ? &source[width * out] : nullptr;
        const uchar* entering = in < h ? &source[width * in] : nullptr;
        for (size_t x = 0; x < width; ++x) {
            row[x] = average[sums[x]];
            if (leaving) sums[x] -= leaving[x];
            if (entering) sums[x] += entering[x];
        }
    }
}

}  // namespace

int reachFor(double sigma) { return int(std::ceil(3 * sigma)); }

void gaussian(QImage& image, double sigma) {
    if (sigma <= 0 || image.isNull()) return;
    const bool alpha = image.format() == QImage::Format_Alpha8 || image.format() == QImage::Format_Grayscale8;
    if (!alpha && image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int bytesPerPixel = alpha ? 1 : 4;
    const int box = int(std::floor((std::sqrt(4 * sigma * sigma + 1) - 1) / 2 + 0.5));
    if (box <= 0) return;
    // Channels never mix, so all of them go through each pass together.
    const std::vector<uchar> average = averages(2 * box + 1);
    for (int pass = 0; pass < 3; ++pass) {
        rowPass(image, box, bytesPerPixel, average);
        columnPass(image, box, bytesPerPixel, average);
    }
}

}  // namespace kelto::blur
