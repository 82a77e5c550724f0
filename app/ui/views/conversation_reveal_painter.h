#pragma once

// Paints the loading surface's veil for one value of its leave: the page
// colour cut open from the centre by the reveal's opening, soft-edged (hard
// when plain), and for a moment a faint blurred ghost of the conversation
// along the opening's edge.

#include "app/ui/views/blurred_sample.h"
#include "app/ui/views/kelto_blur.h"

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <memory>
#include <optional>

class QPainter;

namespace kelto {

class ConversationRevealPainter {
public:
    struct Inputs {
        double progress = 0;  // 0 covered … 1 revealed
        QColor scrim;         // the veil's colour
        QColor ink;           // only decides repaints
        bool plain = false;   // hard edge, no ghost (high contrast, reduced motion)
        std::shared_ptr<const BlurredSample> sample;
        QPointF shift;  // applied to the ghost
    };

    // The veil's blur at progress t: 16 at the start, 2 at the end.
    static double veilSigma(double t) { return (1 - t) * 14 + 2; }

    // Progress, shift, scrim colour, sample (by identity) or plain differ,
    // or else the ink colour does.
    static bool shouldRepaint(const Inputs& now, const Inputs& before);

    ConversationRevealPainter() = default;
    ~ConversationRevealPainter();
    ConversationRevealPainter(const ConversationRevealPainter&) = delete;
    ConversationRevealPainter& operator=(const ConversationRevealPainter&) = delete;

    void setInputs(Inputs inputs) { m_inputs = std::move(inputs); }
    const Inputs& inputs() const { return m_inputs; }

    void paint(QPainter& painter, const QSizeF& size);
    // Begins making the ghost for the inputs as they stand and `size` on a
    // worker, while what lies beneath paints; the next paint uses it when
    // its inputs and size are still those, and makes it itself otherwise.
    void drawAhead(const QSizeF& size);
    // Ghosts painted from what was made ahead (tests).
    int ghostsDrawnAhead() const { return m_ghostsAhead; }
    // Works on its whole images instead of the parts a frame shows, as the
    // reference the parts must match (tests).
    void setDrawsWhole(bool whole);

    // Where the veil is not wholly opaque at progress t: the only place the
    // content beneath can show. Empty before the reveal, the whole area at
    // its end.
    static QPainterPath openArea(const QSizeF& size, double t, bool plain);

private:
    // The ghost made at half resolution in `m_ghost`: the ring it shows in
    // and the box of the image that holds it (empty: nothing shows).
    struct Ghost {
        QPainterPath ring;
        QRect box;
    };
    struct Ahead {
        Inputs inputs;
        QSizeF size;
        Ghost ghost;
    };
    static bool showsGhost(const Inputs& inputs);
    void paintVeil(QPainter& painter, const QSizeF& size, double t);
    void paintGhost(QPainter& painter, const QSizeF& size, double s);
    // Touches only the ghost's own images and rows, so it may run on a
    // worker while the veil paints.
    Ghost makeGhost(const Inputs& inputs, const QSizeF& size);
    std::optional<Ahead> takeAhead();

    Inputs m_inputs;
    bool m_whole = false;
    // Kept across frames: made afresh, images and blur rows this large
    // cost a frame their first touch.
    QImage m_ghost;
    QImage m_ghostMask;
    blur::Scratch m_ghostRows;
    QImage m_mask;
    QImage m_veil;
    blur::Scratch m_blurRows;
    std::optional<Ahead> m_ahead;
    QFuture<void> m_aheadDone;
    int m_ghostsAhead = 0;
};

}  // namespace kelto
