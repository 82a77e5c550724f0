#pragma once

// A captured image of a view and blurred copies of it, each made once from
// the capture, at a half, a quarter and an eighth of its resolution, the
// first time it is needed or ahead on workers (`prepare`). A copy's blur is what the reduction, one box blur
// there and the scaling back add up to: 3, 6 and 12 px. Drawing at a blur in between cross-fades the two nearest, so
// a blur that changes every frame costs no blur per frame.

#include <QImage>
#include <QRectF>

#include <array>
#include <atomic>
#include <memory>

class QPainter;

namespace kelto {

class BlurredSample {
public:
    // `image` stands for an area `image.size() / pixelRatio` large.
    BlurredSample(QImage image, double pixelRatio);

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
    // (a faint, blurred ghost), one draw instead of two.
    void draw(QPainter& painter, const QRectF& target, double sigma, double opacity, bool oneCopy = false) const;
    // The copies made so far, and how many draws asked for one (tests).
    int levelsMade() const;
    int draws() const { return m_draws.load(); }

private:
    struct Levels;

    // Shared with the workers, which may outlive the sample.
    std::shared_ptr<Levels> m_levels;
    double m_ratio;
    // Drawn from a frame drawn ahead on a worker too.
    mutable std::atomic<int> m_draws = 0;
};

}  // namespace kelto
