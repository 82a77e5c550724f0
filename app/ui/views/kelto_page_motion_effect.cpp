#include "app/ui/views/kelto_page_motion_effect.h"

#include <QPainter>
#include <QWidget>

namespace kelto {

namespace {

// Qt's own rule (QWidgetPrivate::updateIsOpaque).
bool countsAsOpaque(const QWidget* widget) {
    if (widget->graphicsEffect()) return false;
    if (widget->testAttribute(Qt::WA_OpaquePaintEvent) || widget->testAttribute(Qt::WA_PaintOnScreen)) return true;
    if (widget->autoFillBackground()) {
        const QBrush& brush = widget->palette().brush(widget->backgroundRole());
        if (brush.style() != Qt::NoBrush && brush.isOpaque()) return true;
    }
    return false;
}

}  // namespace

KeltoPageMotionEffect::KeltoPageMotionEffect(QWidget* widget) : KeltoMotionEffect(widget), m_widget(widget) {}

void KeltoPageMotionEffect::applyLook(QWidget* widget, double opacity, QPointF offset, double scale, QPointF origin) {
    const bool identity = opacity >= 1.0 && offset.isNull() && scale == 1.0;
    if (identity) {
        if (qobject_cast<KeltoMotionEffect*>(widget->graphicsEffect())) widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!qobject_cast<KeltoMotionEffect*>(widget->graphicsEffect()))
        widget->setGraphicsEffect(new KeltoPageMotionEffect(widget));
    KeltoMotionEffect* effect = KeltoMotionEffect::on(widget);
    effect->setOrigin(origin);
    effect->setScale(scale);
    effect->setOffset(offset);
    effect->setOpacity(opacity);
}

QRegion KeltoPageMotionEffect::opaqueDescendants(const QWidget* widget) {
    // As QWidgetPrivate::getOpaqueChildren, which looks through effects.
    QRegion region;
    for (const QObject* object : widget->children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (!child || child->isWindow() || !child->isVisible()) continue;
        QRegion r = countsAsOpaque(child) ? QRegion(child->rect()) : opaqueDescendants(child);
        if (!child->mask().isEmpty()) r &= child->mask();
        if (r.isEmpty()) continue;
        r.translate(child->pos());
        region += r;
    }
    return region & widget->rect();
}

void KeltoPageMotionEffect::draw(QPainter* painter) {
    if (!isIdentity() && m_widget) {
        const QRegion hole = opaqueDescendants(m_widget);
        if (!hole.isEmpty()) {
            const QWidget* behind = m_widget->parentWidget() ? m_widget->parentWidget() : m_widget.data();
            const QBrush backdrop = behind->palette().brush(QPalette::Window);
            for (const QRect& rect : hole) painter->fillRect(rect, backdrop);
        }
    }
    KeltoMotionEffect::draw(painter);
}

}  // namespace kelto
