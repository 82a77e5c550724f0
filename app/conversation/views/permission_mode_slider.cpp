/*
 * Draws a track with three labelled segments and a thumb, and turns presses, drags and arrow keys
 * into a mode. These inputs all go through pick(), which ignores the current mode, starts the
 * slide and reports; setMode() slides the same way without reporting. The thumb's place is not
 * stored: thumbLeft() works it out from m_from, m_to and the animation's value, and every change
 * of that value asks for a repaint.
 */
#include "app/conversation/views/permission_mode_slider.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/conversation/composer_rules.h"
#include "app/ui/color_math.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_blur.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

using colormath::withAlpha;

namespace {

constexpr double kTrackRadius = 9;
constexpr double kThumbRadius = 6;

bool dark() { return colormath::isDark(KeltoColors::paper()); }

int indexOf(PermissionMode mode) { return int(mode); }

// Takes any index: the arrow keys step past either end, the clamp brings them back to the current
// mode, and pick() then does nothing.
PermissionMode modeAt(int index) { return kAllPermissionModes[std::size_t(std::clamp(index, 0, 2))]; }

// A thumb's drop shadow, drawn into an image once per size and look.
QImage thumbShadow(QSizeF size, double ratio, bool darkLook) {
    // Comes to about 4.54. paintEvent() repeats this formula to find the image's margin, so the
    // two have to change together.
    const double sigma = 0.57735 * 7 + 0.5;
    const int reach = blur::reachFor(sigma);
    // The image has a margin of `reach` on every side for the blur to run into, and is sized in
    // device pixels to stay sharp on scaled screens.
    QImage image((size + QSizeF(2 * reach, 2 * reach)).toSize() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        KeltoBoxPainter::paint(p, {QRectF(QPointF(reach, reach), size), kThumbRadius, Qt::black});
    }
    // The blur works on device pixels, so sigma grows with the ratio.
    blur::gaussianOfOneColour(image, sigma * ratio, withAlpha(Qt::black, darkLook ? 0.18 : 0.06));
    return image;
}

}  // namespace

PermissionModeSlider::PermissionModeSlider(PermissionMode mode, std::function<void(PermissionMode)> onChanged,
                                           QWidget* parent)
    : QWidget(parent), m_mode(mode), m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("permission-mode-slider"));
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    // Both ends are equal and the animation starts at 1.0, so the thumb is at rest from the first
    // paint.
    m_from = m_to = indexOf(mode);
    m_slide = new KeltoAnimationController(kSlideMs, 1.0, this);
    connect(m_slide, &KeltoAnimation::valueChanged, this, [this] { update(); });
    setAccessibleName(permissionModeLabel(mode));
}

int PermissionModeSlider::segmentAt(double x, double width) {
    if (width <= 0) return 0;
    // At a width of 288 a third is 96: x = 200 gives 2.08, so segment 2. A drag past the left edge
    // gives a negative number and one past the right gives 3 or more; the clamp keeps both on the
    // track.
    return std::clamp(int(std::floor(x / (width / 3))), 0, 2);
}

double PermissionModeSlider::thumbLeft() const {
    const double third = width() / 3.0;
    // Halfway from segment 0 to 2 on a 288 px track this is 1 × 96.
    return (m_from + (m_to - m_from) * m_slide->value()) * third;
}

void PermissionModeSlider::setMode(PermissionMode mode) {
    if (mode == m_mode) return;
    slideTo(mode);
}

void PermissionModeSlider::slideTo(PermissionMode mode) {
    // Read before m_from and m_to change, since thumbLeft() depends on both. A pick in mid-slide
    // thus starts from where the thumb is now instead of jumping.
    const double now = thumbLeft() / (width() / 3.0);
    m_mode = mode;
    m_from = now;
    m_to = indexOf(mode);
    setAccessibleName(permissionModeLabel(mode));
    if (desktopappearance::reduceMotion()) {
        // At 1.0 the thumb is already at m_to, so the move is done in one step.
        m_slide->setValue(1.0);
    } else {
        m_slide->setValue(0.0);
        m_slide->forward(0.0, motion::kEaseOutCubic);
    }
    update();
}

void PermissionModeSlider::pick(int segment) {
    const PermissionMode picked = modeAt(segment);
    // Keeps a drag within one segment from reporting again on every mouse move.
    if (picked == m_mode) return;
    // m_mode is already the new one when the callback runs, so a host that answers with setMode()
    // of the same value changes nothing.
    slideTo(picked);
    if (m_onChanged) m_onChanged(picked);
}

void PermissionModeSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pick(segmentAt(event->position().x(), width()));
    event->accept();
}

void PermissionModeSlider::mouseMoveEvent(QMouseEvent* event) {
    // In a move event button() is not set; buttons() tells what is held down.
    if (!(event->buttons() & Qt::LeftButton)) return;
    pick(segmentAt(event->position().x(), width()));
    event->accept();
}

void PermissionModeSlider::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left) {
        pick(indexOf(m_mode) - 1);
    } else if (event->key() == Qt::Key_Right) {
        pick(indexOf(m_mode) + 1);
    } else {
        QWidget::keyPressEvent(event);
    }
}

bool PermissionModeSlider::event(QEvent* event) {
    // The palette came or went: the thumb's shadow is the theme's.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
    return QWidget::event(event);
}

void PermissionModeSlider::paintEvent(QPaintEvent*) {
    const bool darkLook = dark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(track, kTrackRadius, KeltoColors::paperRaise(),
                                                      withAlpha(KeltoColors::inkFaint(), 0.16)));

    const double third = width() / 3.0;
    const bool direct = m_mode == PermissionMode::direct;
    const QRectF thumb(thumbLeft(), 0, third, height());
    // Packs the look, the width and the ratio in eighths into one number: light, 288 px and a
    // ratio of 1.5 give 288 × 256 + 12 = 73740. The height is left out because it is fixed.
    const qint64 key = qint64(darkLook) << 32 | qint64(width()) << 8 | qint64(devicePixelRatioF() * 8);
    if (m_shadow.isNull() || m_shadowKey != key) {
        m_shadow = thumbShadow(thumb.size(), devicePixelRatioF(), darkLook);
        m_shadowKey = key;
    }
    const QImage& shadow = m_shadow;
    const int reach = blur::reachFor(0.57735 * 7 + 0.5);
    // Moves the image back by its margin so the shadow lies under the thumb, then 2 px down.
    p.drawImage(thumb.topLeft() + QPointF(-reach, 2 - reach), shadow);
    const QColor fill = direct ? QColor::fromRgba(darkLook ? 0xFF3A211B : 0xFFEAD8CE) : KeltoColors::paperSoft();
    const QColor edge = direct ? QColor::fromRgba(darkLook ? 0xFF734135 : 0xFFD2A493) : KeltoColors::hairline();
    KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(thumb, kThumbRadius, fill, edge));

    for (int i = 0; i < 3; ++i) {
        const PermissionMode mode = modeAt(i);
        // The labels follow m_mode, so they change at once while the thumb is still sliding.
        const bool selected = mode == m_mode;
        QColor color = KeltoColors::inkMuted();
        if (selected) color = direct ? QColor::fromRgba(darkLook ? 0xFFFFB8A8 : 0xFFA83222) : KeltoColors::ink();
        const KeltoTextStyle style{12, selected ? 600 : 400, 1.2, 0.1};
        const double h = KeltoTextBlock::lineHeight(style);
        KeltoTextBlock::paint(p, QRectF(i * third, (height() - h) / 2, third, h), permissionModeLabel(mode), style,
                              color, Qt::AlignHCenter);
    }
    // Drawn last so that the thumb does not cover the focus outline.
    if (hasFocus()) {
        KeltoBoxPainter::paint(p,
                               KeltoBoxPainter::inside(track, kTrackRadius, Qt::transparent, KeltoColors::skyDeep()));
    }
}

}  // namespace kelto
