#include "app/ui/views/blurred_sample.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "app/ui/views/kelto_blur.h"

#include "engine/detach.h"
#include "engine/worker.h"

namespace kelto {

struct BlurredSample::Levels {
    std::array<QImage, 4> images;
    std::array<std::once_flag, 4> once;
    std::array<std::atomic<bool>, 4> made{};

    // Safe from any thread: the first caller makes the copy, later ones
    // wait for it.
    const QImage& level(int n) {
        if (n <= 0) return images[0];
        std::call_once(once[size_t(n)], [&] {
            // Straight from the capture rather than from the copy above: the
            // first frames of a reveal want the blurriest copy, and making it
            // must not make every copy in between on the same frame.
            const QImage& full = images[0];
            QImage reduced = full.scaled(std::max(1, full.width() >> n), std::max(1, full.height() >> n),
                                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            blur::gaussian(reduced, 1.0);
            images[size_t(n)] = std::move(reduced);
            made[size_t(n)] = true;
        });
        return images[size_t(n)];
    }
};

BlurredSample::BlurredSample(QImage image, double pixelRatio)
    : m_levels(std::make_shared<Levels>()), m_ratio(pixelRatio > 0 ? pixelRatio : 1.0) {
    m_levels->images[0] = image.format() == QImage::Format_ARGB32_Premultiplied
                              ? std::move(image)
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_levels->made[0] = !m_levels->images[0].isNull();
}

const QImage& BlurredSample::image() const { return m_levels->images[0]; }

int BlurredSample::levelsMade() const {
    return int(std::count_if(m_levels->made.begin(), m_levels->made.end(), [](const auto& m) { return bool(m); }));
}

void BlurredSample::prepare() {
    if (m_levels->images[0].isNull()) return;
    // Blurriest first: the first frames of a reveal draw those.
    for (int n = 3; n >= 1; --n) {
        auto work = runOnWorker([levels = m_levels, n] { levels->level(n); });
        detach(std::move(work), QStringLiteral("blurred sample"));
    }
}

void BlurredSample::draw(QPainter& painter, const QRectF& target, double sigma, double opacity, bool oneCopy) const {
    if (m_levels->images[0].isNull() || opacity <= 0) return;
    ++m_draws;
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
    if (oneCopy) {
        painter.setOpacity(base * opacity);
        painter.drawImage(target, m_levels->level(weight > 0 ? upper : lower));
        painter.restore();
        return;
    }
    if (weight < 0.85) {
        painter.setOpacity(base * opacity);
        painter.drawImage(target, m_levels->level(lower));
    }
    if (weight > 0.15) {
        painter.setOpacity(base * opacity * (weight < 0.85 ? weight : 1.0));
        painter.drawImage(target, m_levels->level(upper));
    }
    painter.restore();
}

}  // namespace kelto
