/*
 * Fades and moves a page without losing the ground behind its opaque parts. applyLook keeps a
 * motion effect on the widget only while the look differs from rest. While it is there, draw first
 * paints the backdrop under the visible opaque descendants, because Qt leaves the ground out
 * beneath those even when an effect above makes them translucent, and then lets the base class
 * draw the look.
 */
#include "app/ui/views/kelto_page_motion_effect.h"

#include "app/ui/views/kelto_theme.h"

#include <QPainter>
#include <QWidget>

namespace kelto {

namespace {

// Qt's own rule (QWidgetPrivate::updateIsOpaque).
bool countsAsOpaque(const QWidget* widget) {
    // A widget with its own effect may be translucent, so opaqueDescendants looks at its children
    // instead.
    if (widget->graphicsEffect()) return false;
    if (widget->testAttribute(Qt::WA_OpaquePaintEvent) || widget->testAttribute(Qt::WA_PaintOnScreen)) return true;
    if (widget->autoFillBackground()) {
        const QBrush& brush = widget->palette().brush(widget->backgroundRole());
        if (brush.style() != Qt::NoBrush && brush.isOpaque()) return true;
    }
    return false;
}

// What lies directly behind `widget`: its parent's ground when the parent
// fills it itself, else the theme's page ground (a palette not themed yet
// would flash light under a dark theme).
QBrush backdropOf(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    if (parent && parent->autoFillBackground()) {
        const QBrush& brush = parent->palette().brush(parent->backgroundRole());
        if (brush.style() != Qt::NoBrush && brush.isOpaque()) return brush;
    }
    return KeltoTheme::scaffoldBackground();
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
    // Look's fields come in the order opacity, scale, origin, offset, not in that of the
    // parameters.
    KeltoMotionEffect::on(widget)->setLook({opacity, scale, origin, offset});
}

QRegion KeltoPageMotionEffect::opaqueDescendants(const QWidget* widget) {
    // As QWidgetPrivate::getOpaqueChildren, which looks through effects.
    QRegion region;
    for (const QObject* object : widget->children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (!child || child->isWindow() || !child->isVisible()) continue;
        // An opaque child covers its whole rect, so its own children need no visit. Positions add
        // up on the way out: a label at (5, 5) in a panel at (10, 20) ends at (15, 25).
        QRegion r = countsAsOpaque(child) ? QRegion(child->rect()) : opaqueDescendants(child);
        // An empty mask means that none is set, and must not clear the region.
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
            const QBrush backdrop = backdropOf(m_widget);
            for (const QRect& rect : hole) painter->fillRect(rect, backdrop);
        }
    }
    KeltoMotionEffect::draw(painter);
}

}  // namespace kelto
