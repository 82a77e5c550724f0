/*
 * Builds the menu's surface, places it against an anchor and hands arrow keys to its rows.
 * openUnder puts a panel on a page, pushes the page as a route, and leaves a placement callback
 * that sizes and moves the panel for the page size it is given. Inside the panel the column of
 * rows sits in a scroll area, that in a MenuSurface which paints fill, border and shadow, and that
 * in the entrance which animates it. The panel's own geometry includes the shadow margins, so
 * positions of the visible box go through setSurfaceGeometry and surfaceGeometry.
 */
#include "app/ui/views/kelto_menu_panel.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/menu_placement.h"
#include "app/ui/views/kelto_drop_shadow.h"
#include "app/ui/views/kelto_menu_item_button.h"
#include "app/ui/views/kelto_motion.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_route_overlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelto {
using namespace colormath;

namespace {

// Fill, border and shadow of the menu; lays its one child out inside the
// shadow margins and the padding.
class MenuSurface : public QWidget {
public:
    explicit MenuSurface(QWidget* child) {
        setAttribute(Qt::WA_TranslucentBackground);
        const QMargins m = KeltoMenuPanel::shadowMargins();
        auto* layout = new QVBoxLayout(this);
        const int pad = KeltoMenuPanel::kPadding;
        // The child starts inside both the shadow margin and the padding: 28 + 4 = 32 px at the
        // sides, 20 + 4 = 24 above, 36 + 4 = 40 below.
        layout->setContentsMargins(m.left() + pad, m.top() + pad, m.right() + pad, m.bottom() + pad);
        layout->setSpacing(0);
        layout->addWidget(child);
    }

    QRectF visibleRect() const { return QRectF(rect().marginsRemoved(KeltoMenuPanel::shadowMargins())); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_shadow = QImage();
    }

    void mousePressEvent(QMouseEvent* event) override {
        // The shadow's margin is not part of the menu: a press there is outside.
        if (visibleRect().contains(event->position()))
            event->accept();
        else
            event->ignore();
    }

    void paintEvent(QPaintEvent*) override {
        const bool dark = isDark(KeltoColors::paper());
        const QRectF box = visibleRect();
        if (box.isEmpty()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The blur is computed once per widget size and reused while the entrance repaints. The
        // image is opaque black under the mask, so a change between light and dark needs no new
        // one.
        if (m_shadow.size() != size()) m_shadow = shadowMask();
        p.setOpacity(dark ? 0.28 : 0.12);
        p.drawImage(0, 0, m_shadow);
        p.setOpacity(1);
        KeltoBoxPainter::paint(p, {box, KeltoMenuPanel::kRadius, KeltoColors::paperSoft()});
        // Pulled in by half a pixel, so that a 1 px line centred on the outline stays inside the
        // filled box; the radius shrinks by the same half to follow the corner.
        KeltoBoxPainter::paint(p, {box.adjusted(0.5, 0.5, -0.5, -0.5), KeltoMenuPanel::kRadius - 0.5, Qt::transparent,
                                   withAlpha(KeltoColors::inkFaint(), dark ? 0.18 : 0.14), 1});
    }

private:
    // The surface's blurred outline, offset, in black; drawn at the shadow's
    // alpha. The surface itself covers its middle.
    QImage shadowMask() const {
        const QRectF box = visibleRect();
        const double sigma = KeltoDropShadow::sigmaFor(KeltoMenuPanel::kShadowBlur);
        const QImage alpha = KeltoDropShadow::mask(box.size().toSize(), KeltoMenuPanel::kRadius, sigma);
        // The mask is larger than the box by the blur on each side: a mask 50 px wider gives a
        // reach of 25.
        const double reach = (alpha.width() - box.width()) / 2;
        QImage shadow(size(), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::black);
        QPainter p(&shadow);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QImage outside(size(), QImage::Format_Alpha8);
        // A new QImage holds undefined pixels; the area the mask does not cover must be 0 for
        // DestinationIn to clear the black there.
        outside.fill(0);
        {
            // The inner scope ends this painter before `outside` is read as a source.
            QPainter q(&outside);
            q.drawImage(box.topLeft() + QPointF(-reach, KeltoMenuPanel::kShadowOffsetY - reach), alpha);
        }
        p.drawImage(0, 0, outside);
        return shadow;
    }

    QImage m_shadow;
};

}  // namespace

namespace {
// Goes through the window because the anchor need not be a descendant of the overlay; both must be
// in the same window for mapFrom to hold.
QRectF rectIn(const QWidget* overlay, const QWidget* widget) {
    return QRectF(overlay->mapFrom(widget->window(), widget->mapTo(widget->window(), QPoint(0, 0))), widget->size());
}
}  // namespace

KeltoOverlayRoute* KeltoMenuPanel::openUnder(QWidget* anchor, KeltoRouteOverlay* overlay,
                                             const QList<QWidget*>& children, const Sizing& sizing) {
    auto* page = new KeltoOverlayPage;
    page->setGeometry(overlay->rect());
    const KeltoMenuSizing first = sizing(QSizeF(overlay->size()));
    auto* panel = new KeltoMenuPanel(children, first.style, page);
    QPointer<QWidget> liveAnchor(anchor);
    QPointer<KeltoRouteOverlay> liveOverlay(overlay);
    // The callback outlives this call, and the anchor may be destroyed before it runs again.
    // `last` then keeps the rectangle from the latest run that still had the anchor, starting with
    // the one measured here.
    page->setPlacement(
        [panel, liveAnchor, liveOverlay, sizing, last = rectIn(overlay, anchor)](const QSize& pageSize) mutable {
            const QSizeF screen(pageSize);
            if (liveAnchor && liveOverlay) last = rectIn(liveOverlay, liveAnchor);
            const KeltoMenuSizing now = sizing(screen);
            // Must come before surfaceSizeHint, which clamps to the panel's current style.
            panel->setStyle(now.style);
            const QSize hint = panel->surfaceSizeHint();
            // A fixed width replaces the hint's width and is not cut to the style's maximum; the
            // height is limited in both cases.
            const QSizeF menuSize =
                now.width ? QSizeF(*now.width, std::min<double>(hint.height(), now.style.maximumSize.height()))
                          : QSizeF(hint);
            const double x = popoverLeftFor(last.left(), last.width(), menuSize.width(), screen.width());
            const double y = AnchoredMenuLayout{last, false}.position(screen, menuSize).y();
            panel->setSurfaceGeometry(QRectF(QPointF(x, y), menuSize).toRect());
        });

    auto* route = new KeltoOverlayRoute(page);
    route->forwardMs = 0;
    route->reverseMs = 0;
    // An effect on the page around the panel's own entrance would nest two
    // widget effects, which Qt does not paint.
    route->transition = [](QWidget*, KeltoMotionEffect* effect, double, bool) { effect->setEnabled(false); };
    overlay->push(route);
    return route;
}

// Null for a null route, a route without a widget, or a page that holds no panel.
KeltoMenuPanel* KeltoMenuPanel::of(KeltoOverlayRoute* route) {
    return route && route->widget() ? route->widget()->findChild<KeltoMenuPanel*>() : nullptr;
}

QMargins KeltoMenuPanel::shadowMargins() {
    // The blur reaches about its radius and a little more; the offset moves
    // it down.
    const int reach = int(kShadowBlur) + 6;
    // With a blur of 22 the reach is 28, which gives 28 at the sides, 20 above and 36 below.
    return {reach, reach - int(kShadowOffsetY), reach, reach + int(kShadowOffsetY)};
}

KeltoMenuPanel::KeltoMenuPanel(const QList<QWidget*>& children, KeltoMenuStyle style, QWidget* parent)
    : QWidget(parent), m_style(style) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Takes focus when the menu opens, so no row looks focused before the
    // keyboard is used.
    setFocusPolicy(Qt::StrongFocus);

    m_column = new QWidget;
    auto* layout = new QVBoxLayout(m_column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* child : children) layout->addWidget(child);
    // Takes up spare height, so rows stay at the top when the viewport is taller than they are.
    layout->addStretch(1);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_scroll->setWidget(m_column);
    m_scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns this property on, so it has to be cleared after that call or
    // the column would hide the surface's fill.
    m_column->setAutoFillBackground(false);

    m_surface = new MenuSurface(m_scroll);
    m_entrance = new KeltoPopoverEntrance(m_surface, Qt::AlignTop | Qt::AlignLeft, this);
    resize(sizeHint());
}

// For a 200 x 500 column and a maximum height of 300, the padded size is 208 x 508; the height is
// over the limit, so the scroll bar's width is added to 208 and the height becomes 300.
QSize KeltoMenuPanel::surfaceSizeHint() const {
    const QSize inner = m_column->sizeHint();
    const double maxW = m_style.maximumSize.width(), maxH = m_style.maximumSize.height();
    double h = inner.height() + 2 * kPadding;
    double w = inner.width() + 2 * kPadding;
    // Tests the height before it is cut; otherwise the bar would never be counted and would take
    // its room from the rows.
    if (h > maxH) w += m_scroll->verticalScrollBar()->sizeHint().width();
    w = std::min(w, maxW);
    h = std::min(h, maxH);
    return {std::max(0, int(std::ceil(w))), std::max(0, int(std::ceil(h)))};
}

QSize KeltoMenuPanel::sizeHint() const { return surfaceSizeHint().grownBy(shadowMargins()); }

void KeltoMenuPanel::setSurfaceGeometry(const QRect& rect) { setGeometry(rect.marginsAdded(shadowMargins())); }

QRect KeltoMenuPanel::surfaceGeometry() const { return geometry().marginsRemoved(shadowMargins()); }

void KeltoMenuPanel::resizeEvent(QResizeEvent*) {
    // The entrance keeps its child at its first size; the panel sizes both.
    m_entrance->setGeometry(rect());
    m_surface->setGeometry(m_entrance->rect());
}

void KeltoMenuPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Down && event->key() != Qt::Key_Up) {
        event->ignore();
        return;
    }
    // Accepted even when there is no row to focus, so the arrow key does not travel on to a
    // parent.
    event->accept();
    QList<KeltoMenuItemButton*> rows;
    for (auto* row : m_column->findChildren<KeltoMenuItemButton*>(Qt::FindDirectChildrenOnly))
        if (row->isEnabled() && !row->isHidden()) rows.append(row);
    if (rows.isEmpty()) return;
    // findChildren follows the order of the child list, which raising or lowering a row changes,
    // so the rows are sorted by where they are on screen.
    std::stable_sort(rows.begin(), rows.end(),
                     [](KeltoMenuItemButton* a, KeltoMenuItemButton* b) { return a->y() < b->y(); });
    (event->key() == Qt::Key_Down ? rows.first() : rows.last())->setFocus(Qt::TabFocusReason);
}

// A press in the shadow margin, ignored by the surface, passes through here to the page behind.
void KeltoMenuPanel::mousePressEvent(QMouseEvent* event) { event->ignore(); }

}  // namespace kelto
