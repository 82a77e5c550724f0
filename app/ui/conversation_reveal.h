#pragma once

// The opening through which a prepared conversation is revealed: a
// soft-edged, slightly lopsided circle growing from the centre, and the
// easing the reveal and the loading surface share.

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <array>

namespace kelto {

// Ease-in-out cubic of t clamped to 0..1: 4t³, then 1 − (2 − 2t)³ ÷ 2.
double conversationEase(double t);

// The opening's 181 points at progress t (clamped to 0..1), from the upper
// right clockwise on screen; the last repeats the first.
std::array<QPointF, 181> conversationRevealPoints(const QSizeF& size, double t);

// The opening at progress t: 181 points round the centre, growing to half
// the diagonal + 12 px, lagging toward the lower left while it grows; the
// whole rectangle from t = 1.
QPainterPath conversationRevealPath(const QSizeF& size, double t);

}  // namespace kelto
