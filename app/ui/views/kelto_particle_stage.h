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
    };

    // A still stage stands at 10 s (every particle gathered) and schedules
    // no frames.
    static constexpr double kStillClock = 10.0;

    explicit KeltoParticleStage(Options options, QWidget* parent = nullptr);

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
    // The frame last painted (tests).
    const MistFrame& lastFrame() const { return m_frame; }
    int frames() const { return m_frames; }
    int tintBuilds() const { return m_painter.tintBuilds(); }

    // The frame's inputs for this size and clock.
    MistFrameInput frameInput() const;

protected:
    // The tint in effect; the loading mark's depends on the palette.
    virtual std::optional<QColor> currentTint() const { return m_options.tint; }
    void synchronise();
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow(KeltoAnimation* leave);
    void paintFrame(QPainter& painter, const QSizeF& size, MistPainter::Parts parts = MistPainter::Parts::all);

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
};

}  // namespace kelto
