#include "app/ui/views/kelto_drop_shadow.h"

#include "app/ui/views/kelto_blur.h"
#include "app/ui/views/kelto_motion_effect.h"

#include <QCache>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kelto {

QImage KeltoDropShadow::mask(QSize size, double cornerRadius, double sigma) {
    static QCache<QString, QImage> cache(64);
    const QString key = QStringLiteral("%1x%2/%3/%4").arg(size.width()).arg(size.height()).arg(cornerRadius).arg(sigma);
    if (const QImage* hit = cache.object(key)) return *hit;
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
    cache.insert(key, new QImage(image));
    return image;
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
    p.drawImage(0, 0, m_tinted);
}

}  // namespace kelto
