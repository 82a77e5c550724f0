#pragma once

// The brand's living mark: 1,400 particles that gather out of a faint mist
// into the mark, hold, dissolve and gather again every 20 s, over drifting
// fog, strands and motes. Full-stage behind the launch page; compact (a
// small mark in the middle of its area) on the loading surface.

#include "app/ui/mist_frame.h"
#include "app/ui/views/kelto_blur.h"
#include "app/ui/views/mist_painter.h"

#include "engine/clock.h"

#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace kelto {

class KeltoAnimation;

class KeltoParticleStage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QPointF markCentre;
        double markSize = 0;
        QRectF quietRect;  // empty for the compact mark
        bool still = false;
        double timeOffset = 0;  // seconds
        // The 0..1 leave the stage follows; none reads as 0.
        KeltoAnimation* leave = nullptr;
        std::optional<QColor> tint;
        bool compact = false;
        // Frames are drawn on a worker while what lies beneath the stage
        // paints (`drawAhead`); worth it only where that takes a while.
        bool drawAhead = false;
    };

    // A still stage stands at 10 s (every particle gathered) and schedules
    // no frames.
    static constexpr double kStillClock = 10.0;

    explicit KeltoParticleStage(Options options, QWidget* parent = nullptr);
    ~KeltoParticleStage() override;

    // The widget update: keeps the clock running or stills it.
    void setOptions(Options options);
    const Options& options() const { return m_options; }

    double clock() const { return m_clock; }
    bool isTicking() const { return m_ticks.isActive(); }
    // A blur over everything the stage draws (the loading surface's leave),
    // drawn at a reduced resolution.
    void setBlur(double sigma);
    // Makes the blurred frames' layer and working rows for the stage's size
    // ahead on a worker, for a blur that is coming.
    void prepareBlur();
    // Shifts the whole drawing (the loading surface's parallax).
    void setPaintOffset(QPointF offset);
    // With `Options::drawAhead`: begins drawing the frame that is due, for
    // the inputs as they stand, on a worker; its paint uses what was drawn
    // if nothing changed by then, and draws it itself otherwise. Such a
    // stage starts one itself when its window is about to paint; an owner
    // with work to do before the stage paints may start it sooner.
    void drawAhead();
    // Frames painted from what was drawn ahead (tests).
    int framesDrawnAhead() const { return m_framesAhead; }
    // The frame last painted (tests).
    const MistFrame& lastFrame() const { return m_frame; }
    int frames() const { return m_frames; }
    int tintBuilds() const {
        m_aheadDone.waitForFinished();
        return m_painter.tintBuilds();
    }

    // The frame's inputs for this size and clock.
    MistFrameInput frameInput() const;

protected:
    // The tint in effect; the loading mark's depends on the palette.
    virtual std::optional<QColor> currentTint() const { return m_options.tint; }
    void synchronise();
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A frame drawn ahead and what it was drawn for.
    struct Ahead {
        MistFrameInput input;
        MistPainter::Look look;
        double blur = 0;
        MistFrame frame;
        // Unblurred: the target its sprite layer was made for.
        std::optional<MistPainter::Target> target;
        // Blurred: the layer's corner, reduction and size (empty when the
        // frame paints nothing beyond its fog).
        QPointF corner;
        double factor = 1;
        QSize reduced;
    };
    void follow(KeltoAnimation* leave);
    void changed();
    void watchWindow();
    // Waits for a frame being drawn ahead and takes it.
    std::unique_ptr<Ahead> takeAhead();
    MistPainter::Look lookNow() const;
    void paintFrame(QPainter& painter, const QSizeF& size, const MistPainter::Look& look,
                    MistPainter::Parts parts = MistPainter::Parts::all);
    struct BlurredLayer {
        QPointF corner;
        double factor = 1;
        QSize reduced;  // empty: nothing beyond the fog shows
    };
    // Draws a blurred frame but its fog into the layer and blurs it.
    BlurredLayer drawBlurred(const MistFrame& frame, const MistPainter::Look& look, double blur, QSizeF size);

    Options m_options;
    QPointer<KeltoAnimation> m_following;
    QMetaObject::Connection m_leaveConnection;
    double m_clock = 0;
    qint64 m_tickStart = 0;
    Timer m_ticks;
    double m_blur = 0;
    QPointF m_offset;
    MistFrame m_frame;
    MistPainter m_painter;
    // The blurred frames' layer (it only grows) and the blur's rows, kept
    // across frames; made and touched ahead by `prepareBlur`.
    struct BlurLayer {
        QImage image;
        blur::Scratch scratch;
    };
    BlurLayer m_layer;
    QFuture<BlurLayer> m_layerMade;
    QSize m_layerMadeSize;
    int m_frames = 0;
    int m_framesAhead = 0;
    // Something the next frame shows changed since the last paint.
    bool m_dirty = true;
    // The painter's target before the paint offset, at the last paint.
    std::optional<MistPainter::Target> m_lastTarget;
    std::unique_ptr<Ahead> m_ahead;
    std::unique_ptr<Ahead> m_spare;
    mutable QFuture<void> m_aheadDone;  // waited for by the tests' getters too
    QPointer<QWidget> m_watched;
};

}  // namespace kelto
