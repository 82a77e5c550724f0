#include "app/ui/views/blurred_sample.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/ui/views/kelto_blur.h"

#include "engine/detach.h"
#include "engine/worker.h"

namespace kelto {

struct BlurredSample::Levels {
    std::array<QImage, 4> images;
    std::array<std::once_flag, 4> once;
    std::array<std::atomic<bool>, 4> made{};
    // Each copy but the sharpest scaled up to the size of the copy above
    // it, the half a cross-fade mixes: made once, not in every frame.
    std::array<QImage, 4> raised;
    std::array<std::once_flag, 4> raisedOnce;
    // What cross-fades are mixed into, as large as the capture: made and
    // touched once (a fresh image this large cost a frame its first touch).
    QImage mixBuffer;
    std::once_flag mixOnce;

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
    const QImage& raisedLevel(int n) {
        std::call_once(raisedOnce[size_t(n)], [&] {
            const QImage& above = level(n - 1);
            QImage up(above.size(), QImage::Format_ARGB32_Premultiplied);
            up.fill(Qt::transparent);
            QPainter painter(&up);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(up.rect()), level(n));
            painter.end();
            raised[size_t(n)] = std::move(up);
        });
        return raised[size_t(n)];
    }
    QImage& mixImage() {
        std::call_once(mixOnce, [&] {
            mixBuffer = QImage(images[0].size(), QImage::Format_ARGB32_Premultiplied);
            mixBuffer.fill(Qt::transparent);
        });
        return mixBuffer;
    }
};

namespace {

#if defined(__SSE2__)
// x × a / 255 in 16-bit lanes, rounded as the raster engine rounds it.
inline __m128i byteMul(__m128i x, __m128i a) {
    const __m128i t = _mm_mullo_epi16(x, a);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_add_epi16(_mm_srli_epi16(t, 8), _mm_set1_epi16(0x80))), 8);
}
#endif

inline quint32 byteMul(quint32 x, quint32 a) {
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// Rows a band of a mix takes at least, and the bands at most.
constexpr int kMixBandRows = 96;
constexpr int kMixBands = 4;

}  // namespace

void BlurredSample::mixRow(quint32* out, const quint32* lower, const quint32* upper, int count, int a, int b) {
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes: the same products and sums.
    const __m128i zero = _mm_setzero_si128(), av = _mm_set1_epi16(short(a)), bv = _mm_set1_epi16(short(b));
    const __m128i full = _mm_set1_epi16(255);
    auto keep = [&](__m128i u) {
        return _mm_sub_epi16(
            full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(u, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3)));
    };
    for (; x + 4 <= count; x += 4) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + x));
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + x));
        const __m128i l01 = byteMul(_mm_unpacklo_epi8(l, zero), av), l23 = byteMul(_mm_unpackhi_epi8(l, zero), av);
        const __m128i u01 = byteMul(_mm_unpacklo_epi8(u, zero), bv), u23 = byteMul(_mm_unpackhi_epi8(u, zero), bv);
        const __m128i r01 = _mm_add_epi16(u01, byteMul(l01, keep(u01)));
        const __m128i r23 = _mm_add_epi16(u23, byteMul(l23, keep(u23)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(r01, r23));
    }
#endif
    for (; x < count; ++x) {
        const quint32 u = byteMul(upper[x], quint32(b));
        out[x] = u + byteMul(byteMul(lower[x], quint32(a)), 255 - (u >> 24));
    }
}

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
    // Blurriest first: the first frames of a reveal draw those, cross-fading
    // the two blurriest.
    for (int n = 3; n >= 1; --n) {
        auto work = runOnWorker([levels = m_levels, n] {
            levels->level(n);
            levels->raisedLevel(n);
            if (n == 1) levels->mixImage();
        });
        detach(std::move(work), QStringLiteral("blurred sample"));
    }
}

BlurredSample::~BlurredSample() { waitForMix(); }

const QImage& BlurredSample::level(int n) const { return m_levels->level(n); }

BlurredSample::Fade BlurredSample::fadeFor(double sigma, double opacity) {
    // The two copies around `sigma`, and how far toward the blurrier one.
    Fade fade;
    while (fade.lower < 3 && levelSigma(fade.lower + 1) <= sigma) ++fade.lower;
    fade.upper = std::min(fade.lower + 1, 3);
    fade.weight = fade.upper == fade.lower
                      ? 0.0
                      : std::clamp((sigma - levelSigma(fade.lower)) / (levelSigma(fade.upper) - levelSigma(fade.lower)),
                                   0.0, 1.0);
    // Nearly all of one copy is that copy alone.
    fade.mixed = fade.weight > 0.15 && fade.weight < 0.85;
    if (fade.mixed) {
        fade.a = int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
        fade.b = int(std::lround(std::clamp(opacity * fade.weight, 0.0, 1.0) * 255));
    }
    return fade;
}

void BlurredSample::waitForMix() const {
    // Qt runs a band no thread has begun in the waiting thread.
    for (QFuture<void>& band : m_mix.bands) band.waitForFinished();
    m_mix.bands.clear();
}

void BlurredSample::beginMix(const Fade& fade) const {
    waitForMix();
    const QImage& lower = m_levels->level(fade.lower);
    const QImage& upper = m_levels->raisedLevel(fade.upper);
    QImage& buffer = m_levels->mixImage();
    m_mix.lower = fade.lower;
    m_mix.a = fade.a;
    m_mix.b = fade.b;
    m_mix.image = QImage(buffer.bits(), lower.width(), lower.height(), buffer.bytesPerLine(),
                         QImage::Format_ARGB32_Premultiplied);
    const int height = lower.height();
    const int bands = std::clamp(height / kMixBandRows, 1, kMixBands);
    for (int i = 0; i < bands; ++i) {
        const int y0 = height * i / bands, y1 = height * (i + 1) / bands;
        // The images stay put while the bands run: the copies are made
        // once and the buffer only ever written in its rows.
        auto work = [levels = m_levels, out = m_mix.image.bits(), stride = m_mix.image.bytesPerLine(), &lower, &upper,
                     y0, y1, a = fade.a, b = fade.b] {
            for (int y = y0; y < y1; ++y)
                mixRow(reinterpret_cast<quint32*>(out + y * stride),
                       reinterpret_cast<const quint32*>(lower.constScanLine(y)),
                       reinterpret_cast<const quint32*>(upper.constScanLine(y)), lower.width(), a, b);
        };
        m_mix.bands.push_back(QtConcurrent::run(framePool(), std::move(work)));
    }
}

void BlurredSample::prepareMix(double sigma, double opacity) const {
    if (m_levels->images[0].isNull() || opacity <= 0) return;
    const Fade fade = fadeFor(sigma, opacity);
    if (!fade.mixed) return;
    if (m_mix.lower == fade.lower && m_mix.a == fade.a && m_mix.b == fade.b) return;
    beginMix(fade);
    m_mix.ahead = true;
}

void BlurredSample::draw(QPainter& painter, const QRectF& target, double sigma, double opacity, bool oneCopy) const {
    if (m_levels->images[0].isNull() || opacity <= 0) return;
    ++m_draws;
    const Fade fade = fadeFor(sigma, opacity);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double base = painter.opacity();
    if (oneCopy) {
        painter.setOpacity(base * opacity);
        painter.drawImage(target, m_levels->level(fade.weight > 0 ? fade.upper : fade.lower));
        painter.restore();
        return;
    }
    if (!fade.mixed) {
        painter.setOpacity(base * opacity);
        painter.drawImage(target, m_levels->level(fade.weight < 0.85 ? fade.lower : fade.upper));
        painter.restore();
        return;
    }
    if (m_mix.lower == fade.lower && m_mix.a == fade.a && m_mix.b == fade.b) {
        if (m_mix.ahead) ++m_mixesAhead;
    } else {
        beginMix(fade);
    }
    m_mix.ahead = false;
    waitForMix();
    painter.drawImage(target, m_mix.image);
    painter.restore();
}

}  // namespace kelto
