/*
 * Lays an overlay over its parent and paints it from an image supplied by m_cache. An event filter
 * on the parent keeps the geometry equal to the parent's rect, and paintEvent asks the cache for
 * an image by label, size, colours and pixel ratio.
 */
#include "app/conversation/views/machine_account_watermark.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"

namespace kelto {

MachineAccountWatermark::MachineAccountWatermark(const QString& label, QWidget* parent)
    : QWidget(parent), m_label(label) {
    setObjectName(QStringLiteral("machine-account-watermark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent) {
        // A widget gets no event of its own when its parent resizes, hence the filter;
        // followParent then takes the present size at once. Only the parent given here is watched,
        // so a later change of parent would not be followed.
        parent->installEventFilter(this);
        followParent();
    }
}

void MachineAccountWatermark::setLabel(const QString& label) {
    if (label == m_label) return;
    m_label = label;
    update();
}

QColor MachineAccountWatermark::strokeColor() { return colormath::withAlpha(KeltoColors::inkFaint(), 0.018); }

QColor MachineAccountWatermark::dotColor() { return colormath::withAlpha(KeltoColors::inkFaint(), 0.012); }

void MachineAccountWatermark::setAlphasForTesting(double stroke, double dot) {
    m_strokeAlpha = stroke;
    m_dotAlpha = dot;
    update();
}

bool MachineAccountWatermark::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) followParent();
    return QWidget::eventFilter(watched, event);
}

void MachineAccountWatermark::followParent() {
    if (parentWidget()) setGeometry(parentWidget()->rect());
}

void MachineAccountWatermark::paintEvent(QPaintEvent* event) {
    const QColor ink = KeltoColors::inkFaint();
    const QImage& image = m_cache.image(m_label, size(), colormath::withAlpha(ink, m_strokeAlpha),
                                        colormath::withAlpha(ink, m_dotAlpha), devicePixelRatioF());
    if (image.isNull()) return;
    QPainter painter(this);
    const double ratio = image.devicePixelRatio();
    for (const QRect& rect : event->region()) {
        // The target is in widget units, the source in image pixels: at ratio 2, a 30 × 40 rect at
        // (10, 20) reads 60 × 80 pixels from (20, 40).
        painter.drawImage(rect, image, QRectF(rect.topLeft() * ratio, rect.size() * ratio));
    }
}

}  // namespace kelto
