/*
 * Turns the fixed field, a clock and a leave value into one frame of drawable data: fog banks,
 * strand segments grouped by opacity, sprites and an optional halo. Positions are computed from
 * the clock rather than stepped from the previous frame, so frames may be skipped or repeated.
 * compute() first settles every used particle's position and strength, then appends glows, motes
 * and dots in that order, which is the stacking order for a painter that follows the list. The
 * buffers are reused between calls, and extent() measures what the latest compute() left in them.
 */
#include "app/ui/mist_frame.h"

#include "app/ui/motion_curves.h"

#include <algorithm>
#include <cmath>

namespace kelto {

namespace {

constexpr motion::CubicCurve kEaseInOutCubic{0.645, 0.045, 0.355, 1.0};

// Clamping holds the curve at its ends, so callers can pass raw time differences from before a
// phase starts or after it is over.
double ease(double v) { return kEaseInOutCubic.transform(std::clamp(v, 0.0, 1.0)); }

double positiveMod(double a, double m) {
    // fmod keeps the sign of a, so -3 with m = 20 needs the correction to become 17.
    const double r = std::fmod(a, m);
    return r < 0 ? r + m : r;
}

// Height, width and thickness are fractions of the stage, drift is stage widths per clock unit,
// and phase sets the starting place.
struct Bank {
    double height, width, thickness, drift, phase, strength;
};
constexpr Bank kBanks[4] = {{0.22, 1.1, 0.2, 0.006, 0.1, 1.0},
                            {0.47, 0.9, 0.16, 0.009, 0.6, 0.8},
                            {0.7, 1.3, 0.24, 0.004, 0.35, 0.9},
                            {0.34, 0.75, 0.12, 0.012, 0.85, 0.6}};

}  // namespace

double launchLeaveProgress(double value, double start, double end) {
    // An empty or reversed range becomes a step at end; the negated test also catches NaN and
    // avoids dividing by zero.
    if (!(end > start)) return value >= end ? 1.0 : 0.0;
    return ease((value - start) / (end - start));
}

MistFrame::MistFrame() {
    sprites.reserve(kMaxSprites);
    // Each bucket has room for every segment, since nothing stops them all from landing in one.
    for (auto& bucket : strandBuckets) bucket.reserve(std::size_t{MistField::kStrands} * kSegmentsPerStrand);
    m_particles.resize(MistField::kMarks);
}

QRectF MistFrame::extent(bool withFog) const {
    // This test must come first: fog keeps old values when compute() returns early.
    if (!visible) return {};
    // Starts inside out, so the first take() sets all four sides and left > right at the end means
    // nothing was drawn.
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    const auto take = [&](double x0, double y0, double x1, double y1) {
        left = std::min(left, x0), top = std::min(top, y0);
        right = std::max(right, x1), bottom = std::max(bottom, y1);
    };
    for (const MistFogBank& bank : fog) {
        if (bank.alpha <= 0 || !withFog) continue;
        take(bank.centre.x() - bank.halfWidth, bank.centre.y() - bank.halfHeight, bank.centre.x() + bank.halfWidth,
             bank.centre.y() + bank.halfHeight);
    }
    constexpr double kPen = 1;  // half the strands' pen, with its round cap and smoothing
    for (const auto& bucket : strandBuckets) {
        for (const QLineF& line : bucket) {
            take(std::min(line.x1(), line.x2()) - kPen, std::min(line.y1(), line.y2()) - kPen,
                 std::max(line.x1(), line.x2()) + kPen, std::max(line.y1(), line.y2()) + kPen);
        }
    }
    if (halo) {
        const QPointF c = halo->centre;
        take(c.x() - halo->radius - 1, c.y() - halo->radius - 1, c.x() + halo->radius + 1, c.y() + halo->radius + 1);
    }
    for (const MistSprite& sprite : sprites) {
        if (sprite.alpha <= 0 || sprite.diameter <= 0) continue;
        const double r = sprite.diameter / 2 + 1;
        take(sprite.x - r, sprite.y - r, sprite.x + r, sprite.y + r);
    }
    if (left > right) return {};
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

double MistFrame::quietAt(const QRectF& target, QPointF p) {
    // Both distances are 0 inside the target, giving 0.12; 24 pixels away gives 0.56, and from 48
    // on the result is 1.
    const double dx = std::max({target.left() - p.x(), 0.0, p.x() - target.right()});
    const double dy = std::max({target.top() - p.y(), 0.0, p.y() - target.bottom()});
    return std::clamp(std::hypot(dx, dy) / 48, 0.0, 1.0) * 0.88 + 0.12;
}

QColor MistFrame::bandColor(const QColor& ink, const QColor& band, double mix) {
    auto lerp = [mix](int a, int b) { return int(std::lround(a + (b - a) * mix)); };
    return QColor(lerp(ink.red(), band.red()), lerp(ink.green(), band.green()), lerp(ink.blue(), band.blue()));
}

void MistFrame::compute(const MistField& field, const MistFrameInput& in) {
    // Clearing happens before the early returns, so an empty or fully faded stage leaves no
    // sprites, strands or halo behind.
    sprites.clear();
    for (auto& bucket : strandBuckets) bucket.clear();
    halo.reset();
    glowSum = 0;
    visible = false;
    const double w = in.size.width(), h = in.size.height();
    if (w <= 0 || h <= 0) return;
    const double t = in.clock;
    // Half the diagonal plus 12, the extra distance that carries departing compact particles out
    // of the area.
    const double R = std::hypot(w, h) / 2 + 12;
    const double S = in.compact ? std::clamp(std::min(w, h) * 0.24, 28.0, 72.0) : in.markSize;
    // The tail tops out about 1.29 S above the centre while the ring reaches 1 S below it;
    // lowering by 0.14 S balances the two.
    const QPointF C = in.compact ? QPointF(w / 2, h / 2 + 0.14 * S) : in.markCentre;
    markSize = S;
    markCentre = C;

    const double intro = in.animating ? ease(t) : 1.0;
    // Reaches its end at leave = 0.8, so the full-size stage has faded out before leave gets to 1.
    const double L = launchLeaveProgress(in.leave, 0, 0.8);
    spread = 1 + kSpreadGain * L * L;
    const double V = intro * std::pow(1 - L, 1.3);
    visibility = V;
    // The compact form goes on, because its particles fade by their own leave timing and not by V.
    if (!in.compact && V <= 0) return;
    visible = true;
    const bool spreading = spread != 1;
    auto spreadAbout = [&](QPointF p) { return spreading ? C + (p - C) * spread : p; };
    // Strands and motes share these two waves, which move a point by at most 0.039 of the height.
    auto windY = [&](double x, double y, double time) {
        return h * (y + 0.028 * std::sin(2 * M_PI * x / (0.95 * w) + 3.1 * y + 0.05 * time) +
                    0.011 * std::sin(2 * M_PI * x / (0.41 * w) + 5.3 * y - 0.037 * time));
    };

    // Fog: four drifting banks, neither spread nor quieted.
    const double fogBase = (in.dark ? 0.04 : 0.028) * V;
    for (int i = 0; i < 4; ++i) {
        const Bank& bank = kBanks[i];
        const double W = bank.width * w;
        // The range is the stage plus one bank width, shifted by half a bank, so the jump happens
        // while the bank is outside. With w = 1000 and W = 1100 the centre runs from -550 to 1550.
        const double cx = positiveMod(bank.phase * (w + W) + bank.drift * w * t, w + W) - W / 2;
        const double cy = bank.height * h + 0.02 * h * std::sin(0.07 * t + 6 * bank.phase);
        fog[i] = {QPointF(cx, cy), W / 2, bank.thickness * h / 2, fogBase * bank.strength};
    }

    // Wind strands, their segments sorted into alpha buckets.
    const double strandBase = (in.dark ? 0.16 : 0.13) * V;
    for (int j = 0; j < kBuckets; ++j) bucketAlpha[j] = strandBase * (j + 0.5) / kBuckets;
    for (const MistStrand& strand : field.strands) {
        const double length = strand.length * w;
        const double period = w + 2 * (length + 24);
        // The head wraps from length + 24 past the right edge to the same distance before the left
        // one, so the jump is out of view.
        const double head = positiveMod(strand.x * period + strand.speed * w * t, period) - (length + 24);
        if (head < 0 || head - length > w) continue;
        const double flicker = strand.strength * (0.7 + 0.3 * std::sin(strand.phase + 0.2 * t));
        // Must stay above zero, as the path below divides by it; generate() gives at least 0.008
        // of the width.
        const double speed = strand.speed * w;
        QPointF previous;
        for (int k = 0; k <= kSegmentsPerStrand; ++k) {
            const double back = k * length / kSegmentsPerStrand;
            const double x = head - back;
            // Where the head was when it passed x.
            const QPointF point = spreadAbout(QPointF(x, windY(x, strand.y, t - back / speed)));
            if (k > 0) {
                // The sine tapers the strand towards both ends, and the segment's midpoint decides
                // how far the quiet area dims it. Segments at 0.04 or less are dropped; sigma 0.5
                // goes to index 3.
                const double sigma = flicker * std::sin((k - 0.5) * M_PI / kSegmentsPerStrand) *
                                     quietAt(in.quietRect, (previous + point) / 2);
                if (sigma > 0.04)
                    strandBuckets[std::clamp(int(std::floor(6 * sigma)), 0, kBuckets - 1)].push_back(
                        QLineF(previous, point));
            }
            previous = point;
        }
    }

    // The mark's particles: where each is in its cycle and how strong.
    const double tau = positiveMod(t, 20);
    const int marks = int(field.marks.size());
    m_particles.resize(marks);
    for (int i = 0; i < marks; ++i) {
        const MarkParticle& p = field.marks[i];
        ParticleState& state = m_particles[i];
        // Skipped entries keep stale state, so the sprite loops below must skip the same indices.
        if (in.compact && i % 5 == 0) continue;
        // Time since this particle's arrival. With s = 0.5 and r1 = r2 = 0 that is at 3.7: it
        // gathers from 2.8 to 4.6, glows up from 3.7 to 4.4 and departs at 13.6.
        const double m = tau - (3.4 * p.s + 2 + 0.25 * p.r1);
        const double departure = 12.2 + 2.8 * p.s + 0.6 * p.r2;
        const double gather = ease((0.9 + m) / 1.8) * (1 - ease((tau - departure) / 3.6));
        state.glow = ease(m / 0.7) * (1 - ease((tau - departure) / 3.0));
        const double a = 2 * M_PI * p.s;
        const double r = S * (1 + p.o) * (1 + 0.012 * std::sin(2 * M_PI * t / 4.2 + a));
        double x = r * p.cosTheta;
        // Moving the tail up by 2 S puts its 90° start at -S, where the ring ends at 270°, so the
        // two join.
        double y = r * p.sinTheta - (p.tail ? 2 * S : 0);
        const double u = 1 - gather;
        if (u > 0) {
            const double along =
                S * (p.j * (1 + 0.4 * std::sin(3 * a + 0.15 * t) + 0.2 * std::sin(7 * a - 0.1 * t + 1.3)) +
                     0.07 * std::sin(0.37 * t + p.phi));
            // With q at least 0.08 this stays positive, so loose particles float outside their
            // place on the mark.
            const double across = S * (p.q + 0.06 * std::sin(0.29 * t + 1.3 * p.phi));
            // The direction of travel: with θ on the ring, against it on the tail.
            const double tx = p.tail ? p.sinTheta : -p.sinTheta;
            const double ty = p.tail ? -p.cosTheta : p.cosTheta;
            x += u * (along * tx + across * p.cosTheta + 5 * std::sin(0.21 * t + p.phi));
            y += u * (along * ty + across * p.sinTheta + 4 * std::cos(0.17 * t + p.phi));
        }
        QPointF position = C + QPointF(x, y);
        if (in.compact) {
            // Each particle leaves on its own, in the order the ring was drawn.
            const double lambda = std::clamp((in.leave - 0.28 * p.s) / 0.72, 0.0, 1.0);
            // Departure starts at leave = 0.28 s and takes 0.72, so the last particle finishes at
            // leave = 1. A particle at distance S ends R farther out.
            position = C + (position - C) * (1 + ease(lambda) * R / S);
            state.strength = 1 - lambda * lambda;
        } else {
            position = spreadAbout(position);
            // Dimming uses the position after spreading, where the particle is really drawn.
            state.strength = quietAt(in.quietRect, position) * V;
        }
        state.position = position;
    }

    auto sprite = [this](QPointF at, double diameter, double alpha, bool bloom, MistSprite::Color color, int band,
                         double mix) {
        MistSprite s;
        s.x = float(at.x());
        s.y = float(at.y());
        s.diameter = float(diameter);
        s.alpha = float(std::clamp(alpha, 0.0, 1.0));
        s.bloom = bloom;
        s.color = color;
        s.band = quint8(band);
        s.mix = float(mix);
        sprites.push_back(s);
    };
    const MistSprite::Color particleColor = in.tinted ? MistSprite::Color::tint : MistSprite::Color::band;
    const double b0 = in.dark ? 0.075 : 0.06, b1 = in.dark ? 0.07 : 0.035;
    // First pass: the glows of the ring, and the glow sum for the halo.
    for (int i = 0; i < marks; ++i) {
        if (in.compact && i % 5 == 0) continue;
        const MarkParticle& p = field.marks[i];
        const ParticleState& state = m_particles[i];
        // Strays count towards the halo although they get no glow sprite.
        glowSum += state.glow;
        if (p.stray) continue;
        // As the glow rises the bloom tightens from 6.5 to 5.2 times z, while the dot of the
        // second pass appears.
        sprite(state.position, p.z * (6.5 - 1.3 * state.glow), p.alpha * (b0 + (b1 - b0) * state.glow) * state.strength,
               true, particleColor, p.colorIndex, p.w * state.glow);
    }
    // Motes drift to the right and wrap.
    const double moteBase = in.dark ? 0.5 : 0.42;
    for (const MistMote& mote : field.motes) {
        // Motes wrap 24 pixels outside either edge.
        const double x = positiveMod(mote.x * (w + 48) + mote.drift * w * t, w + 48) - 24;
        const double y = windY(x, mote.y, t) + 6 * std::sin(mote.phase + 0.6 * t);
        const QPointF at = spreadAbout(QPointF(x, y));
        const double alpha =
            mote.strength * (0.55 + 0.45 * std::sin(mote.phase + 0.5 * t)) * moteBase * quietAt(in.quietRect, at) * V;
        // Mix 0 leaves the ink colour unblended, so band 0 has no effect here.
        sprite(at, mote.size, alpha, false, in.tinted ? MistSprite::Color::tint : MistSprite::Color::ink, 0, 0);
    }
    // Second pass: the dots, strays always, the others once they glow.
    for (int i = 0; i < marks; ++i) {
        if (in.compact && i % 5 == 0) continue;
        const MarkParticle& p = field.marks[i];
        const ParticleState& state = m_particles[i];
        if (p.stray) {
            sprite(state.position, p.z, p.alpha * (0.3 + 0.6 * state.glow) * state.strength, false, particleColor,
                   p.colorIndex, p.w * state.glow);
        } else if (state.glow > 0.01) {
            // The dot settles from 1.6 z to z as it lights up.
            sprite(state.position, p.z * (1.6 - 0.6 * state.glow), 0.95 * p.alpha * state.glow * state.strength, false,
                   particleColor, p.colorIndex, p.w * state.glow);
        }
    }

    if (!in.compact) {
        // Averaged over the full particle count, so the halo follows how much of the mark is lit
        // and vanishes with V.
        const double amount = V * glowSum / MistField::kMarks;
        if (amount > 0.01) halo = MistHalo{C, 1.9 * S * spread, (in.dark ? 0.05 : 0.03) * amount};
    }
}

}  // namespace kelto
