#include "app/ui/views/kelto_motion_effect.h"

#include <QPainter>
#include <QWidget>

namespace kelto {

// An effect at rest is switched off: the widget then paints directly, and
// effects on widgets inside it (Qt cannot paint nested effects) keep working.
KeltoMotionEffect::KeltoMotionEffect(QObject* parent) : QGraphicsEffect(parent) { setEnabled(false); }

KeltoMotionEffect* KeltoMotionEffect::on(QWidget* widget) {
    if (auto* existing = qobject_cast<KeltoMotionEffect*>(widget->graphicsEffect())) return existing;
    auto* effect = new KeltoMotionEffect(widget);
    widget->setGraphicsEffect(effect);
    return effect;
}

void KeltoMotionEffect::setOpacity(double opacity) {
    opacity = qBound(0.0, opacity, 1.0);
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    setEnabled(!isIdentity());
    update();
    emit changed();
}

void KeltoMotionEffect::setScale(double scale) {
    if (scale == m_scale) return;
    m_scale = scale;
    updateBoundingRect();
    setEnabled(!isIdentity());
    update();
    emit changed();
}

void KeltoMotionEffect::setOrigin(QPointF origin) {
    if (origin == m_origin) return;
    m_origin = origin;
    updateBoundingRect();
    setEnabled(!isIdentity());
    update();
    emit changed();
}

void KeltoMotionEffect::setOffset(QPointF offset) {
    if (offset == m_offset) return;
    m_offset = offset;
    updateBoundingRect();
    setEnabled(!isIdentity());
    update();
    emit changed();
}

bool KeltoMotionEffect::isIdentity() const { return m_opacity >= 1.0 && m_scale == 1.0 && m_offset.isNull(); }

QTransform KeltoMotionEffect::transformFor(const QRectF& source) const {
    const QPointF pivot = source.topLeft() + m_origin;
    QTransform t;
    t.translate(m_offset.x(), m_offset.y());
    t.translate(pivot.x(), pivot.y());
    t.scale(m_scale, m_scale);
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
    if (m_opacity <= 0.0) return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setTransform(transformFor(sourceBoundingRect(Qt::LogicalCoordinates)), true);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

}  // namespace kelto
