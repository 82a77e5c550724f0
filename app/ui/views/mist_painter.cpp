/*
 * Paints a frame of fog, thin strands, a halo and soft round sprites, blending the sprites itself
 * into one premultiplied ARGB layer. paint() works from back to front: fog, strands the layer
 * cannot hold, halo, then the layer, which buildLayer() fills and drawLayer() puts on the painter.
 * prepare() and prepareFrame() do some of this ahead, and paint() takes their results where the
 * sizes or target still fit. Tints, masks and sprite places must be ready before buildRows(),
 * since a worker may run it for the lower rows while the caller runs it for the upper ones.
 */
#include "app/ui/views/mist_painter.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelto {

namespace {

// The tint table holds 16 bands of kBandSteps shades each, then one cell for the ink and one for
// the tint; cellOf() and ensureTints() both rely on this order.
constexpr int kBandCells = 16 * MistPainter::kBandSteps;
constexpr int kInkCell = kBandCells;
constexpr int kTintCell = kBandCells + 1;

QColor withAlphaF(QColor color, double alpha) {
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

// The sprites' radial profiles at t = distance ÷ radius: a dot holds its
// colour to 45 % and fades to its edge; a glow falls through 0.62 at 30 %
// and 0.22 at 62 %.
double profile(bool glow, double t) {
    if (t >= 1) return 0;
    if (!glow) return t <= 0.45 ? 1.0 : (1 - t) / 0.55;
    if (t <= 0.3) return 1 - 0.38 * t / 0.3;
    if (t <= 0.62) return 0.62 - 0.4 * (t - 0.3) / 0.32;
    return 0.22 * (1 - t) / 0.38;
}

// `color` scaled by s / 256 per channel, for premultiplied ARGB.
inline quint32 scale(quint32 color, quint32 s) {
    // Two channels are multiplied at once, each in its own 16 bits. With s at most 256 the largest
    // product is 255 × 256 = 65280, so nothing carries into the neighbour. Results round down: 255
    // at s = 128 gives 127.
    const quint32 rb = ((color & 0xff00ff) * s) >> 8;
    const quint32 ag = (((color >> 8) & 0xff00ff) * s) >> 8;
    return (rb & 0xff00ff) | ((ag & 0xff00ff) << 8);
}

}  // namespace

// Lays `color`, opaque, over a row of premultiplied pixels, weighted by coverage (0 to 255) and
// alpha (0 to 256). Coverage 128 at alpha 128 becomes 129 × 128 / 256 = 64; a white ink channel
// then adds 63, and a pixel channel of 100 keeps 100 × 193 / 256 = 75, which makes 138.
void MistPainter::blendRow(quint32* line, const quint8* coverage, int count, quint32 color, quint32 alpha) {
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes: every product below fits in 16
    // bits, so the lanes give what the packed arithmetic gives.
    const __m128i zero = _mm_setzero_si128();
    const __m128i ink = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(color)), zero);
    const __m128i ink2 = _mm_unpacklo_epi64(ink, ink);
    const __m128i alpha16 = _mm_set1_epi16(short(alpha));
    const __m128i full = _mm_set1_epi16(256);
    for (; x + 4 <= count; x += 4) {
        quint32 four;
        std::memcpy(&four, coverage + x, 4);
        // Four uncovered pixels are skipped without reading the destination.
        if (!four) continue;
        __m128i m = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero);
        // Stretches 0 to 255 onto 0 to 256, so that full coverage multiplies by exactly 1 after
        // the shift by 8.
        m = _mm_add_epi16(m, _mm_srli_epi16(m, 7));
        // 256 × 256 does not fit; alpha 256 keeps the coverage as it is.
        if (alpha < 256) m = _mm_srli_epi16(_mm_mullo_epi16(m, alpha16), 8);
        // Repeats each pixel's factor over its four channel lanes, two pixels to a register.
        const __m128i pairs = _mm_unpacklo_epi16(m, m);
        const __m128i s01 = _mm_unpacklo_epi32(pairs, pairs), s23 = _mm_unpackhi_epi32(pairs, pairs);
        const __m128i src01 = _mm_srli_epi16(_mm_mullo_epi16(ink2, s01), 8);
        const __m128i src23 = _mm_srli_epi16(_mm_mullo_epi16(ink2, s23), 8);
        // The share of the destination that stays. The shuffles copy the source alpha, the top
        // lane of each pixel, over all four lanes of that pixel.
        auto keep = [&](__m128i src) {
            __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
            return _mm_sub_epi16(full, _mm_add_epi16(a, _mm_srli_epi16(a, 7)));
        };
        auto* out = reinterpret_cast<__m128i*>(line + x);
        const __m128i dst = _mm_loadu_si128(out);
        const __m128i d01 = _mm_unpacklo_epi8(dst, zero), d23 = _mm_unpackhi_epi8(dst, zero);
        const __m128i r01 = _mm_add_epi16(src01, _mm_srli_epi16(_mm_mullo_epi16(d01, keep(src01)), 8));
        const __m128i r23 = _mm_add_epi16(src23, _mm_srli_epi16(_mm_mullo_epi16(d23, keep(src23)), 8));
        _mm_storeu_si128(out, _mm_packus_epi16(r01, r23));
    }
#endif
    // Takes the pixels left over from the groups of four, or the whole row without SSE2. Of 10
    // pixels the loop above does 8 and this one 2.
    for (; x < count; ++x) {
        const quint32 m = coverage[x];
        if (m == 0) continue;
        const quint32 src = scale(color, ((m + (m >> 7)) * alpha) >> 8);
        const quint32 a = src >> 24;
        // The channels are added as one integer, which works because no sum passes 255: with a
        // source of 63 at alpha 63, a destination of 255 keeps 192.
        line[x] = src + scale(line[x], 256 - (a + (a >> 7)));
    }
}

// The smallest mask value that can change a pixel at this alpha. The 256 returned for alpha 0 lies
// above any mask value, so buildLayer() drops such a sprite.
int MistPainter::leastVisibleCoverage(quint32 alpha) {
    // A pixel changes once the scaled coverage reaches 2: at 1 every
    // channel of an opaque colour times 1 / 256 rounds down to 0.
    if (alpha == 0) return 256;
    if (alpha >= 256) return 2;
    // Rounds 512 / alpha up. For alpha 128 this is 4: coverage 4 scales to 4 × 128 / 256 = 2,
    // while 3 scales to 1 and shows nothing.
    const int scaled = int((512 + alpha - 1) / alpha);
    // Coverage from 128 up counts one more (m + m / 128).
    return scaled >= 129 ? scaled - 1 : scaled;
}

namespace {

constexpr double kStrandPen = 0.8;

// The scale a transform applies to a pen's width.
double penScale(const QTransform& t) { return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21())); }

}  // namespace

// Draws an antialiased line one pixel wide by stepping along its longer axis and sharing each step
// between the two nearest pixels across it. A thinner pen is expressed through `alpha`. Only rows
// from rowBegin up to but not including rowEnd are written.
void MistPainter::drawSegment(quint32* layer, qsizetype stride, QSize size, QPointF from, QPointF to, quint32 color,
                              double alpha, int rowBegin, int rowEnd) {
    rowBegin = std::max(0, rowBegin);
    rowEnd = std::min(size.height(), rowEnd);
    double x0 = from.x(), y0 = from.y(), x1 = to.x(), y1 = to.y();
    const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    // Steep lines have x and y swapped, so the loop always walks along x; plot() swaps back when
    // it addresses the pixel.
    if (steep) std::swap(x0, y0), std::swap(x1, y1);
    if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
    const int across = steep ? size.width() : size.height(), along = steep ? size.height() : size.width();
    const double slope = x1 > x0 ? (y1 - y0) / (x1 - x0) : 0.0;
    // Each end reaches half a pixel further, so even a segment of no length leaves a mark.
    const double start = x0 - 0.5, end = x1 + 0.5;
    auto plot = [&](int c, int r, double coverage) {
        if (r < 0 || r >= across) return;
        // Both bands may draw the same strand. This test keeps each to its own rows, so neither
        // writes a pixel of the other.
        if ((steep ? c : r) < rowBegin || (steep ? c : r) >= rowEnd) return;
        const quint32 s = quint32(std::lround(std::clamp(coverage, 0.0, 1.0) * 256));
        if (s == 0) return;
        quint32& pixel = steep ? layer[c * stride + r] : layer[r * stride + c];
        const quint32 src = scale(color, s);
        const quint32 a = src >> 24;
        pixel = src + scale(pixel, 256 - (a + (a >> 7)));
    };
    for (int c = std::max(0, int(std::floor(start))), last = std::min(along - 1, int(std::ceil(end)) - 1); c <= last;
         ++c) {
        // How much of this column the line spans. From x 2.2 to 5.0 the extended line runs from
        // 1.7 to 5.5, so column 1 counts 0.3 and column 5 counts 0.5.
        const double cover = std::min(end, c + 1.0) - std::max(start, double(c));
        if (cover <= 0) continue;
        // Measured between pixel centres, hence the last 0.5. A level line at 10.25 gives 9.75, so
        // row 9 gets 0.25 and row 10 gets 0.75. The clamp keeps the extended ends from running on
        // along the slope.
        const double y = y0 + slope * (std::clamp(c + 0.5, x0, x1) - x0) - 0.5;
        const int r = int(std::floor(y));
        const double f = y - r;
        plot(c, r, (1 - f) * cover * alpha);
        plot(c, r + 1, f * cover * alpha);
    }
}

// drawSegment() can thin a one-pixel line but not widen it, so the pen may cover at most one
// device pixel. At scale 1 it is 0.8 and goes into the layer; at scale 2 it is 1.6 and paint()
// uses the painter's own lines.
bool MistPainter::strandsInLayer(const QTransform& device) {
    return device.isAffine() && !device.isRotating() && kStrandPen * penScale(device) <= 1;
}

// Compares each value exactly, with no tolerance: the layer is laid out in device pixels, so one
// prepared for a slightly different transform or size must be built again.
bool MistPainter::Target::operator==(const Target& other) const {
    const QTransform& a = device;
    const QTransform& b = other.device;
    return a.m11() == b.m11() && a.m12() == b.m12() && a.m13() == b.m13() && a.m21() == b.m21() && a.m22() == b.m22() &&
           a.m23() == b.m23() && a.m31() == b.m31() && a.m32() == b.m32() && a.m33() == b.m33() &&
           pixels == other.pixels && pixelRatio == other.pixelRatio && size.width() == other.size.width() &&
           size.height() == other.size.height();
}

MistPainter::Target MistPainter::targetOf(const QPainter& painter, const QSizeF& size) {
    Target target;
    target.device = painter.deviceTransform();
    const QPaintDevice* device = painter.device();
    target.pixelRatio = device ? device->devicePixelRatio() : 1.0;
    // The device reports logical sizes, so they are multiplied by the ratio and rounded up: 801 at
    // a ratio of 1.5 gives 1202 pixels.
    if (device)
        target.pixels = QRect(0, 0, int(std::ceil(device->width() * target.pixelRatio)),
                              int(std::ceil(device->height() * target.pixelRatio)));
    target.size = size;
    return target;
}

int MistPainter::cellOf(const MistSprite& sprite) {
    switch (sprite.color) {
        case MistSprite::Color::ink: return kInkCell;
        case MistSprite::Color::tint: return kTintCell;
        case MistSprite::Color::band: break;
    }
    // Mix 0 picks a band's first shade and mix 1 its last; values outside are clamped. The band
    // itself is not, so it must lie between 0 and 15.
    const int step = std::clamp(int(std::lround(sprite.mix * (kBandSteps - 1))), 0, kBandSteps - 1);
    return sprite.band * kBandSteps + step;
}

// Refills the table only when the look changes. It has to run before buildLayer(), which copies
// the colours into the placed sprites.
void MistPainter::ensureTints(const Look& look) {
    if (m_tintLook == look) return;
    m_tintLook = look;
    ++m_tintBuilds;
    const auto table = MistField::colorTable(look.dark);
    for (int cell = 0; cell < kCells; ++cell) {
        QColor color;
        if (cell == kInkCell)
            color = look.ink;
        else if (cell == kTintCell)
            color = look.tint.value_or(look.ink);
        else
            color =
                MistFrame::bandColor(look.ink, table[cell / kBandSteps], double(cell % kBandSteps) / (kBandSteps - 1));
        // Alpha is forced to full, which makes the plain colour equal to its premultiplied form,
        // as blendRow() needs.
        m_tints[size_t(cell)] = color.rgba() | 0xff000000u;
    }
}

// Returns the coverage mask for one profile, size and half-pixel phase, made on first use.
// buildLayer() keeps pointers to the masks while it asks for more, so the container must leave its
// entries in place as it grows.
const MistPainter::Mask& MistPainter::maskFor(bool glow, int halfSteps, int phaseX, int phaseY) {
    // buildLayer() passes at most 400 half steps, which take 9 bits above the two phase bits and
    // stay clear of the profile's bit 24.
    const quint32 key = quint32(glow) << 24 | quint32(halfSteps) << 2 | quint32(phaseX) << 1 | quint32(phaseY);
    auto it = m_masks.find(key);
    if (it != m_masks.end()) return it->second;
    Mask mask;
    const double diameter = halfSteps / 2.0, radius = diameter / 2;
    const double offsetX = phaseX / 2.0, offsetY = phaseY / 2.0;
    // A phase can add a column: a diameter of 5 needs 5 columns at phase 0, and 6 when shifted by
    // half a pixel.
    mask.width = int(std::ceil(diameter + offsetX));
    mask.height = int(std::ceil(diameter + offsetY));
    mask.alpha.resize(size_t(mask.width) * size_t(mask.height));
    // The highest coverage of each row lets buildRows() pass over a row that is too faint without
    // scanning it.
    mask.rowMost.assign(size_t(mask.height), 0);
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            const double dx = x + 0.5 - offsetX - radius, dy = y + 0.5 - offsetY - radius;
            const double a = profile(glow, std::sqrt(dx * dx + dy * dy) / radius);
            const quint8 m = quint8(std::lround(a * 255));
            mask.alpha[size_t(y) * size_t(mask.width) + size_t(x)] = m;
            mask.rowMost[size_t(y)] = std::max(mask.rowMost[size_t(y)], m);
        }
    }
    return m_masks.emplace(key, std::move(mask)).first->second;
}

// Only the target is checked against the prepared one. A caller that passes `prepared` therefore
// vouches that the frame and look are those given to prepareFrame().
void MistPainter::paintSprites(QPainter& painter, const MistFrame& frame, const QSizeF& size, bool prepared) {
    const Target target = targetOf(painter, size);
    if (!prepared || m_prepared != target) buildLayer(frame, target);
    // A prepared layer serves one paint; the next builds again unless prepareFrame() has run in
    // between.
    m_prepared.reset();
    drawLayer(painter, target);
}

// Places the sprites, then clears and draws the layer, in two bands when it is large. Returns
// whether anything was drawn; on false drawLayer() paints nothing. The tile flags outlast an early
// return, so what an older frame left is still cleared by the next build that gets that far.
bool MistPainter::buildLayer(const MistFrame& frame, const Target& target) {
    // Into one layer in device pixels, then drawn once.
    m_layerDrawn = false;
    const QTransform& device = target.device;
    if (!device.isAffine() || device.isRotating()) return false;
    const double sx = device.m11(), sy = device.m22();
    // Cut to the device's pixels, so nothing outside them is stored or blended.
    const QRect area = device.mapRect(QRectF(QPointF(), target.size)).toAlignedRect().intersected(target.pixels);
    m_layerArea = area;
    if (area.isEmpty()) return false;
    bool cleared = false;
    if (m_layer.width() < area.width() || m_layer.height() < area.height()) {
        // Takes the image prepare() began on a worker, waiting for it if need be. One that is too
        // small is dropped and a new one is made here.
        QImage made = m_layerMade.isValid() ? m_layerMade.result() : QImage();
        m_layerMade = {};
        if (made.width() >= area.width() && made.height() >= area.height()) {
            m_layer = std::move(made);
        } else {
            // Grows each side on its own and never shrinks: a layer of 800 × 600 asked for 600 ×
            // 900 becomes 800 × 900.
            m_layer = QImage(std::max(m_layer.width(), area.width()), std::max(m_layer.height(), area.height()),
                             QImage::Format_ARGB32_Premultiplied);
            m_layer.fill(Qt::transparent);
        }
        m_tileColumns = (m_layer.width() + kTile - 1) / kTile;
        m_tiles.assign(size_t(m_tileColumns) * size_t((m_layer.height() + kTile - 1) / kTile), 0);
        // A new layer is transparent already, so buildRows() can skip its clearing pass.
        cleared = true;
    }
    // Each sprite's mask and place, found first: the bands below share them.
    m_placed.clear();
    for (const MistSprite& sprite : frame.sprites) {
        // Below 1/512 the alpha would round to 0 of 256.
        if (sprite.alpha < 1.0f / 512 || sprite.diameter <= 0) continue;
        // Sizes in half pixels and positions in half-pixel phases: a mask
        // of the profile for each, made once.
        const double diameter = sprite.diameter * std::max(sx, sy);
        // A diameter of 7.3 pixels becomes 15 half steps, or 7.5 pixels. The limits allow half a
        // pixel up to 200, which bounds the number and size of the masks.
        const int halfSteps = std::clamp(int(std::lround(diameter * 2)), 1, 400);
        const QPointF at = device.map(QPointF(sprite.x, sprite.y)) - area.topLeft();
        const double left = at.x() - halfSteps / 4.0, top = at.y() - halfSteps / 4.0;
        int x0 = int(std::floor(left)), y0 = int(std::floor(top));
        int phaseX = int(std::lround((left - x0) * 2)), phaseY = int(std::lround((top - y0) * 2));
        // A phase that rounds up to a whole pixel moves the sprite instead. A left edge at 16.8
        // gives x0 = 16 and phase 2, which becomes x0 = 17 and phase 0; 16.55 stays at 16 with
        // phase 1.
        if (phaseX == 2) ++x0, phaseX = 0;
        if (phaseY == 2) ++y0, phaseY = 0;
        const quint32 alpha = quint32(std::clamp(int(std::lround(sprite.alpha * 256)), 0, 256));
        // Faint sprites (most glows) change only their middle: the rim's
        // pixels would blend to what they were, so they are not visited.
        const int least = leastVisibleCoverage(alpha);
        if (least > 255) continue;
        const Mask& mask = maskFor(sprite.bloom, halfSteps, phaseX, phaseY);
        m_placed.push_back({&mask, x0, y0, m_tints[size_t(cellOf(sprite))], alpha, least});
    }
    // Every tile row of the layer is cleared where the last frame drew;
    // the area's rows are drawn.
    const int layerTileRows = int(m_tiles.size()) / m_tileColumns;
    const int areaTileRows = (area.height() + kTile - 1) / kTile;
    // Fetched once, before the bands start: bits() may detach the image, and that must not happen
    // while two threads write to it.
    auto* bits = reinterpret_cast<quint32*>(m_layer.bits());
    // A large layer is drawn in two bands of rows at once, the lower on a
    // worker: each band clears, draws and marks only its own rows and
    // tiles, in the same order, so the pixels are those of one pass.
    const bool split = m_splitsLayer && qsizetype{area.width()} * area.height() >= qsizetype{512} * 512 &&
                       m_placed.size() >= 256 && areaTileRows >= 2;
    if (!split) return m_layerDrawn = buildRows(frame, target, area, bits, 0, layerTileRows, cleared);
    // Split where about half the sprites' pixels lie above: the mark sits
    // high on the stage.
    std::vector<qsizetype> pixels(size_t(areaTileRows), 0);
    qsizetype total = 0;
    for (const Placed& p : m_placed) {
        // Each sprite counts wholly towards the tile row of its middle; those outside the area
        // count towards the first or last row.
        const int row = std::clamp((p.y0 + p.mask->height / 2) / kTile, 0, areaTileRows - 1);
        const qsizetype n = qsizetype{p.mask->width} * p.mask->height;
        pixels[size_t(row)] += n;
        total += n;
    }
    // Rows holding 10, 50, 30 and 10 pixels split at 2, leaving 60 above and 40 below. The bounds
    // give each band at least one of the area's rows.
    int middle = 1;
    for (qsizetype above = pixels[0]; middle < areaTileRows - 1 && 2 * above < total; ++middle)
        above += pixels[size_t(middle)];
    bool lowerDrawn = false;
    // The task refers to this function's locals, so it must finish before the function returns,
    // and lowerDrawn may be read only after the wait.
    QFuture<void> lower =
        QtConcurrent::run([&] { lowerDrawn = buildRows(frame, target, area, bits, middle, layerTileRows, cleared); });
    const bool upperDrawn = buildRows(frame, target, area, bits, 0, middle, cleared);
    lower.waitForFinished();  // run here when no worker has begun it
    return m_layerDrawn = upperDrawn || lowerDrawn;
}

// Clears and draws one band of tile rows, strands first and then the sprites in frame order, and
// returns whether it marked a tile. It may run beside a call for the other band, so it must write
// no pixel, tile flag or other member outside its own rows.
bool MistPainter::buildRows(const MistFrame& frame, const Target& target, const QRect& area, quint32* bits,
                            int firstTileRow, int endTileRow, bool cleared) {
    const QTransform& device = target.device;
    const qsizetype stride = m_layer.bytesPerLine() / 4;
    if (!cleared) {
        // Only the tiles the last frame drew into hold anything.
        const int layerWidth = m_layer.width(), layerHeight = m_layer.height();
        // Runs over the layer's full width, and the lower band down to its last row, since an
        // earlier and larger area may have left pixels beyond the present one.
        for (size_t i = size_t(firstTileRow) * size_t(m_tileColumns); i < size_t(endTileRow) * size_t(m_tileColumns);
             ++i) {
            if (!m_tiles[i]) continue;
            m_tiles[i] = 0;
            // With 5 columns, tile 13 is column 3 of row 2.
            const int tx = int(i) % m_tileColumns * kTile, ty = int(i) / m_tileColumns * kTile;
            const int w = std::min(kTile, layerWidth - tx);
            for (int y = ty; y < std::min(ty + kTile, layerHeight); ++y) std::fill_n(bits + y * stride + tx, w, 0u);
        }
    }
    const int width = area.width(), height = area.height();
    // The rows of the area this band draws.
    const int rowBegin = firstTileRow * kTile, rowEnd = std::min(height, endTileRow * kTile);
    // A band wholly below the area has only clearing to do.
    if (rowBegin >= rowEnd) return false;
    quint32* const layer = bits;
    bool drawn = false;
    // Flags the tiles a drawn box touches. A box may be too large but not too small: pixels in an
    // unflagged tile would neither reach the painter nor be cleared for the next frame.
    auto markTiles = [&](int x0, int y0, int x1, int y1) {  // a box of pixels, inclusive
        x0 = std::max(0, x0), y0 = std::max(rowBegin, y0), x1 = std::min(width - 1, x1), y1 = std::min(rowEnd - 1, y1);
        if (x0 > x1 || y0 > y1) return;
        for (int ty = y0 / kTile; ty <= y1 / kTile; ++ty)
            for (int tx = x0 / kTile; tx <= x1 / kTile; ++tx)
                m_tiles[size_t(ty) * size_t(m_tileColumns) + size_t(tx)] = 1;
        drawn = true;
    };
    if (strandsInLayer(device)) {
        // Under the sprites, as they were drawn before them. The halo,
        // drawn between them before, is of the same ink, and layers of one
        // colour blend to the same whichever lies above.
        const double pen = kStrandPen * penScale(device);
        const quint32 ink = m_tints[size_t(kInkCell)];
        for (int j = 0; j < MistFrame::kBuckets; ++j) {
            // The pen's width becomes opacity: a bucket alpha of 0.5 with a pen of 0.8 pixels
            // draws at 0.4.
            const double alpha = frame.bucketAlpha[j] * pen;
            if (frame.strandBuckets[j].empty() || alpha <= 0) continue;
            for (const QLineF& line : frame.strandBuckets[j]) {
                const QPointF a = device.map(line.p1()) - area.topLeft(), b = device.map(line.p2()) - area.topLeft();
                // Two spare pixels cover the lengthened ends and the second pixel across the line.
                const int top = int(std::floor(std::min(a.y(), b.y()))) - 2;
                const int bottom = int(std::ceil(std::max(a.y(), b.y()))) + 2;
                if (bottom < rowBegin || top >= rowEnd) continue;
                drawSegment(layer, stride, QSize(width, height), a, b, ink, alpha, rowBegin, rowEnd);
                markTiles(int(std::floor(std::min(a.x(), b.x()))) - 2, top, int(std::ceil(std::max(a.x(), b.x()))) + 2,
                          bottom);
            }
        }
    }
    for (const Placed& p : m_placed) {
        const Mask& mask = *p.mask;
        const int x0 = p.x0, y0 = p.y0;
        // The visible part of the mask, in its own coordinates. At x0 = -3 its first three columns
        // are skipped; at x0 = 95 in an area 100 wide, only its first five are used.
        const int cx0 = std::max(0, -x0), cy0 = std::max(rowBegin - y0, std::max(0, -y0));
        const int cx1 = std::min(mask.width, width - x0), cy1 = std::min(mask.height, std::min(height, rowEnd) - y0);
        if (cx0 >= cx1 || cy0 >= cy1) continue;
        const int least = p.least;
        // Starts as an inside-out box, which stays so when no row is blended and is then not
        // marked.
        int firstX = cx1, endX = cx0, firstY = cy1, endY = cy0;
        for (int y = cy0; y < cy1; ++y) {
            if (mask.rowMost[size_t(y)] < least) continue;
            const quint8* row = mask.alpha.data() + qsizetype{y} * mask.width;
            // Narrows the row from both ends to the pixels that can change something.
            int a = cx0, b = cx1;
            while (a < b && row[a] < least) ++a;
            while (b > a && row[b - 1] < least) --b;
            if (a == b) continue;
            blendRow(layer + (y0 + y) * stride + x0 + a, row + a, b - a, p.color, p.alpha);
            firstX = std::min(firstX, a), endX = std::max(endX, b);
            firstY = std::min(firstY, y), endY = y + 1;
        }
        if (firstX >= endX) continue;
        // The ends are exclusive, while markTiles() takes inclusive corners.
        markTiles(x0 + firstX, y0 + firstY, x0 + endX - 1, y0 + endY - 1);
    }
    return drawn;
}

void MistPainter::drawLayer(QPainter& painter, const Target& target) {
    if (!m_layerDrawn) return;
    const QRect& area = m_layerArea;
    const int width = area.width(), height = area.height();
    const double dpr = target.pixelRatio;
    painter.save();
    // The layer is in device pixels already; the painter's transform would apply a second time.
    painter.resetTransform();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_layer.setDevicePixelRatio(dpr);
    // Each row of tiles as runs of the tiles drawn into (gaps of one tile
    // bridged): the motes leave much of the stage empty, and a blend of
    // the whole box around them read every empty pixel.
    const int tileRows = int(m_tiles.size()) / m_tileColumns;
    for (int ty = 0; ty < tileRows; ++ty) {
        const quint8* row = m_tiles.data() + qsizetype{ty} * m_tileColumns;
        for (int tx = 0; tx < m_tileColumns;) {
            if (!row[tx]) {
                ++tx;
                continue;
            }
            // A run ends at two empty tiles in a row or at the edge. Flags 1 0 1 0 0 1 give one
            // run over tiles 0 to 2 and another over tile 5.
            int end = tx + 1;
            while (end < m_tileColumns && (row[end] || (end + 1 < m_tileColumns && row[end + 1]))) ++end;
            // The layer and its last tiles can reach past the area, so the run is cut to it.
            const QRect run =
                QRect(tx * kTile, ty * kTile, (end - tx) * kTile, kTile).intersected(QRect(0, 0, width, height));
            // The source is in layer pixels but the position in logical units: at a ratio of 2, a
            // run starting at pixel 300 is drawn at 150.
            if (!run.isEmpty()) painter.drawImage(QPointF(area.topLeft() + run.topLeft()) / dpr, m_layer, QRectF(run));
            tx = end;
        }
    }
    painter.restore();
}

namespace {

struct Stop {
    double at, alpha;
};

// Fills `image` with `ink` at the alpha of a radial gradient through
// `stops`, centred, its radii the image's half sides (an ellipse when they
// differ). Drawn by our own code, by the squared distance from a table:
// these images are large and a gradient fill would stall a frame. The
// gradient is symmetric about both middle lines, so one quarter is worked
// out and mirrored.
void fillRadial(QImage& image, QSizeF radii, std::initializer_list<Stop> stops, const QColor& ink) {
    constexpr int kEntries = 4096;
    std::array<quint32, kEntries + 1> table{};
    const QRgb rgb = ink.rgb();
    for (int i = 0; i <= kEntries; ++i) {
        // Entry i stands for the squared distance i / 4096, which saves a square root per pixel: a
        // squared distance of 0.25 reads entry 1024, worked out at t = 0.5.
        const double t = std::sqrt(double(i) / kEntries);
        double alpha = 0;
        // The stops must rise from 0 to 1. Between them alpha is linear: in the halo, t = 0.425
        // lies halfway from 0.32 to 0.53 and gives 0.675.
        for (auto it = stops.begin(); it + 1 != stops.end(); ++it) {
            if (t <= (it + 1)->at) {
                const double f = (t - it->at) / ((it + 1)->at - it->at);
                alpha = it->alpha + ((it + 1)->alpha - it->alpha) * std::clamp(f, 0.0, 1.0);
                break;
            }
        }
        table[size_t(i)] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), int(std::lround(alpha * 255))));
    }
    table[kEntries] = 0;
    const int width = image.width(), height = image.height();
    const double cx = width / 2.0, cy = height / 2.0;
    const double kx = 1 / std::max(radii.width(), 1e-9), ky = 1 / std::max(radii.height(), 1e-9);
    // Rounding up takes in the middle row and column of an odd size: of 5 rows, 0 to 2 are worked
    // out and 1 and 0 are copied to 3 and 4.
    for (int y = 0; y < (height + 1) / 2; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        const double ny = (y + 0.5 - cy) * ky;
        for (int x = 0; x < (width + 1) / 2; ++x) {
            const double nx = (x + 0.5 - cx) * kx;
            const double d2 = nx * nx + ny * ny;
            line[x] = line[width - 1 - x] = d2 >= 1 ? 0u : table[size_t(d2 * kEntries)];
        }
        if (height - 1 - y != y) std::copy_n(line, width, reinterpret_cast<quint32*>(image.scanLine(height - 1 - y)));
    }
}

QImage radialImage(QSize pixels, QSizeF radii, std::initializer_list<Stop> stops, const QColor& ink) {
    // The new image holds undefined pixels, but fillRadial() and its mirroring write each one.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    fillRadial(image, radii, stops, ink);
    return image;
}

QImage fogImage(const MistFogBank& bank, const QColor& ink) {
    // At least one pixel each way, so a bank of no size still gives a valid image.
    const QSize pixels(std::max(1, int(std::ceil(2 * bank.halfWidth))),
                       std::max(1, int(std::ceil(2 * bank.halfHeight))));
    return radialImage(pixels, QSizeF(bank.halfWidth, bank.halfHeight), {{0, 1}, {0.5, 0.5}, {1, 0}}, ink);
}

}  // namespace

// Makes the four fog images again when the ink or the size of one bank has changed; a moved or
// fading bank keeps its image.
void MistPainter::ensureFog(const MistFrame& frame, const QColor& ink) {
    bool same = ink == m_fogInk;
    for (int i = 0; i < 4 && same; ++i)
        same = m_fogSizes[i] == QSizeF(2 * frame.fog[i].halfWidth, 2 * frame.fog[i].halfHeight);
    if (same) return;
    m_fogInk = ink;
    for (int i = 0; i < 4; ++i) {
        const MistFogBank& bank = frame.fog[i];
        m_fogSizes[i] = QSizeF(2 * bank.halfWidth, 2 * bank.halfHeight);
        // An image from prepare() is used only if made for this size and ink, waiting for it when
        // unfinished.
        if (m_fogMade[i].isValid() && m_fogMadeSizes[i] == m_fogSizes[i] && m_fogMadeInk == ink)
            m_fog[i] = m_fogMade[i].result();
        else
            m_fog[i] = fogImage(bank, ink);
        // Dropped whether used or not, so the future does not hold on to its image.
        m_fogMade[i] = {};
    }
}

// Starts making the fog images and, if the present layer is too small, a larger one on worker
// threads. The tasks hold copies of what they need and touch no member; ensureFog() and
// buildLayer() collect the results.
void MistPainter::prepare(const MistFrame& frame, const QColor& ink, QSize layer) {
    m_fogMadeInk = ink;
    for (int i = 0; i < 4; ++i) {
        const MistFogBank bank = frame.fog[i];
        m_fogMadeSizes[i] = QSizeF(2 * bank.halfWidth, 2 * bank.halfHeight);
        m_fogMade[i] = QtConcurrent::run([bank, ink] { return fogImage(bank, ink); });
    }
    if (layer.isEmpty() || (m_layer.width() >= layer.width() && m_layer.height() >= layer.height())) return;
    m_layerMade = QtConcurrent::run([layer] {
        QImage image(layer, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    });
}

// Spread only sizes the buffer and is no part of the check. It must not be 0, as the radius is
// divided by it.
void MistPainter::ensureHalo(double radius, double spread, const QColor& ink) {
    if (radius == m_haloRadius && ink == m_haloInk && !m_halo.isNull()) return;
    m_haloRadius = radius;
    m_haloInk = ink;
    const int side = std::max(1, int(std::ceil(2 * radius)));
    // The radius at a spread of 1, enlarged by the full gain, so one buffer can serve the halo as
    // it grows.
    const int widest = std::max(side, int(std::ceil(2 * radius / spread * (1 + MistFrame::kSpreadGain))));
    // Left untouched: a halo at each size is packed at the buffer's start,
    // so only what the largest halo so far covered is resident.
    if (m_haloBuffer.width() < side) m_haloBuffer = QImage(widest, widest, QImage::Format_ARGB32_Premultiplied);
    // This image borrows the buffer's memory without owning it, so the buffer must outlive it, and
    // a replaced buffer needs a new wrapper, as made here.
    m_halo = QImage(m_haloBuffer.bits(), side, side, qsizetype{side} * 4, QImage::Format_ARGB32_Premultiplied);
    // At a peak of 1; painted at the frame's peak as opacity.
    fillRadial(m_halo, QSizeF(radius, radius), {{0, 0}, {0.32, 0.35}, {0.53, 1}, {0.72, 0.3}, {1, 0}}, ink);
}

void MistPainter::prepareFrame(const MistFrame& frame, const Look& look, const Target& target) {
    // Reset before the early return, so an invisible frame or empty target leaves no older layer
    // marked as prepared.
    m_prepared.reset();
    if (!frame.visible || target.size.isEmpty()) return;
    if (frame.halo) ensureHalo(frame.halo->radius, frame.spread, look.ink);
    ensureTints(look);
    buildLayer(frame, target);
    // Recorded even when nothing was drawn, since an empty layer is also a finished answer.
    m_prepared = target;
}

void MistPainter::paint(QPainter& painter, const MistFrame& frame, const Look& look, const QSizeF& size, Parts parts,
                        bool prepared) {
    if (!frame.visible || size.isEmpty()) return;
    painter.save();
    // Kept so that the fog's and halo's own alphas multiply the caller's opacity instead of
    // replacing it.
    const double opacity = painter.opacity();

    if (parts != Parts::allButFog) {
        ensureFog(frame, look.ink);
        for (int i = 0; i < 4; ++i) {
            const MistFogBank& bank = frame.fog[i];
            if (bank.alpha <= 0) continue;
            painter.setOpacity(opacity * bank.alpha);
            painter.drawImage(
                QPointF(std::round(bank.centre.x() - bank.halfWidth), std::round(bank.centre.y() - bank.halfHeight)),
                m_fog[i]);
        }
        painter.setOpacity(opacity);
    }
    if (parts == Parts::fog) {
        painter.restore();
        return;
    }

    // The same test as in buildRows(), so the strands are drawn either here or in the layer. If
    // the two differed they would appear twice or not at all.
    if (!strandsInLayer(painter.deviceTransform())) {
        painter.setRenderHint(QPainter::Antialiasing);
        for (int j = 0; j < MistFrame::kBuckets; ++j) {
            const auto& segments = frame.strandBuckets[j];
            if (segments.empty()) continue;
            painter.setPen(QPen(withAlphaF(look.ink, frame.bucketAlpha[j]), kStrandPen, Qt::SolidLine, Qt::RoundCap));
            painter.drawLines(segments.data(), int(segments.size()));
        }
    }

    if (frame.halo) {
        // Made at its size, which changes only while the mark spreads, and
        // drawn unscaled: a plain blend, far cheaper than a scaled one.
        ensureHalo(frame.halo->radius, frame.spread, look.ink);
        // The stored halo peaks at full alpha, so a change of peak needs no new image.
        painter.setOpacity(opacity * frame.halo->peak);
        const QPointF corner(m_halo.width() / 2.0, m_halo.height() / 2.0);
        painter.drawImage((frame.halo->centre - corner).toPoint(), m_halo);
        painter.setOpacity(opacity);
    }

    ensureTints(look);
    paintSprites(painter, frame, size, prepared);
    painter.restore();
}

}  // namespace kelto
