/*
 * Wraps a face widget in a button that takes its size from the face and, when clicked, pushes a
 * page with a floating menu onto the window's route overlay. A layout request from the face starts
 * a glide of m_size, which sizeHint reports, so the surrounding layout can follow it tick by tick.
 * Mouse and keyboard clicks both arrive at showMenu through the clicked signal. The menu's
 * callbacks work from copies, because the button may be gone before a choice is made.
 */
#include "app/ui/views/kelto_menu_button.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_motion.h"
#include "app/ui/views/kelto_route_overlay.h"

#include "app/ui/desktop_appearance.h"
#include "app/ui/menu_placement.h"
#include "app/ui/motion_curves.h"

#include <QMouseEvent>
#include <QStyle>
#include <QtMath>
#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>
#include <QPainterPath>

namespace kelto {
using namespace colormath;

KeltoMenuButton::KeltoMenuButton(QWidget* face, QList<MenuChoice> choices,
                                 std::function<void(const QString&)> onSelected, QWidget* parent)
    : QAbstractButton(parent), m_face(face), m_choices(std::move(choices)), m_onSelected(std::move(onSelected)) {
    face->setParent(this);
    // Without this the face would take the presses and hovers meant for the button.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Both sizes start at the face's hint, so a first layout request that leaves the hint
    // unchanged starts no glide.
    m_size = m_sizeTo = QSizeF(face->sizeHint());
    connect(this, &QAbstractButton::clicked, this, &KeltoMenuButton::showMenu);
}

QSize KeltoMenuButton::sizeHint() const { return QSize(qCeil(m_size.width()), qCeil(m_size.height())); }

// A face whose size hint changes asks its parent, the button, to lay out.
bool KeltoMenuButton::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) faceChanged();
    return QAbstractButton::event(event);
}

void KeltoMenuButton::faceChanged() {
    const QSizeF target(m_face->sizeHint());
    // The comparison is with the glide's target, not the current size: a repeated request for the
    // same size must not restart a running glide.
    if (target == m_sizeTo) return placeFace();
    m_sizeTo = target;
    m_sizeTicks.cancel();
    // A hidden button takes its new size at once, as it does with reduced motion. The old ticks
    // are already cancelled, so placeFace fits the face to the whole button.
    if (desktopappearance::reduceMotion() || !isVisible()) {
        m_size = target;
        updateGeometry();
        return placeFace();
    }
    Clock& clock = Clock::current();
    // Starting from the size reached so far keeps a glide that is redirected half way from
    // jumping.
    m_sizeFrom = m_size;
    m_sizeStart = clock.monotonicMicros();
    m_sizeTicks = clock.frameTicks(
        [this](qint64 now) {
            static constexpr motion::CubicCurve kCurve{0.3, 0.7, 0.2, 1.0};
            // The clock counts microseconds, so 260 ms becomes 260,000: a tick 130,000 after the
            // start gives q = 0.5, which the curve then eases.
            const double q = std::min(1.0, (now - m_sizeStart) / (kFaceResizeMs * 1000.0));
            const double e = kCurve.transform(q);
            m_size = m_sizeFrom + (m_sizeTo - m_sizeFrom) * e;
            if (q >= 1) {
                // The ticks end before placeFace runs, since it asks whether they are active to
                // decide between the gliding placement and filling the button.
                m_size = m_sizeTo;
                m_sizeTicks.cancel();
            }
            updateGeometry();
            placeFace();
        },
        this);
}

// The face keeps its own size, placed by `alignment` and clipped by the
// button while the button's size glides.
void KeltoMenuButton::placeFace() {
    if (!m_sizeTicks.isActive()) return m_face->setGeometry(rect());
    m_face->setGeometry(QStyle::alignedRect(layoutDirection(), alignment, m_sizeTo.toSize(), rect()));
}

void KeltoMenuButton::resizeEvent(QResizeEvent*) { placeFace(); }

void KeltoMenuButton::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void KeltoMenuButton::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

void KeltoMenuButton::paintEvent(QPaintEvent*) {
    if (!m_hover && !m_keyboardFocus) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    KeltoBoxPainter::paint(p, {QRectF(rect()), radius, hoverColor.value_or(withAlpha(KeltoColors::inkFaint(), 0.1))});
}

void KeltoMenuButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_lastPress = event->globalPosition().toPoint();
    QAbstractButton::mousePressEvent(event);
}

void KeltoMenuButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return and Enter click at once on the press; Space is left to the base class, which
            // clicks on release.
            event->accept();
            click();
            return;
        default: QAbstractButton::keyPressEvent(event);  // Space
    }
}

void KeltoMenuButton::focusInEvent(QFocusEvent* event) {
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void KeltoMenuButton::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

KeltoRouteOverlay* KeltoMenuButton::overlay() const { return KeltoRouteOverlay::of(this); }

void KeltoMenuButton::showMenu() {
    KeltoRouteOverlay* ov = overlay();
    if (!ov) return;
    const QRectF anchor(ov->mapFrom(window(), mapTo(window(), QPoint(0, 0))), size());
    // Up or down is decided once, from the anchor and the overlay's height at opening; the page's
    // placement callback reuses this layout afterwards.
    const AnchoredMenuLayout layout{anchor, AnchoredMenuLayout::prefersUp(anchor, ov->height())};
    const QPointF origin = m_lastPress ? QPointF(ov->mapFromGlobal(*m_lastPress)) : anchor.center();

    auto* page = new KeltoOverlayPage;
    page->setGeometry(ov->rect());
    // The callback may run after the button is destroyed, so it holds a guarded pointer and copies
    // of the flag and the handler instead of reading members.
    QPointer<KeltoMenuButton> self(this);
    const bool early = reportEarly;
    auto onSelected = m_onSelected;
    auto* menu = new KeltoFloatingMenu(
        std::max(menuWidth, minWidth.value_or(0)), minWidth.value_or(160), selectedValue, m_choices,
        [self, early, onSelected, page](const QString& value) {
            // With reportEarly the menu was given the handler directly, so it is not called again
            // here. Otherwise a choice is dropped when the button has gone or is no longer
            // visible.
            closePopover(page);
            if (!early && self && self->isVisible() && onSelected) onSelected(value);
        },
        early ? onSelected : nullptr, page);
    // Placed again whenever the window's size changes; the anchor keeps the
    // place the button had when the menu opened, clamped into the window.
    page->setPlacement([menu, layout](const QSize& overlay) {
        // The hint is cut to the room available on each axis: a hint of 260 × 500 within 300 × 400
        // gives 260 × 400.
        const QSizeF max = layout.maxSize(overlay);
        const QSize hint = menu->sizeHint();
        const QSizeF size(std::min<double>(hint.width(), max.width()), std::min<double>(hint.height(), max.height()));
        menu->setGeometry(QRectF(layout.position(overlay, size), size).toRect());
    });
    m_menu = menu;
    auto* route = KeltoMotion::popoverRoute(page, origin, QStringLiteral("Close menu"), menu);
    m_route = route;
    ov->push(route);
    menu->setFocus(Qt::PopupFocusReason);
}

}  // namespace kelto
