/*
 * Builds the particles, strands and motes of a fixed field from one seeded random stream, and the
 * colour table that a particle's colorIndex points into. Every draw advances the same generator
 * state, so the result depends on the exact number and order of draws: marks, then strands, then
 * motes. Inserting, dropping or reordering a draw changes what is generated after it.
 */
#include "app/ui/mist_field.h"

#include "app/ui/color_math.h"

#include <algorithm>
#include <cmath>

namespace kelto {

std::uint64_t MistRandom::next() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The top 53 bits fit a double exactly, so the largest draw stays below 1 instead of rounding up
// to it.
double MistRandom::draw() { return double(next() >> 11) * 0x1.0p-53; }

int MistRandom::below(int n) { return int(std::floor(draw() * n)); }

double MistRandom::gauss() {
    // The lower bound keeps log() finite when the draw is 0. Two separate statements fix which
    // draw becomes u and which v.
    const double u = std::max(draw(), 1e-9);
    const double v = draw();
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
}

MistField MistField::generate() {
    MistRandom rng(kSeed);
    MistField field;
    field.marks.reserve(kMarks);
    for (int i = 0; i < kMarks; ++i) {
        MarkParticle p;
        p.stray = rng.draw() < 0.13;
        if (p.stray) {
            // Strays lie 0.19 to 0.43 off the line, clear of the 0.16 limit of the others.
            const double magnitude = 0.19 + 0.24 * rng.draw();
            p.o = rng.below(2) == 0 ? magnitude : -magnitude;
        } else {
            p.o = std::clamp(0.062 * rng.gauss(), -0.16, 0.16);
        }
        // One particle per slot of width 1/kMarks, so s rises with i and the mark is covered
        // evenly.
        p.s = (i + rng.draw()) / kMarks;
        p.tail = p.s >= 0.875;
        // The ring runs from −45° round to 270° over the first 87.5 %, the
        // tail from 90° back to 45°.
        const double degrees = p.tail ? 90 - (p.s - 0.875) * 45 / 0.125 : p.s / 0.875 * 315 - 45;
        // At s = 0.4375 the angle is 112.5°; on the tail, s = 0.9375 gives 67.5°.
        const double theta = degrees * M_PI / 180;
        p.cosTheta = std::cos(theta);
        p.sinTheta = std::sin(theta);
        const double ringAngle = p.tail ? 0 : std::fmod(degrees + 90, 360.0);
        p.j = 0.3 * rng.gauss();
        p.q = 0.08 + 0.42 * rng.draw();
        p.phi = 2 * M_PI * rng.draw();
        // Each index spans 22.5°: the 112.5° particle has ring angle 202.5 and index 9. Tail
        // particles get index 0.
        p.colorIndex = int(std::floor(ringAngle / 22.5)) % 16;
        p.z = p.stray ? 1.3 + 0.9 * rng.draw() : 1.9 + 1.7 * rng.draw();
        p.alpha = p.stray ? 0.4 + 0.3 * rng.draw() : 0.62 + 0.38 * rng.draw();
        // Ordinary particles on the inner side stay at 0.62; the weight rises to 1 at offset 0.16.
        p.w = p.stray ? 0.45 : 0.62 + 0.38 * std::clamp(p.o / 0.16, 0.0, 1.0);
        p.r1 = rng.draw();
        p.r2 = rng.draw();
        field.marks.push_back(p);
    }
    field.strands.reserve(kStrands);
    for (int i = 0; i < kStrands; ++i) {
        MistStrand s;
        static constexpr double kLanes[] = {0.16, 0.4, 0.62};
        // About 28 % of strands lie at a free height; the others scatter around three lanes.
        if (rng.draw() >= 0.72) {
            s.y = 0.04 + 0.92 * rng.draw();
        } else {
            const double lane = kLanes[rng.below(3)];
            s.y = lane + 0.045 * rng.gauss();
        }
        // The Gaussian scatter can pass the edges, so the height is limited after both branches.
        s.y = std::clamp(s.y, 0.03, 0.97);
        s.x = rng.draw();
        s.speed = 0.008 + 0.006 * rng.draw();
        s.length = 0.1 + 0.17 * rng.draw();
        s.strength = 0.35 + 0.65 * rng.draw();
        s.phase = 2 * M_PI * rng.draw();
        field.strands.push_back(s);
    }
    field.motes.reserve(kMotes);
    for (int i = 0; i < kMotes; ++i) {
        MistMote m;
        m.y = rng.draw();
        m.x = rng.draw();
        m.drift = 0.004 + 0.01 * rng.draw();
        m.size = 1.1 + 0.9 * rng.draw();
        m.strength = 0.25 + 0.5 * rng.draw();
        m.phase = 2 * M_PI * rng.draw();
        field.motes.push_back(m);
    }
    return field;
}

std::array<QColor, 16> MistField::colorTable(bool dark) {
    static constexpr QRgb kStations[8] = {0xFF3F6077, 0xFF5C4A70, 0xFF8C5F78, 0xFF9D6470,
                                          0xFFB2A88F, 0xFF5F6556, 0xFF365654, 0xFF3A6370};
    std::array<QColor, 8> stations;
    for (int k = 0; k < 8; ++k) {
        colormath::Hsl hsl = colormath::toHsl(QColor::fromRgba(kStations[k]));
        if (dark) {
            // One lightness for all stations leaves hue and the capped saturation to tell them
            // apart.
            hsl.lightness = 0.7;
            hsl.saturation = std::min(1.35 * hsl.saturation, 0.55);
        } else {
            hsl.lightness = std::clamp(hsl.lightness + 0.06, 0.0, 1.0);
            hsl.saturation = std::min(1.2 * hsl.saturation, 0.55);
        }
        stations[k] = colormath::fromHsl(hsl);
    }
    std::array<QColor, 16> table;
    for (std::size_t k = 0; k < 8; ++k) {
        // The modulo pairs station 7 with station 0, so entry 15 closes the colour circle.
        const QColor a = stations[k], b = stations[(k + 1) % 8];
        table[2 * k] = a;
        auto mid = [](int x, int y) { return int(std::lround((x + y) / 2.0)); };
        table[2 * k + 1] = QColor(mid(a.red(), b.red()), mid(a.green(), b.green()), mid(a.blue(), b.blue()),
                                  mid(a.alpha(), b.alpha()));
    }
    return table;
}

}  // namespace kelto
