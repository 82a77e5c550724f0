#include "app/conversation/watermark_lattice.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

#include "app/ui/build_info.h"
#include "engine/text.h"

namespace kelto {

namespace {

quint32 lowbias32(quint32 x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

}  // namespace

quint32 watermarkCrc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

QByteArray watermarkPayload(const QString& label) {
    const QString trimmed = text::trimmed(label);
    if (trimmed.isEmpty()) return QByteArray();
    const QByteArray version = QByteArray(kKeltoVersion).left(24);
    const QByteArray channel = releaseChannelName(kKeltoReleaseChannel).toUtf8().left(8);
    // Cut at a byte: a character split at 48 keeps its leading bytes.
    const QByteArray labelBytes = trimmed.toUtf8().left(48);
    QByteArray out("VRNWM1");
    out.append(char(1));
    out.append(char(version.size()));
    out.append(char(channel.size()));
    out.append(char((labelBytes.size() >> 8) & 0xFF));
    out.append(char(labelBytes.size() & 0xFF));
    out.append(version);
    out.append(channel);
    out.append(labelBytes);
    const quint32 crc = watermarkCrc32(out);
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((crc >> shift) & 0xFF));
    return out;
}

std::vector<bool> watermarkBits(const QByteArray& payload) {
    std::vector<bool> bits;
    bits.reserve(size_t(payload.size()) * 8);
    for (const char byte : payload) {
        for (int bit = 7; bit >= 0; --bit) bits.push_back((quint8(byte) >> bit) & 1u);
    }
    return bits;
}

quint32 watermarkCellHash(int row, int column) {
    const quint32 rowSeed = quint32(row) * kWatermarkRowMultiplier ^ kWatermarkSeed;
    const quint32 input = quint32(column) * kWatermarkColumnMultiplier ^ rowSeed;
    return lowbias32(input) & 0x7FFFFFFFu;
}

int watermarkGridSize(double width, double height) {
    return int(std::ceil(std::sqrt(width * width + height * height) / kWatermarkCell)) + 4;
}

WatermarkLattice buildWatermarkLattice(const std::vector<bool>& bits, double width, double height) {
    WatermarkLattice out;
    if (bits.empty() || !(width > 0) || !(height > 0)) return out;
    const int n = watermarkGridSize(width, height);
    out.n = n;
    out.strokes.reserve(qsizetype(n) * n);
    const double half = n / 2.0;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const quint32 h = watermarkCellHash(r, c);
            const bool bit = bits[size_t((qint64(r) * n + c) % qint64(bits.size()))];
            const double x = (c - half) * kWatermarkCell + (double(h & 15u) - 7.5) * 0.32;
            const double y = (r - half) * kWatermarkCell + (double((h >> 4) & 15u) - 7.5) * 0.32;
            const double length = double((h >> 8) & 3u) * 0.45 + 6.2;
            const double d = bit ? length / 3 : -length / 3;
            out.strokes.append(QLineF(x - length / 2, y - d, x + length / 2, y + d));
            if ((r + c) % 7 == 0) out.dots.append(QPointF(x - 10, y - 9));
        }
    }
    return out;
}

namespace {

// A premultiplied colour with its coverage applied per pixel.
struct Ink {
    double a, r, g, b;  // premultiplied, 0..255

    explicit Ink(const QColor& color) {
        const double alpha = color.alphaF();
        a = alpha * 255;
        r = color.redF() * alpha * 255;
        g = color.greenF() * alpha * 255;
        b = color.blueF() * alpha * 255;
    }
};

// The share of a pixel at distance `d` from the centre line of a line
// `2 × half` wide: how much of the pixel's span [d − ½, d + ½] the line covers.
double coverage(double d, double half) { return std::min(d + 0.5, half) - std::max(d - 0.5, -half); }

void blend(QRgb* pixel, const Ink& ink, double cover) {
    const QRgb dst = *pixel;
    const double keep = 1 - ink.a * cover / 255;
    // NOLINTBEGIN(bugprone-incorrect-roundings): never negative here, and lround per channel would slow the blend
    const int a = int(ink.a * cover + qAlpha(dst) * keep + 0.5);
    const int r = int(ink.r * cover + qRed(dst) * keep + 0.5);
    const int g = int(ink.g * cover + qGreen(dst) * keep + 0.5);
    const int b = int(ink.b * cover + qBlue(dst) * keep + 0.5);
    // NOLINTEND(bugprone-incorrect-roundings)
    *pixel = qRgba(std::min(r, 255), std::min(g, 255), std::min(b, 255), std::min(a, 255));
}

// A round-capped segment (or, with a == b, a disc) `2 × half` wide in device
// pixels, antialiased by its exact coverage across the line. The strokes are
// a few pixels long and far apart, so walking their bounding boxes costs
// little; Qt's stroker took twice the frame budget for the same lattice.
void paintCapsule(QImage& image, QPointF a, QPointF b, double half, const Ink& ink) {
    const double reach = half + 0.5;
    const int x0 = std::max(0, int(std::floor(std::min(a.x(), b.x()) - reach)));
    const int x1 = std::min(image.width() - 1, int(std::ceil(std::max(a.x(), b.x()) + reach)));
    const int y0 = std::max(0, int(std::floor(std::min(a.y(), b.y()) - reach)));
    const int y1 = std::min(image.height() - 1, int(std::ceil(std::max(a.y(), b.y()) + reach)));
    if (x0 > x1 || y0 > y1) return;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double lengthSquared = dx * dx + dy * dy;
    for (int y = y0; y <= y1; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double py = y + 0.5;
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5;
            double t = lengthSquared > 0 ? ((px - a.x()) * dx + (py - a.y()) * dy) / lengthSquared : 0;
            t = std::clamp(t, 0.0, 1.0);
            const double ex = px - (a.x() + t * dx);
            const double ey = py - (a.y() + t * dy);
            const double cover = coverage(std::sqrt(ex * ex + ey * ey), half);
            if (cover > 0) blend(row + x, ink, std::min(cover, 1.0));
        }
    }
}

}  // namespace

QImage renderWatermarkLattice(const QString& label, QSize size, const QColor& stroke, const QColor& dot,
                              double pixelRatio) {
    if (size.isEmpty() || !(pixelRatio > 0)) return QImage();
    const auto bits = watermarkBits(watermarkPayload(label));
    if (bits.empty()) return QImage();
    const auto lattice = buildWatermarkLattice(bits, size.width(), size.height());
    QImage image(QSize(int(std::ceil(size.width() * pixelRatio)), int(std::ceil(size.height() * pixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    // The painter's transform: pixel ratio, then the centre, then −30°.
    QTransform toDevice;
    toDevice.scale(pixelRatio, pixelRatio);
    toDevice.translate(size.width() / 2.0, size.height() / 2.0);
    toDevice.rotate(kWatermarkAngleDegrees);
    // Clipped to the surface, which the image's pixels are. A stroke is
    // shorter than the margin, so one with both ends outside it misses.
    const double margin = 8 * pixelRatio + 2;
    const QRectF bounds(-margin, -margin, image.width() + 2 * margin, image.height() + 2 * margin);
    const Ink strokeInk(stroke);
    const double strokeHalf = 0.72 / 2 * pixelRatio;
    for (const QLineF& line : lattice.strokes) {
        const QPointF a = toDevice.map(line.p1());
        const QPointF b = toDevice.map(line.p2());
        if (!bounds.contains(a) && !bounds.contains(b)) continue;
        paintCapsule(image, a, b, strokeHalf, strokeInk);
    }
    const Ink dotInk(dot);
    const double dotRadius = 0.86 * pixelRatio;
    for (const QPointF& centre : lattice.dots) {
        const QPointF at = toDevice.map(centre);
        if (!bounds.contains(at)) continue;
        paintCapsule(image, at, at, dotRadius, dotInk);
    }
    return image;
}

const QImage& WatermarkLatticeCache::image(const QString& label, QSize size, const QColor& stroke, const QColor& dot,
                                           double pixelRatio) {
    if (!m_valid || label != m_label || size != m_size || stroke != m_stroke || dot != m_dot ||
        pixelRatio != m_pixelRatio) {
        m_label = label;
        m_size = size;
        m_stroke = stroke;
        m_dot = dot;
        m_pixelRatio = pixelRatio;
        m_image = renderWatermarkLattice(label, size, stroke, dot, pixelRatio);
        m_valid = true;
        ++m_builds;
    }
    return m_image;
}

}  // namespace kelto
