#pragma once

// The blind watermark: a tagged record of the machine account label, the
// version and the channel, closed by a CRC-32, carried by the slopes of a
// lattice of short strokes rotated −30° over the workspace.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>

#include <vector>

class QPainter;

namespace kelto {

// Every reader of the watermark uses these.
inline constexpr quint32 kWatermarkRowMultiplier = 0x9E3779B1u;
inline constexpr quint32 kWatermarkColumnMultiplier = 0x85EBCA6Bu;
inline constexpr quint32 kWatermarkSeed = 0x20260924u;
inline constexpr double kWatermarkCell = 46.0;
inline constexpr double kWatermarkAngleDegrees = -30.0;

// IEEE 802.3, reflected, bitwise.
quint32 watermarkCrc32(const QByteArray& bytes);
// Empty when the trimmed label is empty.
QByteArray watermarkPayload(const QString& label);
// Most significant bit first, bytes in order.
std::vector<bool> watermarkBits(const QByteArray& payload);
// The cell's 31-bit jitter value.
quint32 watermarkCellHash(int row, int column);
int watermarkGridSize(double width, double height);

struct WatermarkLattice {
    int n = 0;
    // In the rotated frame around the surface's centre, row-major.
    QList<QLineF> strokes;
    QList<QPointF> dots;
};

WatermarkLattice buildWatermarkLattice(const std::vector<bool>& bits, double width, double height);

// The whole lattice painted at `size` (logical pixels) into a transparent
// image of that size × `pixelRatio`; a null image when there is nothing to
// paint.
QImage renderWatermarkLattice(const QString& label, QSize size, const QColor& stroke, const QColor& dot,
                              double pixelRatio);

// One image per size, label, colours and pixel ratio, built again only when
// one of them changes.
class WatermarkLatticeCache {
public:
    const QImage& image(const QString& label, QSize size, const QColor& stroke, const QColor& dot, double pixelRatio);
    int builds() const { return m_builds; }

private:
    QString m_label;
    QSize m_size;
    QColor m_stroke, m_dot;
    double m_pixelRatio = 0;
    bool m_valid = false;
    QImage m_image;
    int m_builds = 0;
};

}  // namespace kelto
