#include "app/ui/views/kelto_drop_shadow.h"

#include "app/ui/views/kelto_blur.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/row_bands.h"

#include <QCache>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelto {

namespace {

QImage blurredBox(QSize size, double cornerRadius, double sigma) {
    const int reach = blur::reachFor(sigma);
    QImage image(size + QSize(2 * reach, 2 * reach), QImage::Format_Alpha8);
    image.fill(0);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(reach, reach), QSizeF(size)), cornerRadius, cornerRadius);
        p.fillPath(path, Qt::black);
    }
    blur::gaussian(image, sigma);
    return image;
}

// `small` grown to `size` by repeating its middle column and row: the
// straight run between the corners blurs to the same line everywhere.
QImage stretched(const QImage& small, QSize size) {
    QImage out(size, QImage::Format_Alpha8);
    const int midX = small.width() / 2, midY = small.height() / 2;
    const int dx = size.width() - small.width(), dy = size.height() - small.height();
    for (int y = 0; y < size.height(); ++y) {
        const int sy = y < midY ? y : (y >= midY + dy ? y - dy : midY);
        const uchar* from = small.constScanLine(sy);
        uchar* to = out.scanLine(y);
        std::memcpy(to, from, size_t(midX));
        std::memset(to + midX, from[midX], size_t(dx));
        std::memcpy(to + midX + dx, from + midX, size_t(small.width() - midX));
    }
    return out;
}

}  // namespace

QImage KeltoDropShadow::mask(QSize size, double cornerRadius, double sigma) {
    static QCache<QString, QImage> cache(64);
    const QString key = QStringLiteral("%1x%2/%3/%4").arg(size.width()).arg(size.height()).arg(cornerRadius).arg(sigma);
    if (const QImage* hit = cache.object(key)) return *hit;
    // Blurring is most of a resize frame, so only the corners and one line
    // between them are blurred: each output pixel sees three box radii of
    // input, and the corners' antialiasing ends one pixel past the radius.
    const int least = 2 * (int(std::ceil(std::max(0.0, cornerRadius))) + 2 + 3 * blur::boxRadiusFor(sigma)) + 1;
    const QSize core(std::min(size.width(), least), std::min(size.height(), least));
    // The corners do not change while a long side grows or shrinks, so a
    // resize blurs them once and only stretches them on later frames.
    static QCache<QString, QImage> cores(16);
    const QString coreKey =
        QStringLiteral("%1x%2/%3/%4").arg(core.width()).arg(core.height()).arg(cornerRadius).arg(sigma);
    QImage image;
    if (const QImage* hit = cores.object(coreKey)) {
        image = *hit;
    } else {
        image = blurredBox(core, cornerRadius, sigma);
        cores.insert(coreKey, new QImage(image));
    }
    if (core != size) image = stretched(image, image.size() + (size - core));
    cache.insert(key, new QImage(image));
    return image;
}

QImage KeltoDropShadow::directMask(QSize size, double cornerRadius, double sigma) {
    return blurredBox(size, cornerRadius, sigma);
}

KeltoDropShadow::KeltoDropShadow(QWidget* target, std::function<ShadowSpec()> spec)
    : QWidget(target->parentWidget()), m_target(target), m_spec(std::move(spec)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    target->installEventFilter(this);
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

KeltoDropShadow* KeltoDropShadow::under(QWidget* target, std::function<ShadowSpec()> spec) {
    if (!target || !target->parentWidget()) return nullptr;
    return new KeltoDropShadow(target, std::move(spec));
}

void KeltoDropShadow::follow() {
    if (!m_target) return;
    const ShadowSpec spec = m_spec();
    const int reach = blur::reachFor(sigmaFor(spec.blurRadius));
    const QRect box = m_target->geometry().translated(spec.offset.toPoint()).adjusted(-reach, -reach, reach, reach);
    setGeometry(box);
    setVisible(m_target->isVisible());
    stackUnder(m_target);
}

bool KeltoDropShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide: follow(); break;
            case QEvent::DeferredDelete: deleteLater(); break;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KeltoDropShadow::paintEvent(QPaintEvent*) {
    if (!m_target) return;
    const ShadowSpec spec = m_spec();
    if (spec.color.alpha() == 0) return;
    const double sigma = sigmaFor(spec.blurRadius);
    const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                            .arg(m_target->width())
                            .arg(m_target->height())
                            .arg(spec.cornerRadius)
                            .arg(sigma)
                            .arg(spec.color.rgba());
    if (key != m_tintedKey) {
        const QImage alpha = mask(m_target->size(), spec.cornerRadius, sigma);
        m_tinted = QImage(alpha.size(), QImage::Format_ARGB32_Premultiplied);
        m_tinted.fill(spec.color);
        QPainter tint(&m_tinted);
        tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tint.drawImage(0, 0, alpha);
        m_tintedKey = key;
    }
    QPainter p(this);
    // A target animated by its own effect takes its shadow along.
    if (auto* effect = qobject_cast<KeltoMotionEffect*>(m_target->graphicsEffect())) {
        if (m_watched != effect) {
            m_watched = effect;
            connect(effect, &KeltoMotionEffect::changed, this, qOverload<>(&QWidget::update));
        }
        const QPointF at = m_target->pos() - pos();
        p.setOpacity(effect->opacity());
        p.translate(at);
        p.setTransform(effect->transform(m_target->size()), true);
        p.translate(-at);
    }
    // In bands, on this thread: a tall shadow's blend went to Qt's thread pool.
    rowbands::drawImage(p, QPoint(0, 0), m_tinted);
}

}  // namespace kelto
