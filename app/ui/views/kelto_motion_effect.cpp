/*
 * Draws a widget through a pixmap with one combined opacity, scale and offset. The one-value
 * setters copy the current look, change a field and go through setLook, which switches the effect
 * on only while the look differs from rest. Drawing and bounds share transformFor, so the area Qt
 * repaints covers what draw puts there.
 */
#include "app/ui/views/kelto_motion_effect.h"

#include <QPainter>
#include <QWidget>

namespace kelto {

// An effect at rest is switched off: the widget then paints directly, and
// effects on widgets inside it (Qt cannot paint nested effects) keep working.
KeltoMotionEffect::KeltoMotionEffect(QObject* parent) : QGraphicsEffect(parent) { setEnabled(false); }

KeltoMotionEffect* KeltoMotionEffect::on(QWidget* widget) {
    // Any other kind of effect on the widget is replaced below, and setGraphicsEffect deletes it.
    if (auto* existing = qobject_cast<KeltoMotionEffect*>(widget->graphicsEffect())) return existing;
    auto* effect = new KeltoMotionEffect(widget);
    widget->setGraphicsEffect(effect);
    return effect;
}

void KeltoMotionEffect::setLook(Look look) {
    look.opacity = qBound(0.0, look.opacity, 1.0);
    if (look == m_look) return;
    // Opacity alone leaves the bounds as they are, so a pure fade skips updateBoundingRect.
    const bool geometry = look.scale != m_look.scale || look.origin != m_look.origin || look.offset != m_look.offset;
    m_look = look;
    if (geometry) updateBoundingRect();
    setEnabled(!isIdentity());
    update();
    emit changed();
}

void KeltoMotionEffect::setOpacity(double opacity) {
    Look look = m_look;
    look.opacity = opacity;
    setLook(look);
}

void KeltoMotionEffect::setScale(double scale) {
    Look look = m_look;
    look.scale = scale;
    setLook(look);
}

void KeltoMotionEffect::setOrigin(QPointF origin) {
    Look look = m_look;
    look.origin = origin;
    setLook(look);
}

void KeltoMotionEffect::setOffset(QPointF offset) {
    Look look = m_look;
    look.offset = offset;
    setLook(look);
}

bool KeltoMotionEffect::isIdentity() const {
    // The origin does not count: at scale 1 a pivot moves nothing.
    return m_look.opacity >= 1.0 && m_look.scale == 1.0 && m_look.offset.isNull();
}

// QTransform applies the last call first: pivot to zero, scale, back, then the offset, which is
// thus not scaled. With origin (50, 20), scale 0.9 and offset (0, 10), the corner (0, 0) lands on
// (5, 12).
QTransform KeltoMotionEffect::transformFor(const QRectF& source) const {
    const QPointF pivot = source.topLeft() + m_look.origin;
    QTransform t;
    t.translate(m_look.offset.x(), m_look.offset.y());
    t.translate(pivot.x(), pivot.y());
    t.scale(m_look.scale, m_look.scale);
    t.translate(-pivot.x(), -pivot.y());
    return t;
}

QRectF KeltoMotionEffect::boundingRectFor(const QRectF& rect) const {
    return rect.united(transformFor(rect).mapRect(rect));
}

void KeltoMotionEffect::draw(QPainter* painter) {
    if (isIdentity()) {
        drawSource(painter);
        return;
    }
    if (m_look.opacity <= 0.0) return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    painter->save();
    painter->setOpacity(painter->opacity() * m_look.opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setTransform(transformFor(sourceBoundingRect(Qt::LogicalCoordinates)), true);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

}  // namespace kelto
