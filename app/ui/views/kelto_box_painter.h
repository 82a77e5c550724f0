#pragma once

// Rounded boxes (fills, borders, pills, circles) drawn through cached images.
// Qt's raster engine hands the antialiased spans of all but the smallest
// shapes to worker threads, which on a busy or virtual machine costs far more
// than the shape itself; blitting a cached image of the box never does.

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

namespace kelto {

struct KeltoBox {
    QRectF rect;  // the rounded rectangle itself, in painter coordinates
    double radius = 0;
    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    double borderWidth = 0;  // stroked along `rect`, half inside
};

class KeltoBoxPainter {
public:
    // Draws `box`; looks the same as filling and stroking its path directly.
    static void paint(QPainter& painter, const KeltoBox& box);
    // A box whose border sits half a pixel inside `area` (crisp 1 px lines).
    static KeltoBox inside(const QRectF& area, double radius, const QColor& fill,
                           const QColor& border = Qt::transparent, double borderWidth = 1);

    // The image `paint` keeps for `box` drawn at `shift` into `size`, or with
    // `whole` the same box filled and stroked directly.
    static QImage imageForTesting(const KeltoBox& box, QPointF shift, QSize size, bool whole);
};

}  // namespace kelto
