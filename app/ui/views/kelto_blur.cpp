#include "app/ui/views/kelto_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kelto::blur {

namespace {

// Three box passes each way over every byte channel, in place, rows then
// columns each time. Each output is the rounded mean of the 2 × radius + 1
// inputs around it (missing ones count as 0). The means are taken over
// whole rows of bytes at once, in blocks of a known length that compilers
// vectorise: down the columns from sums kept as the window slides (boxes
// three tall straight from the rows around, the rows above kept); along
// the rows, for boxes up to 7 wide, straight from the row, else from prefix
// sums of rows of bytes and, for rows of pixels, down the columns of the
// image turned over. A mean is a multiply by the span's inverse where that
// is exact (spans up to 15), else read from a table.
// Sums of a window are kept in 16 bits: a box spans at most 257 pixels,
// wider ones (a sigma beyond 128 pixels) are cut to that.
constexpr int kWidestBox = 128;

struct Box {
    static constexpr size_t kBlock = 16;

    int radius;
    int span;
    quint16 half;
    quint16 scale = 0;        // 2^16 / span, rounded up; 0: by `mean`
    std::vector<uchar> mean;  // by sum
    std::vector<quint16>& sums;
    std::vector<uchar>& copy;
    std::vector<uchar>& out;
    std::vector<uchar>& turned;

    Box(int r, Scratch& scratch)
        : radius(r),
          span(2 * r + 1),
          half(quint16(span / 2)),
          sums(scratch.sums),
          copy(scratch.copy),
          out(scratch.out),
          turned(scratch.turned) {
        if (span < 256) {
            scale = quint16((quint32(1) << 16) / quint32(span) + 1);
            for (quint32 n = half; n <= 255 * quint32(span) + half && scale; ++n)
                if (((n * scale) >> 16) != n / quint32(span)) scale = 0;
        }
        if (!scale) {
            mean.resize(255 * size_t(span) + 1);
            for (size_t s = 0; s < mean.size(); ++s) mean[s] = uchar((int(s) + half) / span);
        }
    }

    static void slide(quint16* __restrict sum, uchar* __restrict to, const uchar* __restrict gone,
                      const uchar* __restrict come, quint16 scale, quint16 half) {
        for (size_t k = 0; k < kBlock; ++k) {
            const quint16 n = quint16(sum[k] + half);
            to[k] = uchar((quint32(n) * quint32(scale)) >> 16);
            sum[k] = quint16(sum[k] + come[k] - gone[k]);
        }
    }

    static void meansOf(const quint16* __restrict high, const quint16* __restrict low, uchar* __restrict to,
                        quint16 scale, quint16 half) {
        for (size_t k = 0; k < kBlock; ++k) {
            const quint16 n = quint16(high[k] - low[k] + half);  // sums wrap; a window's never does
            to[k] = uchar((quint32(n) * quint32(scale)) >> 16);
        }
    }

    // One pass along `h` rows of `w` single bytes: each window's sum is the
    // difference of two prefix sums of the row, zero-padded by `radius`.
    void rows(uchar* bits, size_t stride, size_t w, size_t h) {
        const size_t blocks = (w + kBlock - 1) / kBlock, padded = blocks * kBlock;
        const auto r = size_t(radius), s = size_t(span);
        sums.resize(padded + s);
        out.resize(padded);
        std::fill_n(sums.begin(), r + 1, quint16(0));
        for (size_t y = 0; y < h; ++y) {
            uchar* row = bits + y * stride;
            quint16 sum = 0;
            for (size_t x = 0; x < w; ++x) sums[r + 1 + x] = sum = quint16(sum + row[x]);
            std::fill(sums.begin() + ptrdiff_t(r + 1 + w), sums.end(), sum);
            if (scale) {
                for (size_t i = 0; i < blocks; ++i)
                    meansOf(sums.data() + i * kBlock + s, sums.data() + i * kBlock, out.data() + i * kBlock, scale,
                            half);
            } else {
                for (size_t x = 0; x < w; ++x) out[x] = mean[quint16(sums[x + s] - sums[x])];
            }
            std::memcpy(row, out.data(), w);
        }
    }

    // One pass down the columns of `h` rows of `width` bytes.
    void columns(uchar* bits, size_t stride, size_t width, size_t h) {
        const size_t blocks = (width + kBlock - 1) / kBlock, padded = blocks * kBlock;
        const size_t lead = size_t(radius) + 1;
        // The rows between `lead` rows of zeros; the bytes past `width`
        // make outputs nobody reads.
        copy.resize(padded * (h + 2 * lead));
        std::memset(copy.data(), 0, padded * lead);
        std::memset(copy.data() + padded * (h + lead), 0, padded * lead);
        for (size_t y = 0; y < h; ++y) std::memcpy(copy.data() + (y + lead) * padded, bits + y * stride, width);
        out.resize(padded);
        sums.assign(padded, 0);
        for (size_t y = lead; y < 2 * lead; ++y) {
            const uchar* in = copy.data() + y * padded;
            for (size_t k = 0; k < padded; ++k) sums[k] = quint16(sums[k] + in[k]);
        }
        for (size_t y = 0; y < h; ++y) {
            const uchar* gone = copy.data() + (y + 1) * padded;
            const uchar* come = copy.data() + (y + 2 * lead) * padded;
            if (scale) {
                for (size_t i = 0; i < blocks; ++i)
                    slide(sums.data() + i * kBlock, out.data() + i * kBlock, gone + i * kBlock, come + i * kBlock,
                          scale, half);
            } else {
                for (size_t k = 0; k < width; ++k) {
                    out[k] = mean[sums[k]];
                    sums[k] = quint16(sums[k] + come[k] - gone[k]);
                }
            }
            std::memcpy(bits + y * stride, out.data(), width);
        }
    }

    // A small box along rows of pixels `Bpp` bytes wide, summed straight
    // from the row between zeros: no prefix sums and no turning the image
    // over, which cost more than the means themselves.
    template <int R, size_t Bpp>
    static void nearMeans(const uchar* __restrict in, uchar* __restrict to, quint16 scale, quint16 half) {
        for (size_t k = 0; k < kBlock; ++k) {
            quint16 n = half;
            for (size_t j = 0; j <= 2 * size_t(R); ++j) n = quint16(n + in[k + j * Bpp]);
            to[k] = uchar((quint32(n) * quint32(scale)) >> 16);
        }
    }

    template <int R, size_t Bpp>
    void nearRows(uchar* bits, size_t stride, size_t w, size_t h) {
        constexpr size_t lead = size_t(R) * Bpp;
        const size_t bytes = w * Bpp, blocks = (bytes + kBlock - 1) / kBlock, padded = blocks * kBlock;
        // The row between zeros, in rows the columns do not use (kept at
        // their size: the columns' copy, grown again, would be cleared
        // whole). Every row is as long, so the zeros after it stay zeros.
        if (turned.size() < padded + 2 * lead) turned.resize(padded + 2 * lead);
        uchar* const line = turned.data();
        std::fill_n(line, padded + 2 * lead, uchar(0));
        out.resize(padded);
        for (size_t y = 0; y < h; ++y) {
            uchar* row = bits + y * stride;
            std::memcpy(line + lead, row, bytes);
            for (size_t i = 0; i < blocks; ++i)
                nearMeans<R, Bpp>(line + i * kBlock, out.data() + i * kBlock, scale, half);
            std::memcpy(row, out.data(), bytes);
        }
    }

    static void meansOfThree(const uchar* __restrict a, const uchar* __restrict b, const uchar* __restrict c,
                             uchar* __restrict to, quint16 scale, quint16 half) {
        for (size_t k = 0; k < kBlock; ++k) {
            const quint16 n = quint16(half + a[k] + b[k] + c[k]);
            to[k] = uchar((quint32(n) * quint32(scale)) >> 16);
        }
    }

    // A box three rows tall down the columns, straight from the rows: the
    // row above and the row itself are kept as they were in two rows of
    // their own, so the image is neither copied whole nor swept again.
    void columnsOfThree(uchar* bits, size_t stride, size_t width, size_t h) {
        if (copy.size() < 3 * width) copy.resize(3 * width);
        uchar* const zeros = copy.data() + 2 * width;
        std::fill_n(zeros, width, uchar(0));
        for (size_t y = 0; y < h; ++y) {
            uchar* const row = bits + y * stride;
            uchar* const kept = copy.data() + (y % 2) * width;
            std::memcpy(kept, row, width);
            const uchar* above = y > 0 ? copy.data() + ((y + 1) % 2) * width : zeros;
            const uchar* below = y + 1 < h ? row + stride : zeros;
            // Whole blocks, then the bytes left one by one (the row below
            // is the image's own and ends at `width`).
            const size_t whole = width / kBlock * kBlock;
            for (size_t o = 0; o < whole; o += kBlock)
                meansOfThree(above + o, kept + o, below + o, row + o, scale, half);
            for (size_t k = whole; k < width; ++k) {
                const quint16 n = quint16(half + above[k] + kept[k] + below[k]);
                row[k] = uchar((quint32(n) * quint32(scale)) >> 16);
            }
        }
    }

    // Rows by a small box, when the box has a multiplier; false otherwise.
    template <size_t Bpp>
    bool rowsNear(uchar* bits, size_t stride, size_t w, size_t h) {
        if (!scale) return false;
        switch (radius) {
            case 1: nearRows<1, Bpp>(bits, stride, w, h); return true;
            case 2: nearRows<2, Bpp>(bits, stride, w, h); return true;
            case 3: nearRows<3, Bpp>(bits, stride, w, h); return true;
            default: return false;
        }
    }

    template <class Pixel>
    static void transpose(const uchar* from, size_t fromStride, uchar* to, size_t toStride, size_t w, size_t h) {
        constexpr size_t kTile = 16;
        for (size_t y0 = 0; y0 < h; y0 += kTile)
            for (size_t x0 = 0; x0 < w; x0 += kTile)
                for (size_t y = y0; y < std::min(h, y0 + kTile); ++y) {
                    const auto* in = reinterpret_cast<const Pixel*>(from + y * fromStride);
                    for (size_t x = x0; x < std::min(w, x0 + kTile); ++x)
                        reinterpret_cast<Pixel*>(to + x * toStride)[y] = in[x];
                }
    }

    // One pass along the rows, then one down the columns. Along rows of
    // pixels it runs down the columns of the image turned over.
    template <class Pixel>
    void pass(uchar* bits, size_t stride, size_t w, size_t h) {
        if (rowsNear<sizeof(Pixel)>(bits, stride, w, h)) {
            // done
        } else if constexpr (sizeof(Pixel) == 1) {
            rows(bits, stride, w, h);
        } else {
            const size_t turnedStride = h * sizeof(Pixel);
            turned.resize(turnedStride * w);
            transpose<Pixel>(bits, stride, turned.data(), turnedStride, w, h);
            columns(turned.data(), turnedStride, turnedStride, w);
            transpose<Pixel>(turned.data(), turnedStride, bits, stride, h, w);
        }
        if (radius == 1 && scale)
            columnsOfThree(bits, stride, w * sizeof(Pixel), h);
        else
            columns(bits, stride, w * sizeof(Pixel), h);
    }
};

}  // namespace

int reachFor(double sigma) { return int(std::ceil(3 * sigma)); }

int boxRadiusFor(double sigma) {
    if (sigma <= 0) return 0;
    return int(std::floor((std::sqrt(4 * sigma * sigma + 1) - 1) / 2 + 0.5));
}

void gaussian(QImage& image, double sigma) {
    Scratch scratch;
    gaussian(image, sigma, scratch);
}

void gaussian(QImage& image, double sigma, Scratch& scratch) {
    if (sigma <= 0 || image.isNull()) return;
    const int radius = std::min(boxRadiusFor(sigma), kWidestBox);
    if (radius <= 0) return;
    const bool alpha = image.format() == QImage::Format_Alpha8 || image.format() == QImage::Format_Grayscale8;
    if (!alpha && image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    uchar* bits = image.bits();
    const auto stride = size_t(image.bytesPerLine());
    const auto w = size_t(image.width()), h = size_t(image.height());
    Box box(radius, scratch);
    for (int pass = 0; pass < 3; ++pass) {
        if (alpha)
            box.pass<uchar>(bits, stride, w, h);
        else
            box.pass<quint32>(bits, stride, w, h);
    }
}

void gaussianWithin(QImage& image, double sigma, const QRect& keep, Scratch& scratch) {
    if (sigma <= 0 || image.isNull()) return;
    const int radius = std::min(boxRadiusFor(sigma), kWidestBox);
    if (radius <= 0) return;
    // Each pass reads a box radius around every pixel, so a pixel's result
    // depends on what lies within three radii of it each way: blurring
    // that much, as an image of its own, gets `keep` right.
    const int reach = 3 * radius;
    const QRect work = keep.adjusted(-reach, -reach, reach, reach).intersected(image.rect());
    if (work.isEmpty()) return;
    if (work == image.rect()) {
        gaussian(image, sigma, scratch);
        return;
    }
    const bool alpha = image.format() == QImage::Format_Alpha8 || image.format() == QImage::Format_Grayscale8;
    if (!alpha && image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const qsizetype stride = image.bytesPerLine();
    uchar* corner = image.bits() + work.y() * stride + qsizetype{work.x()} * (alpha ? 1 : 4);
    QImage part(corner, work.width(), work.height(), stride, image.format());
    gaussian(part, sigma, scratch);
}

void gaussianOfOneColour(QImage& image, double sigma, QColor colour) {
    if (sigma <= 0 || image.isNull()) return;
    const int radius = std::min(boxRadiusFor(sigma), kWidestBox);
    if (radius <= 0) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int w = image.width(), h = image.height();
    std::vector<uchar> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) alpha[size_t(y) * size_t(w) + size_t(x)] = uchar(qAlpha(row[x]));
    }
    Scratch scratch;
    Box box(radius, scratch);
    for (int pass = 0; pass < 3; ++pass) box.pass<uchar>(alpha.data(), size_t(w), size_t(w), size_t(h));
    // The colour at every alpha, premultiplied.
    QRgb inks[256];
    const int r = colour.red(), g = colour.green(), b = colour.blue();
    for (int a = 0; a < 256; ++a) inks[a] = qRgba((r * a + 127) / 255, (g * a + 127) / 255, (b * a + 127) / 255, a);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* a = alpha.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) row[x] = inks[a[x]];
    }
}

void drawEnlarged(QPainter& painter, const QImage& layer, QPointF corner, double factor) {
    // Tiles of the layer with anything in them or within a texel of them
    // (a smooth draw reaches that far), drawn as runs along each row; each
    // run from its source widened by a texel and clipped back to itself,
    // so that its edges blend with the texels beyond them as a whole draw
    // does.
    constexpr int kTile = 16;
    const int width = layer.width(), height = layer.height();
    if (width <= 0 || height <= 0) return;
    const int columns = (width + kTile - 1) / kTile, rows = (height + kTile - 1) / kTile;
    std::vector<quint8> rowHolds(size_t(columns) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const quint32*>(layer.constScanLine(y));
        quint8* holds = rowHolds.data() + qsizetype{y} * columns;
        for (int tx = 0; tx < columns; ++tx) {
            const int x0 = std::max(0, tx * kTile - 1), x1 = std::min(width, tx * kTile + kTile + 1);
            quint32 any = 0;
            for (int x = x0; x < x1; ++x) any |= line[x];
            holds[tx] = any != 0;
        }
    }
    std::vector<quint8> tiles(size_t(columns) * size_t(rows), 0);
    for (int ty = 0; ty < rows; ++ty) {
        const int y0 = std::max(0, ty * kTile - 1), y1 = std::min(height, ty * kTile + kTile + 1);
        for (int y = y0; y < y1; ++y)
            for (int tx = 0; tx < columns; ++tx)
                tiles[size_t(ty) * size_t(columns) + size_t(tx)] |= rowHolds[size_t(y) * size_t(columns) + size_t(tx)];
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect whole(0, 0, width, height);
    for (int ty = 0; ty < rows; ++ty) {
        const quint8* row = tiles.data() + qsizetype{ty} * columns;
        for (int tx = 0; tx < columns;) {
            if (!row[tx]) {
                ++tx;
                continue;
            }
            int end = tx + 1;
            while (end < columns && row[end]) ++end;
            const QRect run = QRect(tx * kTile, ty * kTile, (end - tx) * kTile, kTile).intersected(whole);
            const QRect source = run.adjusted(-1, -1, 1, 1).intersected(whole);
            auto enlarged = [&](const QRect& r) {
                return QRectF(corner + QPointF(r.x(), r.y()) * factor, QSizeF(r.width(), r.height()) * factor);
            };
            painter.setClipRect(enlarged(run));
            painter.drawImage(enlarged(source), layer, QRectF(source));
            tx = end;
        }
    }
    painter.restore();
}

}  // namespace kelto::blur
