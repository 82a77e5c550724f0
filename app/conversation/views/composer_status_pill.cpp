/*
 * Paints a rounded amber pill behind one child widget and sizes itself from that child. The active
 * flag drives an animation value between 0 and 1; its changes trigger repaints, and fill() turns
 * the value into the amber's opacity. The child's size hint plus the padding gives the pill's own
 * hint, while a resize or a layout request places the child again.
 */
#include "app/conversation/views/composer_status_pill.h"

#include <QEvent>
#include <QPainter>

#include "app/ui/color_math.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/ui/views/kelto_box_painter.h"

namespace kelto {

using namespace colormath;

namespace {

QColor activeFill() {
    const bool dark = isDark(KeltoColors::paper());
    return withAlpha(QColor::fromRgba(dark ? 0xFFE3B765 : 0xFF946A14), dark ? 0.18 : 0.12);
}

}  // namespace

ComposerStatusPill::ComposerStatusPill(QWidget* child, bool active, QMargins padding, QWidget* parent)
    : QWidget(parent),
      m_child(child),
      m_active(active),
      m_padding(padding),
      m_change(new KeltoAnimationController(kChangeMs, active ? 1 : 0, this)) {
    child->setParent(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_change, &KeltoAnimationController::valueChanged, this, qOverload<>(&QWidget::update));
}

void ComposerStatusPill::setActive(bool active) {
    // Repeating the present state leaves a running change undisturbed.
    if (active == m_active) return;
    m_active = active;
    if (desktopappearance::reduceMotion())
        m_change->setValue(active ? 1 : 0);
    else if (active)
        m_change->forward();
    else
        m_change->reverse();
}

QColor ComposerStatusPill::fill() const {
    const double t = motion::kEaseOutCubic.transform(m_change->value());
    QColor c = activeFill();
    // Scales the amber's own opacity: on light paper, an eased value of 0.5 turns 0.12 into 0.06.
    c.setAlphaF(float(c.alphaF() * t));
    return c;
}

void ComposerStatusPill::setMaximumPillWidth(int width) {
    m_maxWidth = width;
    updateGeometry();
}

// A child of a fixed size (a glyph box) may give no size hint of its own.
static QSize hintOf(const QWidget* child) {
    const QSize hint = child->sizeHint();
    return hint.isValid() ? hint : child->minimumSize();
}

QSize ComposerStatusPill::sizeHint() const {
    const int w = hintOf(m_child).width() + m_padding.left() + m_padding.right();
    return {std::min(w, m_maxWidth), kHeight};
}

QSize ComposerStatusPill::minimumSizeHint() const {
    const QSize least = m_child->minimumSizeHint().isValid() ? m_child->minimumSizeHint() : m_child->minimumSize();
    return {m_padding.left() + m_padding.right() + least.width(), kHeight};
}

// A child whose size hint changed (a new label) asks its parent to lay out.
bool ComposerStatusPill::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        // The pill may keep its size when the child's hint changes, so no resize would follow; the
        // child is placed here directly. The null event is fine because resizeEvent() ignores its
        // argument.
        resizeEvent(nullptr);
    }
    return QWidget::event(event);
}

void ComposerStatusPill::resizeEvent(QResizeEvent*) {
    const QRect inner = rect().marginsRemoved(m_padding);
    const int h = std::min(inner.height(), hintOf(m_child).height());
    // With no vertical padding, a child 16 high in a 30 high pill gets y = 7. Its width fills the
    // padded area, so a capped pill squeezes the child.
    m_child->setGeometry(inner.left(), (height() - h) / 2, inner.width(), h);
}

void ComposerStatusPill::paintEvent(QPaintEvent*) {
    const QColor f = fill();
    if (f.alpha() == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    KeltoBoxPainter::paint(p, {QRectF(rect()), 6, f});
}

}  // namespace kelto
