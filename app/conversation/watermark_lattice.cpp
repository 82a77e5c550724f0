#include "app/conversation/watermark_lattice.h"

#include <QPainter>
#include <QPainterPath>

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
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRectF(0, 0, size.width(), size.height()));
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.rotate(kWatermarkAngleDegrees);
    QPen pen(stroke, 0.72);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLines(lattice.strokes.constData(), int(lattice.strokes.size()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    // One path: a fill per dot would cost a span pass each.
    QPainterPath dots;
    for (const QPointF& centre : lattice.dots) dots.addEllipse(centre, 0.86, 0.86);
    painter.drawPath(dots);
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
