#include "app/ui/views/kelto_blur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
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

// One box-blur pass along the rows: every channel of a pixel at once. The
// channel count is fixed at compile time and the window's edges are handled
// outside the inner loop, so the compiler can unroll and keep sums in
// registers.
template <int Channels>
void rowPass(QImage& image, int radius, const uchar* average) {
    const int w = image.width(), h = image.height();
    std::vector<uchar> buffer(size_t(w) * Channels);
    const uchar* line = buffer.data();
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        std::copy(row, row + buffer.size(), buffer.begin());
        int sums[Channels] = {};
        for (int i = 0; i <= radius && i < w; ++i)
            for (int c = 0; c < Channels; ++c) sums[c] += line[size_t(i) * Channels + c];
        // [0, lead): nothing leaves yet; [lead, tail): both ends move;
        // [tail, w): nothing enters any more.
        const int lead = std::min(radius, w), tail = std::max(lead, w - radius - 1);
        int i = 0;
        for (; i < lead; ++i) {
            const int in = i + radius + 1;
            for (int c = 0; c < Channels; ++c) {
                row[size_t(i) * Channels + c] = average[sums[c]];
                if (in < w) sums[c] += line[size_t(in) * Channels + c];
            }
        }
        for (; i < tail; ++i) {
            const uchar* leaving = line + size_t(i - radius) * Channels;
            const uchar* entering = line + size_t(i + radius + 1) * Channels;
            uchar* out = row + size_t(i) * Channels;
            for (int c = 0; c < Channels; ++c) {
                out[c] = average[sums[c]];
                sums[c] += entering[c] - leaving[c];
            }
        }
        for (; i < w; ++i) {
            const int out = i - radius;
            for (int c = 0; c < Channels; ++c) {
                row[size_t(i) * Channels + c] = average[sums[c]];
                if (out >= 0) sums[c] -= line[size_t(out) * Channels + c];
            }
        }
    }
}

// (sum + span / 2) / span as a multiply and a shift, which the column pass
// can run on many columns at once; checked against the division for every
// sum a pass can hold, else none.
std::optional<uint32_t> reciprocalFor(int span) {
    const uint32_t m = uint32_t(((uint64_t(1) << 24) + span - 1) / span);
    for (uint32_t sum = 0; sum <= uint32_t(255 * span); ++sum) {
        const uint64_t product = uint64_t(sum + span / 2) * m;
        if (product > 0xffffffffu || (product >> 24) != (sum + span / 2) / span) return std::nullopt;
    }
    return m;
}

// The same along the columns, swept row by row so that memory is read in
// order: one running sum per column and channel. Only the last radius + 1
// rows are kept as they were, in a ring: a copy of the whole image, fresh on
// every pass, cost more in page faults than the blur itself.
void columnPass(QImage& image, int radius, int channels, const uchar* average, std::optional<uint32_t> reciprocal) {
    const int w = image.width(), h = image.height();
    const size_t width = size_t(w) * channels;
    const int kept = radius + 1;
    thread_local std::vector<uchar> ring;
    thread_local std::vector<uint32_t> sums;
    ring.resize(width * kept);
    sums.assign(width, 0);
    uint32_t* sum = sums.data();
    for (int y = 0; y <= radius && y < h; ++y) {
        const uchar* row = image.constScanLine(y);
        for (size_t x = 0; x < width; ++x) sum[x] += row[x];
    }
    const uint32_t half = uint32_t(radius), m = reciprocal.value_or(0);
    for (int i = 0; i < h; ++i) {
        uchar* row = image.scanLine(i);
        const int out = i - radius, in = i + radius + 1;
        uchar* saved = &ring[width * (i % kept)];
        std::copy(row, row + width, saved);
        if (reciprocal) {
            for (size_t x = 0; x < width; ++x) row[x] = uchar(((sum[x] + half) * m) >> 24);
        } else {
            for (size_t x = 0; x < width; ++x) row[x] = average[sum[x]];
        }
        if (out >= 0) {
            const uchar* leaving = &ring[width * (out % kept)];
            for (size_t x = 0; x < width; ++x) sum[x] -= leaving[x];
        }
        if (in < h) {
            const uchar* entering = image.constScanLine(in);
            for (size_t x = 0; x < width; ++x) sum[x] += entering[x];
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
    const std::optional<uint32_t> reciprocal = reciprocalFor(2 * box + 1);
    for (int pass = 0; pass < 3; ++pass) {
        if (alpha)
            rowPass<1>(image, box, average.data());
        else
            rowPass<4>(image, box, average.data());
        columnPass(image, box, bytesPerPixel, average.data(), reciprocal);
    }
}

}  // namespace kelto::blur
