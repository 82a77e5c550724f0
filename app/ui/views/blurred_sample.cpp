#include "app/ui/views/blurred_sample.h"

#include "app/ui/views/kelto_blur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelto {

BlurredSample::BlurredSample(QImage image, double pixelRatio) : m_ratio(pixelRatio > 0 ? pixelRatio : 1.0) {
    m_levels[0] = image.format() == QImage::Format_ARGB32_Premultiplied
                      ? std::move(image)
                      : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

int BlurredSample::levelsMade() const {
    return int(std::count_if(m_levels.begin(), m_levels.end(), [](const QImage& i) { return !i.isNull(); }));
}

const QImage& BlurredSample::level(int n) const {
    if (n <= 0 || !m_levels[n].isNull()) return m_levels[std::max(n, 0)];
    // Straight from the capture rather than from the copy above: the first
    // frames of a reveal want the blurriest copy, and making it must not
    // make every copy in between on the same frame.
    const QImage& full = m_levels[0];
    QImage reduced = full.scaled(std::max(1, full.width() >> n), std::max(1, full.height() >> n), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    blur::gaussian(reduced, 1.0);
    m_levels[n] = std::move(reduced);
    return m_levels[n];
}

void BlurredSample::draw(QPainter& painter, const QRectF& target, double sigma, double opacity) const {
    if (m_levels[0].isNull() || opacity <= 0) return;
    // The two copies around `sigma`, and how far toward the blurrier one.
    int lower = 0;
    while (lower < 3 && levelSigma(lower + 1) <= sigma) ++lower;
    const int upper = std::min(lower + 1, 3);
    const double weight =
        upper == lower ? 0.0
                       : std::clamp((sigma - levelSigma(lower)) / (levelSigma(upper) - levelSigma(lower)), 0.0, 1.0);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double base = painter.opacity();
    if (weight < 0.85) {
        painter.setOpacity(base * opacity);
        painter.drawImage(target, level(lower));
    }
    if (weight > 0.15) {
        painter.setOpacity(base * opacity * (weight < 0.85 ? weight : 1.0));
        painter.drawImage(target, level(upper));
    }
    painter.restore();
}

}  // namespace kelto
