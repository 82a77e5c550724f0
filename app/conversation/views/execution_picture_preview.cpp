/*
 * Shows a picture in a dialog and lets the user zoom and pan it. The view's state is a scale and
 * an offset of the picture's centre from the widget's centre; fittedRect() turns both into the
 * rectangle that is painted. Wheel, touchpad and touch pinches all go through zoomAt(), while a
 * drag moves the offset directly. A null image switches the view to its text and turns zooming and
 * panning off.
 */
#include "app/conversation/views/execution_picture_preview.h"

#include <QGesture>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <cmath>

#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_dialog.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/detach.h"

namespace kelto {

namespace {

constexpr int kMaxDialogWidth = 1100;
constexpr int kUnavailableHeight = 120;

// Keeps the awaited dialog task in its own frame until the dialog ends; the outcome is not used.
QCoro::Task<void> runPreview(QWidget* context, KeltoDialog* dialog) {
    auto shown = showKeltoDialog(context, dialog);
    co_await shown;
}

}  // namespace

PictureZoomView::PictureZoomView(QImage image, QWidget* parent) : PictureZoomView(std::move(image), {}, parent) {}

// setImage() runs last because it reads m_unavailable for the accessible name. The
// height-for-width flag on the policy is what hasHeightForWidth() reports, so without it layouts
// would not ask heightForWidth().
PictureZoomView::PictureZoomView(QImage image, ZoomRange range, QWidget* parent)
    : QWidget(parent), m_range(range), m_unavailable(unavailableText()) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    setImage(std::move(image));
}

// Zoom and pan start afresh, since an offset made for the previous picture means nothing for the
// new one.
void PictureZoomView::setImage(QImage image) {
    m_image = std::move(image);
    m_scale = 1.0;
    m_offset = {};
    setCursor(hasPicture() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    setAccessibleName(hasPicture() ? QString() : m_unavailable);
    updateGeometry();
    update();
}

void PictureZoomView::setUnavailableText(const QString& text) {
    m_unavailable = text;
    if (!hasPicture()) setAccessibleName(text);
    update();
}

QString PictureZoomView::unavailableText() {
    return S::isEn() ? QStringLiteral("Screenshot unavailable") : QString::fromUtf8("截图已不可用");
}

QSize PictureZoomView::sizeHint() const {
    if (!hasPicture())
        return {int(std::ceil(KeltoTextBlock::naturalWidth(m_unavailable, {13, 400, 1.5}))), kUnavailableHeight};
    // Each side is bounded on its own, so the shape may change: 2200 × 1000 becomes 1100 × 1000.
    // heightForWidth() gives the true height for that width, 500.
    return m_image.size().boundedTo(QSize(kMaxDialogWidth, 4000));
}

// A 1600 × 1200 picture at width 800 wants 600, but a window 700 high leaves 700 - 200 = 500, so
// 500 is returned. The room never falls below 160, and the result never exceeds the picture's own
// height.
int PictureZoomView::heightForWidth(int width) const {
    if (!hasPicture()) return kUnavailableHeight;
    // The picture's own height at this width, within what the window leaves.
    const double natural = std::min<double>(m_image.height(), double(width) * m_image.height() / m_image.width());
    const int room = window() ? std::max(160, window()->height() - 200) : 600;
    return int(std::ceil(std::min<double>(natural, room)));
}

// Scale 1 means the picture just fits the widget, not its pixel size, so the same scale covers
// more pixels in a larger widget.
QRectF PictureZoomView::fittedRect() const {
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QSizeF shown = fitted * m_scale;
    const QPointF centre = QRectF(rect()).center() + m_offset;
    return QRectF(centre - QPointF(shown.width() / 2, shown.height() / 2), shown);
}

// With the centre at x = 200, no offset and the anchor at 300, going from scale 1 to 2 gives 100 -
// 100 × 2 = -100: the picture's centre moves to 100, and the anchored point, now 200 from it, is
// still at 300.
void PictureZoomView::zoomAt(double factor, QPointF anchor) {
    const double scale = std::clamp(m_scale * factor, m_range.min, m_range.max);
    // At a limit the offset stays as it is too, so further wheel steps do not shift the picture.
    if (scale == m_scale) return;
    // The point under the anchor keeps its place: offset' = a − c − (a − c − o) · s'/s.
    const QPointF centre = QRectF(rect()).center();
    const QPointF fromCentre = anchor - centre - m_offset;
    // Uses the clamped scale, not the factor, and needs the old m_scale, which is why that is
    // assigned afterwards.
    m_offset = anchor - centre - fromCentre * (scale / m_scale);
    m_scale = scale;
    update();
}

bool PictureZoomView::event(QEvent* event) {
    // Pinching: a touchpad's native zoom, or a touch screen's pinch.
    if (event->type() == QEvent::NativeGesture && hasPicture()) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The native value is an increment, so 0.05 becomes a factor of 1.05.
            zoomAt(1.0 + gesture->value(), gesture->position());
            return true;
        }
    }
    if (event->type() == QEvent::Gesture && hasPicture()) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            // scaleFactor() is the change since the last update, so it multiplies onto the current
            // scale. The centre is global and has to be mapped into the widget.
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                zoomAt(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
            gestures->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}

void PictureZoomView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(rect());
    if (!hasPicture()) {
        KeltoTextBlock::paint(p, QRectF(0, (height() - 20) / 2.0, width(), 20), m_unavailable, {13, 400, 1.5},
                              KeltoColors::inkMuted(), Qt::AlignHCenter);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(fittedRect(), m_image);
}

void PictureZoomView::wheelEvent(QWheelEvent* event) {
    if (!hasPicture()) return;
    // One usual wheel notch is 120: a notch up multiplies by 1.1, a notch down divides by it, and
    // smaller deltas give fractional steps.
    const double steps = event->angleDelta().y() / 120.0;
    zoomAt(std::pow(1.1, steps), event->position());
    event->accept();
}

void PictureZoomView::mousePressEvent(QMouseEvent* event) {
    m_dragFrom = event->position();
    event->accept();
}

void PictureZoomView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !hasPicture()) return;
    m_offset += event->position() - m_dragFrom;
    // Moving the start point along makes each event add only the distance since the previous one.
    m_dragFrom = event->position();
    update();
}

void showExecutionPicturePreview(QWidget* context, const QString& path, const QImage& image) {
    auto* viewer = new PictureZoomView(image);
    viewer->setObjectName(QStringLiteral("execution-picture-viewer"));
    auto* close = new KeltoTextAction(S::isEn() ? QStringLiteral("Close") : QString::fromUtf8("关闭"));
    close->setObjectName(QStringLiteral("execution-picture-close"));
    close->setAccessibleName(close->label());
    auto* dialog = new KeltoDialog(path.section(QLatin1Char('/'), -1), viewer, {close}, kMaxDialogWidth);
    dialog->setObjectName(QStringLiteral("execution-picture-preview"));
    QPointer<KeltoDialog> guard(dialog);
    // The button's callback holds a QPointer, so a press after the dialog is gone does nothing.
    close->setOnPressed([guard] {
        if (guard) guard->done(false);
    });
    detach(runPreview(context, dialog), QStringLiteral("picture preview"));
}

}  // namespace kelto
