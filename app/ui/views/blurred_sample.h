#pragma once

// A captured image of a view and blurred copies of it, each made once from
// the capture, at a half, a quarter and an eighth of its resolution, the
// first time it is needed or ahead on workers (`prepare`). A copy's blur is what the reduction, one box blur
// there and the scaling back add up to: 3, 6 and 12 px. Drawing at a blur in between cross-fades the two nearest, so
// a blur that changes every frame costs no blur per frame.
//
// The cross-fade is mixed at the sharper copy's resolution, from the
// blurrier copy scaled up to it once, and drawn scaled once: two draws
// scaled to the whole area each frame were the slowest part of the reveal.

#include <QFuture>
#include <QImage>
#include <QRectF>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class QPainter;

namespace kelto {

class BlurredSample {
public:
    // `image` stands for an area `image.size() / pixelRatio` large.
    BlurredSample(QImage image, double pixelRatio);
    ~BlurredSample();
    BlurredSample(const BlurredSample&) = delete;
    BlurredSample& operator=(const BlurredSample&) = delete;

    const QImage& image() const;
    double pixelRatio() const { return m_ratio; }
    // The blur each copy stands for, in the area's pixels.
    static double levelSigma(int level) { return level == 0 ? 0.0 : 1.5 * double(1 << level); }

    // Starts making every copy on worker threads, so that no frame has to.
    // A frame that needs a copy still being made waits for it; one that no
    // worker has begun yet, it makes itself. Either way the copy is the same.
    void prepare();
    // Draws the sample into `target` at `opacity`, blurred by about `sigma`.
    // `oneCopy` draws only the blurrier of the two copies around `sigma`
    // (a faint, blurred ghost), one draw instead of two. A cross-fade is
    // the blurrier copy at `opacity` × its share over the sharper one at
    // `opacity`, mixed first, then drawn at the painter's opacity.
    void draw(QPainter& painter, const QRectF& target, double sigma, double opacity, bool oneCopy = false) const;
    // Begins mixing the cross-fade a draw at `sigma` and `opacity` shows on
    // the frame pool, in bands, while what lies beneath paints; that draw
    // waits for it, and one at another blur or opacity mixes its own.
    // From the painting thread only, as draws that cross-fade are.
    void prepareMix(double sigma, double opacity) const;

    // Mixes one row: `upper` at `b` over `lower` at `a` (out of 255),
    // premultiplied, with the raster engine's rounding of a product.
    static void mixRow(quint32* out, const quint32* lower, const quint32* upper, int count, int a, int b);

    // The copies made so far, how many draws asked for one and how many
    // cross-fades were mixed ahead (tests).
    int levelsMade() const;
    int draws() const { return m_draws.load(); }
    int mixesAhead() const { return m_mixesAhead; }
    // A copy itself (tests).
    const QImage& level(int n) const;

private:
    struct Levels;
    // The copies a draw at `sigma` and `opacity` shows and their weights.
    struct Fade {
        int lower = 0, upper = 0;
        double weight = 0;
        bool mixed = false;  // both copies show
        int a = 0, b = 0;    // their opacities out of 255, when mixed
    };
    static Fade fadeFor(double sigma, double opacity);
    // Starts mixing `fade` into the kept mix, waiting for one in flight.
    void beginMix(const Fade& fade) const;
    void waitForMix() const;

    // Shared with the workers, which may outlive the sample.
    std::shared_ptr<Levels> m_levels;
    double m_ratio;
    // Drawn from a frame drawn ahead on a worker too.
    mutable std::atomic<int> m_draws = 0;
    // The last cross-fade mixed (touched by draws that cross-fade, on the
    // painting thread), the bands mixing it, and whether its draw is yet
    // to come from a mix begun ahead.
    struct Mix {
        int lower = -1, a = -1, b = -1;
        QImage image;
        std::vector<QFuture<void>> bands;
        bool ahead = false;
    };
    mutable Mix m_mix;
    mutable int m_mixesAhead = 0;
};

}  // namespace kelto
