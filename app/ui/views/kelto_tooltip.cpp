/*
 * Shows a message bubble near a widget after the pointer has rested on it. An event filter on the
 * target starts a delay, show() places the bubble on a page and pushes it as a route onto the
 * target's overlay, and hide() dismisses that route. m_route is the record of whether a bubble is
 * up. A tooltip given Manual settings ignores the pointer and is opened through showNow(). Each
 * tooltip is a child of its target and is found again through a dynamic property.
 */
#include "app/ui/views/kelto_tooltip.h"

#include "app/ui/kelto_colors.h"
#include "app/ui/color_math.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_route_overlay.h"

#include <QEvent>
#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <QPainterPath>
#include <QVariant>
#include <QWidget>

namespace kelto {

namespace {
constexpr char kProperty[] = "keltoTooltip";
constexpr int kPadX = 8, kPadY = 4, kMinHeight = 24, kEdge = 10, kVerticalOffset = 24;

QFont tooltipFont() { return KeltoFonts::text(12, 500); }

class TooltipBubble : public QWidget {
public:
    // The size is fixed here from the message on one line, so a new message needs a new bubble.
    explicit TooltipBubble(const QString& text, QWidget* parent = nullptr) : QWidget(parent), m_text(text) {
        // The bubble takes no mouse events, so it doesn't draw the pointer away from the target
        // when it overlaps it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QFontMetrics fm(tooltipFont());
        resize(fm.horizontalAdvance(m_text) + 2 * kPadX, std::max(kMinHeight, fm.height() + 2 * kPadY));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = colormath::isDark(KeltoColors::paper());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        KeltoBoxPainter::paint(p, {QRectF(rect()), 6, colormath::withAlpha(KeltoColors::ink(), dark ? 0.94 : 0.88)});
        p.setFont(tooltipFont());
        p.setPen(KeltoColors::paper());
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};
}  // namespace

KeltoTooltip::KeltoTooltip(QWidget* target, const QString& message)
    : QObject(target), m_target(target), m_message(message) {
    // Makes Qt send the HoverEnter and HoverLeave events that eventFilter handles.
    target->setAttribute(Qt::WA_Hover);
    target->installEventFilter(this);
}

// Takes down an open bubble along with its tooltip. hide() doesn't touch the target, which may
// already be in its own destructor at this point.
KeltoTooltip::~KeltoTooltip() { hide(); }

// Keeps one tooltip per target: a second call changes the message of the first and returns it,
// with any Manual settings still in place. A null target gives null.
KeltoTooltip* KeltoTooltip::attach(QWidget* target, const QString& message) {
    if (!target) return nullptr;
    if (auto* existing = target->property(kProperty).value<KeltoTooltip*>()) {
        existing->setMessage(message);
        return existing;
    }
    auto* tip = new KeltoTooltip(target, message);
    target->setProperty(kProperty, QVariant::fromValue(tip));
    return tip;
}

KeltoTooltip* KeltoTooltip::attachManual(QWidget* target, const QString& message, Manual manual) {
    KeltoTooltip* tip = attach(target, message);
    if (tip) tip->m_manual = std::move(manual);
    return tip;
}

QString KeltoTooltip::messageOf(const QWidget* target) {
    if (!target) return {};
    const auto* tip = target->property(kProperty).value<KeltoTooltip*>();
    return tip ? tip->message() : QString();
}

bool KeltoTooltip::isShowing() const { return m_route != nullptr; }

QWidget* KeltoTooltip::bubble() const { return m_route ? m_bubble.data() : nullptr; }

// Skips the delay. Hiding first matters because show() doesn't check for an open bubble itself.
void KeltoTooltip::showNow() {
    hide();
    show();
}

void KeltoTooltip::setMessage(const QString& message) {
    if (m_message == message) return;
    m_message = message;
    // An open bubble is rebuilt, as its text and size are fixed. If the new message is empty,
    // show() returns early and the tooltip stays hidden.
    if (isShowing()) {
        hide();
        show();
    }
}

bool KeltoTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_target) return QObject::eventFilter(watched, event);
    const bool manual = m_manual.has_value();
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            // Enter and HoverEnter can both arrive for one entry, and the check for a running wait
            // keeps the second from starting another.
            if (!manual && !isShowing() && !m_wait.isActive() && !m_message.isEmpty())
                m_wait = Clock::current().singleShot(
                    m_waitMs, [this] { show(); }, this);
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
        case QEvent::MouseButtonPress:
            // Leaving or pressing doesn't close a manual tooltip, but hiding the target or
            // deactivating its window still does.
            if (manual) break;
            [[fallthrough]];
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            m_wait.cancel();
            hide();
            break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

void KeltoTooltip::show() {
    // Stops a pending delay, so that it can't open a second bubble after showNow().
    m_wait.cancel();
    KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(m_target);
    if (!overlay || m_message.isEmpty() || !m_target->isVisible()) return;
    auto* page = new KeltoOverlayPage;
    // The page covers the whole overlay, so the bubble's position on the page is also its position
    // in the overlay.
    page->setGeometry(overlay->rect());
    const int margin = m_manual ? m_manual->margin : kEdge;
    const int offset = m_manual ? m_manual->verticalOffset : kVerticalOffset;
    const bool preferBelow = !m_manual || m_manual->preferBelow;
    QWidget* bubble = nullptr;
    if (m_manual && m_manual->bubble) {
        bubble = m_manual->bubble(m_message, std::max(1, overlay->width() - 2 * margin));
        bubble->setParent(page);
        bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
        bubble = new TooltipBubble(m_message, page);
    }
    m_bubble = bubble;
    // Mapped through the window, since the target and the overlay needn't be parent and child.
    const QRect anchor(m_target->mapTo(m_target->window(), QPoint(0, 0)), m_target->size());
    const QRect inOverlay(overlay->mapFrom(m_target->window(), anchor.topLeft()), anchor.size());
    const QSize size = bubble->size();
    const double W = overlay->width(), H = overlay->height();
    // On the preferred side of the target's centre by the offset, on the
    // other one when it does not fit there.
    const double centre = QRectF(inOverlay).center().y();
    const double below = centre + offset, above = centre - offset - size.height();
    // For example, with H 600, margin 10, offset 24, a centre at 560 and a 24 px bubble, below is
    // 584. As 584 + 24 exceeds 590, the bubble goes above, at 512.
    double y = preferBelow ? (below + size.height() > H - margin ? above : below) : (above < margin ? below : above);
    double x = QRectF(inOverlay).center().x() - size.width() / 2.0;
    // std::clamp needs its upper bound not to be under the lower one. The inner max ensures that
    // when the bubble is wider than the overlay, which then starts at the margin.
    x = std::clamp(x, double(margin), std::max(double(margin), W - margin - size.width()));
    y = std::clamp(y, double(margin), std::max(double(margin), H - margin - size.height()));
    bubble->move(int(std::round(x)), int(std::round(y)));
    auto* route = new KeltoOverlayRoute(page);
    route->passThrough = true;
    route->forwardMs = 150;
    route->reverseMs = 75;
    m_route = route;
    overlay->push(route);
}

void KeltoTooltip::hide() {
    if (!m_route) return;
    KeltoOverlayRoute* route = m_route;
    // Cleared before dismissing, so a nested call to hide() returns at once and isShowing() is
    // already false.
    m_route = nullptr;
    if (auto* overlay = qobject_cast<KeltoRouteOverlay*>(route->parent())) overlay->dismiss(route);
}

}  // namespace kelto
