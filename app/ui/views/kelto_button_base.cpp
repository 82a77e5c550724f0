/*
 * Measures and paints a themed push button, taking its three colours from virtual getters that a
 * subclass supplies. Size queries and painting share one label layout, so the height reported for
 * a width matches the lines drawn at it. Painting stacks background, state layer, border and
 * label, in that order, and a click runs the stored callback.
 */
#include "app/ui/views/kelto_button_base.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_radii.h"
#include "app/ui/views/kelto_text_block.h"

#include <QFocusEvent>
#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kelto {

namespace {
constexpr int kPadX = 14, kPadY = 7;
constexpr int kMinWidth = 36, kMinHeight = 32;
const KeltoTextStyle kLabelStyle{13, 500, 1.35};
}  // namespace

KeltoButtonBase::KeltoButtonBase(const QString& label, std::function<void()> onPressed, bool enabled, QWidget* parent)
    : QAbstractButton(parent), m_onPressed(std::move(onPressed)) {
    setText(label);
    setEnabled(enabled);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFont(KeltoTextBlock::fontOf(kLabelStyle));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The callback is looked up at click time, so one set later replaces the first, and an empty
    // one makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed) m_onPressed();
    });
}

const KeltoTextLayout& KeltoButtonBase::labelLayout() const {
    m_label.setStyle(kLabelStyle);
    m_label.setText(text());
    return m_label;
}

QSize KeltoButtonBase::sizeHint() const {
    // The natural width is rounded up so the label keeps its one line: 50.3 becomes 51, plus 28 of
    // padding gives 79.
    const int w = std::max(kMinWidth, int(std::ceil(labelLayout().naturalWidth())) + 2 * kPadX);
    return {w, heightForWidth(w)};
}

QSize KeltoButtonBase::minimumSizeHint() const { return {kMinWidth, kMinHeight}; }

int KeltoButtonBase::heightForWidth(int width) const {
    // The extra half pixel matches the inner box in paintEvent; with different widths the label
    // could wrap into more lines than were measured. The floor of 1 covers widths below the
    // padding.
    const double inner = std::max(1, width - 2 * kPadX) + 0.5;
    return std::max(kMinHeight, int(std::ceil(labelLayout().heightFor(inner))) + 2 * kPadY);
}

void KeltoButtonBase::focusInEvent(QFocusEvent* event) {
    // Focus taken by a click or from code leaves the flag off, so only Tab and Backtab show the
    // focus layer.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void KeltoButtonBase::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

void KeltoButtonBase::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = KeltoRadii::controlRadius;
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    KeltoBoxPainter::paint(painter, {shape, r, backgroundColor()});
    const QColor foreground = foregroundColor();
    if (isEnabled()) {
        double layer = 0;
        // Press and keyboard focus win over hover, and the layers don't add up: a pressed button
        // under the pointer gets 0.1, not 0.18.
        if (isDown() || m_keyboardFocus)
            layer = 0.1;
        else if (underMouse())
            layer = 0.08;
        if (layer > 0) KeltoBoxPainter::paint(painter, {shape, r, colormath::withAlpha(foreground, layer)});
    }
    const QColor border = borderColor();
    if (border.alpha() > 0) KeltoBoxPainter::paint(painter, {shape, r, Qt::transparent, border, 1});
    const QRectF inner = QRectF(rect()).adjusted(kPadX, kPadY, -kPadX + 0.5, -kPadY);
    const KeltoTextLayout& label = labelLayout();
    const double textHeight = label.heightFor(inner.width());
    const QRectF box(inner.left(), inner.top() + (inner.height() - textHeight) / 2, inner.width(), textHeight);
    label.paint(painter, box, foreground, Qt::AlignHCenter);
}

}  // namespace kelto
