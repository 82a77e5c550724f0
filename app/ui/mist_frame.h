#pragma once

// One frame of the brand stage as plain numbers: where every sprite, strand
// segment, fog bank and the halo go, and how strong they are. The painter
// only draws what this says; tests read it without a widget.

#include "app/ui/mist_field.h"

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>
#include <vector>

namespace kelto {

// The eased sub-phase of a leave: ease-in-out cubic (0.645, 0.045, 0.355,
// 1.0) of clamp((value − start) ÷ (end − start), 0, 1).
double launchLeaveProgress(double value, double start, double end);

struct MistFrameInput {
    QSizeF size;
    double clock = 0;  // seconds
    QPointF markCentre;
    double markSize = 0;
    QRectF quietRect;  // where the particles keep calm (the page's card)
    bool dark = false;
    bool animating = true;
    double leave = 0;
    bool tinted = false;
    bool compact = false;
};

struct MistSprite {
    enum class Color : quint8 { band, ink, tint };
    float x = 0, y = 0;
    float diameter = 0;
    float alpha = 0;  // 0..1
    bool bloom = false;
    Color color = Color::band;
    quint8 band = 0;  // colour table entry, for Color::band
    float mix = 0;    // how far from the ink toward the band, 0..1
};

struct MistFogBank {
    QPointF centre;
    double halfWidth = 0, halfHeight = 0;
    double alpha = 0;  // at the centre
};

struct MistHalo {
    QPointF centre;
    double radius = 0;
    double peak = 0;  // the alpha of its brightest band
};

class MistFrame {
public:
    static constexpr int kBuckets = 6;
    static constexpr int kSegmentsPerStrand = 14;
    static constexpr int kMaxSprites = 2 * MistField::kMarks + MistField::kMotes;
    // The leave spreads everything about the mark by 1 + this × L².
    static constexpr double kSpreadGain = 1.1;

    MistFrame();

    // Fills this frame for `input`, reusing its buffers.
    void compute(const MistField& field, const MistFrameInput& input);

    // False for an empty size, and for a full stage that has faded out.
    bool visible = false;
    double visibility = 0;  // V: intro × leave fade
    double spread = 1;
    double markSize = 0;
    QPointF markCentre;
    std::array<MistFogBank, 4> fog;
    // Strand segments (x1, y1, x2, y2) by alpha bucket, weakest first.
    std::array<std::vector<QLineF>, kBuckets> strandBuckets;
    std::array<double, kBuckets> bucketAlpha{};
    std::optional<MistHalo> halo;
    // In drawing order: glows of the ring, motes, then dots.
    std::vector<MistSprite> sprites;
    // The sum of every particle's glow (the halo's amount before V).
    double glowSum = 0;

    // The area this frame paints into: every visible sprite, strand, fog
    // bank and the halo, at their full extent (strands by their pen).
    QRectF extent(bool withFog = true) const;

    // The quiet factor at `p` for a target rectangle: 0.12 inside, rising to
    // 1 at 48 px outside.
    static double quietAt(const QRectF& target, QPointF p);
    // The mark particle's colour toward its band, before quantising.
    static QColor bandColor(const QColor& ink, const QColor& band, double mix);

private:
    struct ParticleState {
        QPointF position;
        double glow = 0;
        double strength = 0;
    };
    std::vector<ParticleState> m_particles;
};

}  // namespace kelto
