#pragma once

// The brand stage's fixed field: 1,400 particles of the mark, 44 wind
// strands and 110 motes, drawn from one generator with one seed, so every
// launch shows the same field.

#include <QColor>

#include <array>
#include <cstdint>
#include <vector>

namespace kelto {

// splitmix64; a draw is (next >> 11) × 2⁻⁵³. Our own, because the standard
// library's distributions differ between implementations.
class MistRandom {
public:
    explicit MistRandom(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next();
    // Uniform in [0, 1).
    double draw();
    // floor(draw × n).
    int below(int n);
    // √(−2 ln max(draw, 1e−9)) × cos(2π × draw).
    double gauss();

private:
    std::uint64_t m_state;
};

struct MarkParticle {
    double s = 0;  // position along the mark, 0..1
    double cosTheta = 0, sinTheta = 0;
    double o = 0;  // lateral offset
    bool tail = false;
    double j = 0, q = 0, phi = 0;
    int colorIndex = 0;  // 0..15
    double z = 0;        // size factor
    double alpha = 0;
    double w = 0;  // how far its band's colour shows as it glows
    bool stray = false;
    double r1 = 0, r2 = 0;
};

struct MistStrand {
    double y = 0, x = 0, speed = 0, length = 0, strength = 0, phase = 0;
};

struct MistMote {
    double y = 0, x = 0, drift = 0, size = 0, strength = 0, phase = 0;
};

struct MistField {
    static constexpr std::uint64_t kSeed = 20260924;
    static constexpr int kMarks = 1400;
    static constexpr int kStrands = 44;
    static constexpr int kMotes = 110;

    std::vector<MarkParticle> marks;
    std::vector<MistStrand> strands;
    std::vector<MistMote> motes;

    static MistField generate();
    // The sixteen band colours: the eight stations and their midpoints,
    // lightened on a light page, set to lightness 0.7 on a dark one.
    static std::array<QColor, 16> colorTable(bool dark);
};

}  // namespace kelto
