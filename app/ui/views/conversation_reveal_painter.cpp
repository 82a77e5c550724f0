/*
 * Paints one frame of the reveal: a scrim veil with a soft-edged opening, then a faint, blurred
 * ghost of the sample along the opening's edge. drawAhead() may make the ghost on the frame pool
 * beforehand, in the same buffers paint() would use, so takeAhead() has to wait for that job
 * before anyone else touches them. paint() uses a ghost made ahead only if its inputs and size
 * match exactly, and otherwise makes its own. Both veil and ghost have two methods: gradient quads
 * along the edge, or a blurred mask while the opening is too small for them.
 */
#include "app/ui/views/conversation_reveal_painter.h"

#include "app/ui/conversation_reveal.h"
#include "app/ui/views/kelto_blur.h"
#include "engine/worker.h"

#include <QLinearGradient>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace kelto {

namespace {

// Rays 2 degrees apart; the last repeats the first, so walking the points closes the outline.
constexpr int kPoints = 181;
// Edges of the opening joined into one quad of the soft band.
constexpr int kEdgesPerQuad = 2;
// How far out (along the rays) the band reaches, in blurs: three along the
// edge's normal even where the edge leans against the ray.
constexpr double kReachInSigmas = 3.5;
constexpr double kGhostHalfWidth = 9;
constexpr double kGhostSigma = 4;

double normalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// The arrays go together by index. The directions are computed from the angle, not from the
// points, so point i has to lie on ray i for offsetOpening() to move it straight outwards.
struct Opening {
    std::array<QPointF, kPoints> points;
    std::array<QPointF, kPoints> directions;
    std::array<double, kPoints> radii;
    QPointF centre;
    // Compared with a band's reach: below it the band's inner edge would collapse into the centre,
    // so a blurred mask is used instead.
    double smallestRadius = 0;
};

Opening openingAt(const QSizeF& size, double t) {
    Opening o;
    o.points = conversationRevealPoints(size, t);
    o.centre = QPointF(size.width() / 2, size.height() / 2);
    o.smallestRadius = 1e300;
    for (int i = 0; i < kPoints; ++i) {
        const double theta = 2 * M_PI * i / 180 - M_PI / 4;
        o.directions[i] = QPointF(std::cos(theta), std::sin(theta));
        const QPointF d = o.points[i] - o.centre;
        o.radii[i] = std::hypot(d.x(), d.y());
        o.smallestRadius = std::min(o.smallestRadius, o.radii[i]);
    }
    return o;
}

// The opening moved out (or in) along its rays by `by`.
QPolygonF offsetOpening(const Opening& o, double by) {
    QPolygonF polygon;
    polygon.reserve(kPoints);
    // A radius moved in past zero stops at the centre: 5 moved by -8 gives 0, not a point on the
    // far side.
    for (int i = 0; i < kPoints; ++i) polygon << o.centre + o.directions[i] * std::max(0.0, o.radii[i] + by);
    return polygon;
}

QRect boundsWithin(const QPolygonF& polygon, const QSizeF& size) {
    // Rounded outwards to whole pixels, then cut to the area; it is empty when the two do not
    // meet.
    return polygon.boundingRect().toAlignedRect().intersected(QRect(QPoint(0, 0), size.toSize()));
}

// Fills the band between the opening moved in and out by `reach` with a
// gradient across each edge: `alphaAt(x)` at signed distance x (outward)
// from the edge, in `color`. Aliased, so neighbouring quads and the solid
// veil beyond them tile without seams.
void paintBand(QPainter& painter, const Opening& o, double reach, const QColor& color,
               const std::function<double(double)>& alphaAt) {
    constexpr int kStops = 15;
    QGradientStops stops;
    for (int k = 0; k < kStops; ++k) {
        // s from 0 to 1 stands for distances from -reach to reach, so the middle stop, k = 7, lies
        // on the edge itself.
        const double s = double(k) / (kStops - 1);
        QColor c = color;
        c.setAlphaF(float(std::clamp(alphaAt((2 * s - 1) * reach), 0.0, 1.0)));
        stops << QGradientStop(s, c);
    }
    const QPolygonF inner = offsetOpening(o, -reach), outer = offsetOpening(o, reach);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i + kEdgesPerQuad < kPoints; i += kEdgesPerQuad) {
        const int j = i + kEdgesPerQuad;
        const QPointF edge = o.points[j] - o.points[i];
        const double length = std::hypot(edge.x(), edge.y());
        // Two equal points have no normal, and dividing by their distance would fail, so the ray
        // stands in for it.
        QPointF normal = length > 0 ? QPointF(edge.y(), -edge.x()) / length : o.directions[i];
        const QPointF middle = (o.points[i] + o.points[j]) / 2;
        // The perpendicular may point either way. It is turned outwards so that the gradient runs
        // from the inner edge to the outer one, as `alphaAt` expects.
        if (QPointF::dotProduct(normal, middle - o.centre) < 0) normal = -normal;
        QLinearGradient gradient(middle - normal * reach, middle + normal * reach);
        gradient.setStops(stops);
        painter.setBrush(gradient);
        const QPointF quad[4] = {inner[i], inner[j], outer[j], outer[i]};
        painter.drawPolygon(quad, 4);
    }
    painter.restore();
}

}  // namespace

bool ConversationRevealPainter::shouldRepaint(const Inputs& now, const Inputs& before) {
    // The sample is compared by pointer, so a new capture counts as a change even if its pixels
    // are equal.
    if (now.progress != before.progress || now.shift != before.shift || now.scrim != before.scrim ||
        now.sample != before.sample || now.plain != before.plain)
        return true;
    return now.ink != before.ink;
}

QPainterPath ConversationRevealPainter::openArea(const QSizeF& size, double t, bool plain) {
    QPainterPath area;
    if (size.isEmpty() || t <= 0) return area;
    if (t >= 1) {
        area.addRect(QRectF(QPointF(0, 0), size));
        return area;
    }
    if (plain) return conversationRevealPath(size, t);
    // Covers everything the veil leaves less than solid, soft edge included. The sigma, the reach
    // and the choice between outline and bounds have to stay the same as in paintVeil(), or the
    // two areas no longer meet.
    const Opening o = openingAt(size, t);
    const double reach = kReachInSigmas * veilSigma(t);
    if (o.smallestRadius >= reach) {
        area.addPolygon(offsetOpening(o, reach));
        area.closeSubpath();
    } else {
        area.addRect(boundsWithin(offsetOpening(o, reach), size));
    }
    return area;
}

// The job uses this object and a pointer into m_ahead, so it has to end before the members go.
ConversationRevealPainter::~ConversationRevealPainter() { m_aheadDone.waitForFinished(); }

void ConversationRevealPainter::setDrawsWhole(bool whole) {
    // makeGhost() reads m_whole on the worker, so the job must be over before it changes. A ghost
    // already made ahead is dropped.
    takeAhead();
    m_whole = whole;
}

bool ConversationRevealPainter::showsGhost(const Inputs& inputs) {
    const double t = inputs.progress;
    return t > 0 && t < 1 && !inputs.plain && inputs.sample && std::sin(M_PI * t) > 0;
}

void ConversationRevealPainter::drawAhead(const QSizeF& size) {
    // One job at a time: two would draw into the same m_ghost.
    takeAhead();
    if (!showsGhost(m_inputs) || size.width() <= 0 || size.height() <= 0) return;
    m_ahead = Ahead{m_inputs, size, {}};
    // The job reads the inputs stored with it, not m_inputs, and writes its result through this
    // pointer. m_ahead must therefore stay in place until takeAhead() has waited.
    Ahead* job = &*m_ahead;
    // Off Qt's global pool: the veil and sample blend there meanwhile.
    m_aheadDone = QtConcurrent::run(framePool(), [this, job] { job->ghost = makeGhost(job->inputs, job->size); });
}

std::optional<ConversationRevealPainter::Ahead> ConversationRevealPainter::takeAhead() {
    // Waits before moving, because the job writes into m_ahead. Without a job it returns at once
    // with nothing. The result carries just the ring and the box; the pixels stay in m_ghost.
    // Callers that ignore the result use this to drop a ghost no longer wanted.
    m_aheadDone.waitForFinished();
    m_aheadDone = {};
    std::optional<Ahead> ahead = std::move(m_ahead);
    m_ahead.reset();
    return ahead;
}

void ConversationRevealPainter::paint(QPainter& painter, const QSizeF& size) {
    const double t = m_inputs.progress;
    if (t >= 1 || size.width() <= 0 || size.height() <= 0) {
        takeAhead();
        return;
    }
    const QRectF rect(QPointF(0, 0), size);
    if (t <= 0) {
        takeAhead();
        painter.fillRect(rect, m_inputs.scrim);
        return;
    }
    // A job begun ahead may still be running here. That works because the veil uses m_mask, m_veil
    // and m_blurRows, and the ghost has buffers of its own.
    paintVeil(painter, size, t);
    if (showsGhost(m_inputs))
        paintGhost(painter, size, std::sin(M_PI * t));
    else
        takeAhead();
}

void ConversationRevealPainter::paintVeil(QPainter& painter, const QSizeF& size, double t) {
    const QRectF rect(QPointF(0, 0), size);
    painter.save();
    painter.setPen(Qt::NoPen);
    if (m_inputs.plain) {
        // A hard edge: the scrim everywhere outside the opening.
        QPainterPath veil;
        // Odd-even filling leaves the opening out, as it lies inside both shapes.
        veil.setFillRule(Qt::OddEvenFill);
        veil.addRect(rect);
        veil.addPath(conversationRevealPath(size, t));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(veil, m_inputs.scrim);
        painter.restore();
        return;
    }
    const double sigma = veilSigma(t);
    const double reach = kReachInSigmas * sigma;
    const Opening o = openingAt(size, t);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (o.smallestRadius >= reach) {
        // Past the blur's reach the veil is solid; across the edge it has
        // the blurred edge's profile; inside it is clear.
        QPainterPath solid;
        solid.setFillRule(Qt::OddEvenFill);
        solid.addRect(rect);
        solid.addPolygon(offsetOpening(o, reach));
        painter.fillPath(solid, m_inputs.scrim);
        paintBand(painter, o, reach, m_inputs.scrim, [sigma](double x) { return normalCdf(x / sigma); });
        painter.restore();
        return;
    }
    // A small opening: its blurred mask at a resolution where a two-pixel
    // blur does the work, over its own bounds only.
    const QRect bounds = boundsWithin(offsetOpening(o, reach), size);
    QPainterPath solid;
    solid.setFillRule(Qt::OddEvenFill);
    solid.addRect(rect);
    // Cut out of the solid scrim because the image below brings the scrim for this part; filling
    // both would lay it twice.
    solid.addRect(bounds);
    painter.fillPath(solid, m_inputs.scrim);
    if (bounds.isEmpty()) {
        painter.restore();
        return;
    }
    // With a sigma of 10 the factor is 5: bounds of 400 × 300 become 80 × 60, blurred by 2. Below
    // a sigma of 2 the factor stays 1 and the blur is made at full resolution.
    const double factor = std::max(1.0, sigma / 2);
    const QSize reduced(std::max(1, int(std::ceil(bounds.width() / factor))),
                        std::max(1, int(std::ceil(bounds.height() / factor))));
    if (m_mask.size() != reduced) m_mask = QImage(reduced, QImage::Format_Alpha8);
    m_mask.fill(0);
    {
        QPainter mask(&m_mask);
        mask.setRenderHint(QPainter::Antialiasing);
        // Uses the ratio of the real sizes, not 1 / factor, because the reduced size was rounded
        // up. The translation applies to the path first, bringing the bounds' corner to the
        // origin.
        mask.scale(reduced.width() / double(bounds.width()), reduced.height() / double(bounds.height()));
        mask.translate(-bounds.topLeft());
        mask.fillPath(conversationRevealPath(size, t), Qt::white);
    }
    blur::gaussian(m_mask, sigma / factor, m_blurRows);
    if (m_veil.size() != reduced) m_veil = QImage(reduced, QImage::Format_ARGB32_Premultiplied);
    const QRgb scrim = m_inputs.scrim.rgba();
    for (int y = 0; y < reduced.height(); ++y) {
        const uchar* m = m_mask.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(m_veil.scanLine(y));
        for (int x = 0; x < reduced.width(); ++x) {
            // The mask is full inside the opening, where the veil must be clear, so it is
            // inverted. A scrim alpha of 200 under a mask of 102 keeps 153 and gives 200 × 153 /
            // 255 = 120.
            const int keep = 255 - m[x];
            const int a = qAlpha(scrim) * keep / 255;
            out[x] = qPremultiply(qRgba(qRed(scrim), qGreen(scrim), qBlue(scrim), a));
        }
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(bounds), m_veil);
    painter.restore();
}

namespace {

// Exactly equal: Qt's comparisons of points and sizes allow a little.
bool sameGhostInputs(const ConversationRevealPainter::Inputs& a, const ConversationRevealPainter::Inputs& b) {
    // Scrim and ink are left out because makeGhost() reads neither.
    return a.progress == b.progress && a.shift.x() == b.shift.x() && a.shift.y() == b.shift.y() &&
           a.sample == b.sample && a.plain == b.plain;
}

}  // namespace

// Runs on the painting thread or on a worker, so it takes its inputs as arguments and must not
// read m_inputs.
ConversationRevealPainter::Ghost ConversationRevealPainter::makeGhost(const Inputs& inputs, const QSizeF& size) {
    const double t = inputs.progress;
    const double s = std::sin(M_PI * t);
    const double e = conversationEase(t);
    const double k = 1 - e;
    // With e and s both 0 the scale is 0.965, and with e at 1 and s at 0 it is 1; s adds at most
    // 0.6% halfway.
    const double scale = (1 - 0.035 * k) * (1 + 0.006 * s);
    const QRectF rect(QPointF(0, 0), size);
    const QPointF c = rect.center();
    const Opening o = openingAt(size, t);
    // (9 + 12) × 1.2 = 25.2 px: the half width and three sigmas of fading, with a fifth more since
    // it is measured along the rays.
    const double reach = (kGhostHalfWidth + 3 * kGhostSigma) * 1.2;
    const bool band = o.smallestRadius >= reach;
    Ghost out;
    QPainterPath& ring = out.ring;
    if (band) {
        ring.setFillRule(Qt::OddEvenFill);
        ring.addPolygon(offsetOpening(o, reach));
        ring.addPolygon(offsetOpening(o, -reach));
    } else {
        ring.addRect(boundsWithin(offsetOpening(o, reach), size));
    }
    // The ghost is built at half resolution: it is blurred and faint. Only
    // the ring's bounds (and a clear pixel around them) are cleared and
    // drawn: while the opening is small that is a small part of the image.
    const QSize half(std::max(1, int(std::ceil(size.width() / 2))), std::max(1, int(std::ceil(size.height() / 2))));
    // Kept between frames while the size holds. Outside the box it has old or unset pixels, so
    // nothing may be read from there.
    if (m_ghost.size() != half) m_ghost = QImage(half, QImage::Format_ARGB32_Premultiplied);
    const QRect ringBounds = boundsWithin(offsetOpening(o, reach), size);
    // In half-size pixels with a margin: bounds from 100 to 199 give 49 to 101, both included.
    const QRect box = QRect(QPoint(ringBounds.left() / 2 - 1, ringBounds.top() / 2 - 1),
                            QPoint(ringBounds.right() / 2 + 2, ringBounds.bottom() / 2 + 2))
                          .intersected(QRect(QPoint(0, 0), half));
    if (box.isEmpty()) return out;
    out.box = box;
    QPainter ghost(&m_ghost);
    // Source replaces the pixels; drawing transparent over them would leave the last ghost in
    // place.
    ghost.setCompositionMode(QPainter::CompositionMode_Source);
    ghost.fillRect(box, Qt::transparent);
    ghost.setCompositionMode(QPainter::CompositionMode_SourceOver);
    ghost.scale(0.5, 0.5);
    ghost.setClipPath(ring);
    ghost.save();
    // Scales about the centre, then moves by the shift. Saved and restored around it, because the
    // band below follows the opening and not the moved sample.
    ghost.translate(c + inputs.shift);
    ghost.scale(scale, scale);
    ghost.translate(-c);
    // Faint and kept only in a soft band: the blurrier copy alone.
    inputs.sample->draw(ghost, rect, 8 * k + 0.25, 1 - 0.24 * k, true);
    ghost.restore();
    ghost.setClipping(false);
    // Keep it only in a soft band about 18 px wide along the edge.
    ghost.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    if (band) {
        paintBand(ghost, o, reach, Qt::white, [](double x) {
            // The difference of two edges 18 px apart: about 0.98 on the opening's edge, 0.5 at 9
            // px to either side and next to nothing at the reach.
            return normalCdf((kGhostHalfWidth - x) / kGhostSigma) - normalCdf((-kGhostHalfWidth - x) / kGhostSigma);
        });
    } else {
        // Only the box is drawn back, so the mask is made only as far
        // as its blur inside the box reads.
        if (m_ghostMask.size() != half) m_ghostMask = QImage(half, QImage::Format_Alpha8);
        // Sigma halves with the resolution: 4 px in the area are 2 px here.
        const int blurReach = 3 * blur::boxRadiusFor(kGhostSigma / 2);
        // Drawing whole masks the entire image instead of the box; paintGhost() reads just the box
        // either way.
        const QRect maskBox = m_whole ? m_ghostMask.rect() : box;
        const QRect work =
            maskBox.adjusted(-blurReach, -blurReach, blurReach, blurReach).intersected(m_ghostMask.rect());
        for (int y = work.top(); y <= work.bottom(); ++y)
            std::fill_n(m_ghostMask.scanLine(y) + work.left(), work.width(), uchar(0));
        {
            QPainter stroke(&m_ghostMask);
            // Keeps the stroke on the pixels just cleared.
            stroke.setClipRect(work);
            stroke.setRenderHint(QPainter::Antialiasing);
            stroke.scale(0.5, 0.5);
            stroke.strokePath(conversationRevealPath(size, t), QPen(Qt::white, 2 * kGhostHalfWidth));
        }
        blur::gaussianWithin(m_ghostMask, kGhostSigma / 2, maskBox, m_ghostRows);
        // The mask already has the ghost's resolution, so the halving must be off for it to land
        // pixel on pixel.
        ghost.resetTransform();
        ghost.drawImage(maskBox.topLeft(), m_ghostMask, maskBox);
    }
    return out;
}

void ConversationRevealPainter::paintGhost(QPainter& painter, const QSizeF& size, double s) {
    // Taken even if it turns out not to match, since makeGhost() would otherwise draw into m_ghost
    // while the job does.
    std::optional<Ahead> ahead = takeAhead();
    Ghost ghost;
    if (ahead && sameGhostInputs(ahead->inputs, m_inputs) && ahead->size.width() == size.width() &&
        ahead->size.height() == size.height()) {
        ghost = std::move(ahead->ghost);
        ++m_ghostsAhead;
    } else {
        ghost = makeGhost(m_inputs, size);
    }
    const QRect& box = ghost.box;
    if (box.isEmpty()) return;
    painter.save();
    // Intersected, so a clip the caller has set still holds.
    painter.setClipPath(ghost.ring, Qt::IntersectClip);
    // Strongest halfway, at 0.28 of the painter's own opacity, and fading to nothing at both ends:
    // a sixth of the way in it is 0.14.
    painter.setOpacity(painter.opacity() * 0.28 * s);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // One ghost pixel covers two of the area, so a box starting at 49 is drawn from 98.
    painter.drawImage(QRectF(box.x() * 2.0, box.y() * 2.0, box.width() * 2.0, box.height() * 2.0), m_ghost,
                      QRectF(box));
    painter.restore();
}

}  // namespace kelto
