#pragma once

// The product's mark as one stroked path: a ring of 315° open at the upper
// right and a 45° tail rising from its top over the gap, defined in an
// 800 × 800 box and scaled to the box it is drawn in.

#include <QPainterPath>
#include <QRectF>

namespace kelto::brandmark {

// The design box's side, and the stroked mark's height inside it.
inline constexpr double kDesignSide = 800;
inline constexpr double kTightSide = 442;
inline constexpr double kStrokeWidth = 56;

struct Drawing {
    QPainterPath centreLine;  // stroke it with round caps and joins
    double strokeWidth = 0;
};

// The mark for a box of `size` at its top-left (0, 0): the design box scaled
// by the shorter side ÷ 800 (÷ 442 when `tight`, so the stroked mark fills
// the box vertically) and centred.
Drawing drawingFor(const QSizeF& size, bool tight);

}  // namespace kelto::brandmark
