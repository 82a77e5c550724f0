/*
 * Opens and closes a side panel by animating its own fixed width while the child keeps its full
 * width and slides. Animation ticks, status changes, resizes and setters all lead to relayout,
 * which works out the box, the child's place and whether it takes the pointer from the current
 * state. Once fully open, a new width is glided to by a separate timer. The scope around the child
 * then tells its descendants whether the panel is at rest.
 */
#include "app/ui/views/kelto_inspector_reveal.h"

#include "app/ui/desktop_appearance.h"
#include "app/ui/page_look.h"
#include "app/ui/views/kelto_appearance_scope.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace kelto {

using Status = KeltoAnimationController::Status;

// --- settled scope ---

InspectorSettledScope::InspectorSettledScope(QWidget* parent) : QWidget(parent) {}

void InspectorSettledScope::setSettled(bool settled) {
    if (settled == m_settled) return;
    m_settled = settled;
    emit settledChanged(settled);
}

InspectorSettledScope* InspectorSettledScope::nearest(const QWidget* widget) {
    // The search starts at the widget itself, so a scope passed in finds itself.
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<InspectorSettledScope*>(w)) return scope;
    }
    return nullptr;
}

bool InspectorSettledScope::of(const QWidget* widget) {
    const InspectorSettledScope* scope = nearest(widget);
    // Outside a scope nothing is sliding, so the answer is settled.
    return scope ? scope->settled() : true;
}

void InspectorSettledScope::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QObject* object : children()) {
        // Only the first child widget fills the scope; windows are skipped because their geometry
        // is in screen coordinates.
        if (auto* child = qobject_cast<QWidget*>(object); child && !child->isWindow()) {
            child->setGeometry(rect());
            break;
        }
    }
}

// --- reveal ---

KeltoInspectorReveal::KeltoInspectorReveal(bool open, double width, QWidget* child, QWidget* parent)
    : QWidget(parent),
      m_controller(new KeltoAnimationController(inspectorreveal::kDurationMs, open ? 1.0 : 0.0, this)),
      m_scope(new InspectorSettledScope(this)),
      m_child(child),
      m_open(open),
      m_width(width),
      m_reduceMotion(desktopappearance::reduceMotion()) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    if (child) {
        child->setParent(m_scope);
        child->show();
    }
    connect(m_controller, &KeltoAnimationController::valueChanged, this, [this] { relayout(); });
    connect(m_controller, &KeltoAnimationController::statusChanged, this, [this](Status s) { onStatus(s); });
    relayout();
}

void KeltoInspectorReveal::setOpen(bool open) {
    if (open == m_open) return;
    m_open = open;
    m_reduceMotion = desktopappearance::reduceMotion();
    if (open)
        m_controller->forward();
    else
        m_controller->reverse();
    relayout();
}

void KeltoInspectorReveal::setWidth(double width) {
    if (width == m_width) return;
    m_width = width;
    m_reduceMotion = desktopappearance::reduceMotion();
    // A glide needs a width already shown at rest. While the panel is opening or closing, relayout
    // uses the new width directly in its next pass.
    if (m_glidePresent && !m_reduceMotion && m_open && m_controller->isCompleted()) startGlide(width);
    relayout();
}

void KeltoInspectorReveal::refreshReduceMotion() {
    m_reduceMotion = desktopappearance::reduceMotion();
    relayout();
}

// The first direction is kept until the animation reaches an end. If an opening panel is reversed
// halfway, it goes back along the opening curve, so the width does not jump at the turn.
void KeltoInspectorReveal::onStatus(Status status) {
    if (status == Status::dismissed || status == Status::completed)
        m_curveDirection.reset();
    else if (!m_curveDirection)
        m_curveDirection = status;
    relayout();
}

double KeltoInspectorReveal::progress() const {
    const bool reverseCurve = m_curveDirection.value_or(m_controller->status()) == Status::reverse;
    return inspectorreveal::progress(m_controller->value(), reverseCurve);
}

bool KeltoInspectorReveal::takesPointerInput() const {
    return !m_scope->testAttribute(Qt::WA_TransparentForMouseEvents);
}

void KeltoInspectorReveal::startGlide(double to) {
    // Starts from the width shown now, so a change in the middle of a glide carries on from there.
    m_glideFrom = m_glideValue;
    m_glideTo = to;
    Clock& clock = Clock::current();
    m_glideStart = clock.monotonicMicros();
    m_glideTicks = clock.frameTicks(
        [this](qint64 now) {
            const double q = std::min(1.0, (now - m_glideStart) / (inspectorreveal::kDurationMs * 1000.0));
            // From 300 to 400, a curve value of 0.5 gives 350.
            m_glideValue = m_glideFrom + (m_glideTo - m_glideFrom) * inspectorreveal::kCurve.transform(q);
            if (q >= 1) m_glideTicks.cancel();
            relayout();
        },
        this);
}

void KeltoInspectorReveal::relayout() {
    // Setting the fixed width can deliver a resize event that calls back in here; the flag stops
    // that recursion.
    if (m_inRelayout) return;
    m_inRelayout = true;
    const int h = height();
    bool settled = false;
    bool pointer = true;
    bool visible = true;
    if (m_reduceMotion) {
        // A box of exactly `width` holding the child when open, empty when shut.
        m_glidePresent = false;
        // Under reduced motion the controller may still tick, but its value is not read, so the
        // box stays at its end width.
        m_glideTicks.cancel();
        m_boxWidth = m_open ? m_width : 0;
        m_childRect = QRectF(0, 0, m_width, h);
        visible = m_open;
        settled = true;
    } else if (m_open && m_controller->isCompleted()) {
        // The first pass at rest adopts the width as it stands, as an older glide value would show
        // a stale width.
        if (!m_glidePresent) {
            m_glidePresent = true;
            m_glideValue = m_glideTo = m_width;
        }
        m_boxWidth = m_glideValue;
        m_childRect = QRectF(0, 0, m_glideValue, h);
        settled = true;
    } else {
        m_glidePresent = false;
        m_glideTicks.cancel();
        const double t = progress();
        m_boxWidth = m_width * t;
        // Right-aligned in the rounded box, shifted right while opening.
        const double box = std::round(m_boxWidth);
        // At width 300 and t 0.5 the box is 150, so the child starts at -150 plus the shift and
        // its right part shows. The rounded box is used so that the child's edge agrees with the
        // widget's whole-pixel width.
        m_childRect = QRectF(box - m_width + inspectorreveal::shift(t), 0, m_width, h);
        pointer = inspectorreveal::takesPointer(t);
    }
    setFixedWidth(int(std::lround(m_boxWidth)));
    m_scope->setAttribute(Qt::WA_TransparentForMouseEvents, !pointer);
    m_scope->setGeometry(QRect(int(std::lround(m_childRect.x())), 0, int(std::lround(m_childRect.width())), height()));
    m_scope->setVisible(visible);
    // Cleared before the signal, so that a listener calling setOpen or setWidth gets a full pass.
    m_inRelayout = false;
    // Last: dependants may react at once.
    m_scope->setSettled(settled);
}

bool KeltoInspectorReveal::event(QEvent* event) {
    // An appearance change may switch reduced motion in the middle of a slide; the new pass then
    // jumps to the end state. The base class still gets the event.
    if (event->type() == KeltoAppearanceScope::changeEventType()) refreshReduceMotion();
    return QWidget::event(event);
}

void KeltoInspectorReveal::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

QSize KeltoInspectorReveal::sizeHint() const {
    return {int(std::lround(m_boxWidth)), m_child ? m_child->sizeHint().height() : 0};
}

// The minimum width equals the current box, so a layout cannot squeeze the panel below the
// animated width.
QSize KeltoInspectorReveal::minimumSizeHint() const { return {int(std::lround(m_boxWidth)), 0}; }

}  // namespace kelto
