/*
 * Checks the mist in two stages: a generated field of particles, strands and motes, and the frame
 * that compute() makes from that field and one input. stage() and compactMark() give the two usual
 * inputs, and the tests change a few values and compare with numbers worked out by hand. A frame
 * is often reused for several calls, so nothing of an earlier call may linger. Some tests pick
 * sprites by index and rely on their order: glows, then motes, then dots.
 */
#include "app/ui/color_math.h"
#include "app/ui/mist_field.h"
#include "app/ui/mist_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kelto {
namespace {

// FNV-1a over every number of the field, each rounded to 1e-9.
std::uint64_t checksum(const MistField& field) {
    std::uint64_t hash = 14695981039346656037ULL;
    // Indexes and flags come through here as doubles too, so a true flag is hashed as the eight
    // bytes of 1000000000. The bytes are taken in memory order, which ties the expected sum to the
    // machine's byte order.
    auto add = [&](double v) {
        // Rounding to an integer absorbs last-bit differences between math libraries and gives 0.0
        // and -0.0 the same bytes.
        const long long n = std::llround(v * 1e9);
        unsigned char bytes[sizeof n];
        std::memcpy(bytes, &n, sizeof n);
        for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ULL;
    };
    for (const MarkParticle& p : field.marks) {
        for (double v : {p.s, p.cosTheta, p.sinTheta, p.o, p.j, p.q, p.phi, p.z, p.alpha, p.w, p.r1, p.r2}) add(v);
        add(p.colorIndex);
        add(p.tail);
        add(p.stray);
    }
    for (const MistStrand& s : field.strands)
        for (double v : {s.y, s.x, s.speed, s.length, s.strength, s.phase}) add(v);
    for (const MistMote& m : field.motes)
        for (double v : {m.y, m.x, m.drift, m.size, m.strength, m.phase}) add(v);
    return hash;
}

MistFrameInput stage(QSizeF size = QSizeF(1000, 800)) {
    MistFrameInput in;
    in.size = size;
    in.clock = 10;
    in.animating = false;
    in.markSize = 152;
    in.markCentre = QPointF(600, 238.64);
    in.quietRect = QRectF(QPointF(64, 520), QPointF(988, 752));
    return in;
}

// Mark size, centre and quiet rectangle are left unset: compute() works out the first two from the
// size, and the rectangle stays empty.
MistFrameInput compactMark(QSizeF size = QSizeF(400, 300)) {
    MistFrameInput in;
    in.size = size;
    in.clock = 10;
    in.animating = false;
    in.compact = true;
    return in;
}

int count(const MistFrame& frame, bool bloom) {
    int n = 0;
    for (const MistSprite& s : frame.sprites) n += s.bloom == bloom;
    return n;
}

TEST(MistField, EveryStageDrawsTheSameField) {
    const MistField a = MistField::generate();
    const MistField b = MistField::generate();
    ASSERT_EQ(a.marks.size(), 1400u);
    ASSERT_EQ(a.strands.size(), 44u);
    ASSERT_EQ(a.motes.size(), 110u);
    EXPECT_EQ(checksum(a), checksum(b));
    // The seed and the generator fix it for good.
    EXPECT_EQ(checksum(a), 13551366833660100856ULL);

    int strays = 0, tails = 0;
    for (const MarkParticle& p : a.marks) {
        strays += p.stray;
        tails += p.tail;
        EXPECT_GE(p.colorIndex, 0);
        EXPECT_LT(p.colorIndex, 16);
        EXPECT_LE(std::abs(p.o), p.stray ? 0.43 : 0.16);
        if (p.tail) {
            EXPECT_EQ(p.colorIndex, 0);
        }
    }
    // This allows 140 to 224 strays around the expected 182. The tails are held closer, to one
    // particle in eight, give or take 2.
    EXPECT_NEAR(strays / 1400.0, 0.13, 0.03);
    EXPECT_NEAR(tails, 175, 2);
    for (const MistStrand& s : a.strands) {
        EXPECT_GE(s.y, 0.03);
        EXPECT_LE(s.y, 0.97);
        EXPECT_GE(s.speed, 0.008);
        EXPECT_LT(s.speed, 0.014);
    }
}

TEST(MistField, ColourTableFollowsThePage) {
    const auto light = MistField::colorTable(false);
    const auto dark = MistField::colorTable(true);
    // This colour has lightness 0.357 and saturation 0.308, so the first light entry should be
    // near 0.417 and 0.369; the cap of 0.55 is not reached.
    const colormath::Hsl station = colormath::toHsl(QColor::fromRgba(0xFF3F6077));
    EXPECT_NEAR(colormath::toHsl(light[0]).lightness, station.lightness + 0.06, 0.01);
    EXPECT_NEAR(colormath::toHsl(light[0]).saturation, std::min(1.2 * station.saturation, 0.55), 0.02);
    for (int k = 0; k < 16; k += 2) EXPECT_NEAR(colormath::toHsl(dark[k]).lightness, 0.7, 0.01) << k;
    // Odd entries are the midpoints of their neighbours.
    EXPECT_NEAR(dark[1].red(), (dark[0].red() + dark[2].red()) / 2.0, 1.0);
    EXPECT_NEAR(dark[15].blue(), (dark[14].blue() + dark[0].blue()) / 2.0, 1.0);
}

// The last two arguments bound the time in which the leave runs. 0.475 is (0.475 - 0.1) / 0.75 =
// 0.5 of the way, and the curve's y there is 0.375 × 0.045 + 0.375 + 0.125 = 0.516875.
TEST(MistFrame, LeaveProgressIsEasedAndClamped) {
    EXPECT_EQ(launchLeaveProgress(0.05, 0.1, 0.85), 0.0);
    EXPECT_EQ(launchLeaveProgress(0.9, 0.1, 0.85), 1.0);
    // The curve's middle, (0.645, 0.045, 0.355, 1.0) at x = 0.5.
    EXPECT_NEAR(launchLeaveProgress(0.475, 0.1, 0.85), 0.516875, 1e-5);
    EXPECT_LT(launchLeaveProgress(0.2, 0.1, 0.85), (0.2 - 0.1) / 0.75);  // slow start
}

TEST(MistFrame, CompactMarkSizeAndCentre) {
    const MistField field = MistField::generate();
    MistFrame frame;
    struct Case {
        QSizeF size;
        double markSize;
    };
    // The sizes fit 0.24 of the shorter side with a floor of 28: 300 gives 72, 200 gives 48, and
    // 100 would give 24 and is raised. For 400 × 300 the centre is at y 150 + 0.14 × 72 = 160.08.
    for (const Case& c : {Case{{100, 100}, 28}, Case{{400, 300}, 72}, Case{{200, 250}, 48}}) {
        frame.compute(field, compactMark(c.size));
        EXPECT_DOUBLE_EQ(frame.markSize, c.markSize);
        EXPECT_EQ(frame.markCentre, QPointF(c.size.width() / 2, c.size.height() / 2 + 0.14 * c.markSize));
    }
    // The frame still holds the last case's sprites, so this also checks that an empty size clears
    // them.
    frame.compute(field, compactMark(QSizeF(0, 300)));
    EXPECT_FALSE(frame.visible);
    EXPECT_TRUE(frame.sprites.empty());
}

TEST(MistFrame, CompactMarkLeavesOutEveryFifthParticle) {
    const MistField field = MistField::generate();
    MistFrame frame;
    frame.compute(field, compactMark());
    int keptRing = 0;
    // Particles 0, 5, 10 and so on drop out, 280 of 1400. Kept strays have a dot but no glow,
    // hence the second condition.
    for (int i = 0; i < 1400; ++i) keptRing += (i % 5 != 0) && !field.marks[i].stray;
    // Settled: every kept particle glows, so each has its dot.
    EXPECT_EQ(count(frame, true), keptRing);
    EXPECT_EQ(count(frame, false), 1120 + 110);
    // The sum takes in the kept strays at 1 each, although they have no glow sprite, so it is 1120
    // and not keptRing.
    EXPECT_NEAR(frame.glowSum, 1120, 1e-6);
    EXPECT_FALSE(frame.halo);  // never in the compact mark
    // No sprite sits where a left-out particle would.
    MistFrameInput full = compactMark();
    full.compact = false;
    full.markCentre = frame.markCentre;
    full.markSize = frame.markSize;
    full.quietRect = QRectF(-1e6, -1e6, 1, 1);
    MistFrame all;
    all.compute(field, full);
    EXPECT_EQ(count(all, false), 1400 + 110);
}

TEST(MistFrame, CompactLeaveFliesOutAndFades) {
    const MistField field = MistField::generate();
    MistFrame frame;
    MistFrameInput in = compactMark();
    in.leave = 1;
    frame.compute(field, in);
    EXPECT_TRUE(frame.visible);  // it keeps painting, at strength 0
    for (const MistSprite& s : frame.sprites) EXPECT_EQ(s.alpha, 0.0f);
    // Half-way the start of the ring has gone further than its end.
    in.leave = 0.5;
    frame.compute(field, in);
    // Half the diagonal of 400 × 300 is 250, so R is 262 and the glow must be more than 72 + 131 =
    // 203 px out.
    const double R = std::hypot(400, 300) / 2 + 12;
    const MistSprite& first = frame.sprites.front();  // particle 1's glow
    const double reach = std::hypot(first.x - frame.markCentre.x(), first.y - frame.markCentre.y());
    EXPECT_GT(reach, 72 + 0.5 * R);
}

// Inside the rectangle the factor is 0.12. At 24 px outside it is 0.56, half way from 0.12 to 1,
// and 48 px out on both axes it is back at 1.
TEST(MistFrame, QuietRectangleCalmsParticlesToTwelvePercent) {
    EXPECT_DOUBLE_EQ(MistFrame::quietAt(QRectF(0, 0, 100, 100), QPointF(50, 50)), 0.12);
    EXPECT_DOUBLE_EQ(MistFrame::quietAt(QRectF(0, 0, 100, 100), QPointF(124, 50)), 0.56);
    EXPECT_DOUBLE_EQ(MistFrame::quietAt(QRectF(0, 0, 100, 100), QPointF(148, 148)), 1.0);
    // The compact mark's empty rectangle at the origin dims its top-left corner.
    EXPECT_DOUBLE_EQ(MistFrame::quietAt(QRectF(), QPointF(0, 0)), 0.12);

    const MistField field = MistField::generate();
    MistFrame calm, free;
    MistFrameInput in = stage();
    in.quietRect = QRectF(0, 0, 1000, 800);
    calm.compute(field, in);
    // A tiny rectangle far off the stage stands for no quiet area; an empty one would still dim
    // the corner at the origin.
    in.quietRect = QRectF(-1e6, -1e6, 1, 1);
    free.compute(field, in);
    ASSERT_EQ(calm.sprites.size(), free.sprites.size());
    for (size_t i = 0; i < 1400 && i < calm.sprites.size(); ++i) {
        // Glows come first in the list, so the first sprite without bloom ends the part compared.
        if (!calm.sprites[i].bloom) break;
        EXPECT_NEAR(calm.sprites[i].alpha, 0.12 * free.sprites[i].alpha, 1e-6) << i;
    }
}

TEST(MistFrame, GlowsAndDotsFollowTheCycle) {
    const MistField field = MistField::generate();
    MistFrame frame;
    MistFrameInput in = stage();
    in.animating = true;
    in.clock = 1.0;  // nobody has arrived: no glow
    frame.compute(field, in);
    int strays = 0, ringGlows = 0;
    for (const MarkParticle& p : field.marks) strays += p.stray;
    ringGlows = 1400 - strays;
    EXPECT_EQ(count(frame, true), ringGlows);
    // Only the strays show dots, at 0.3 × α × strength; motes are the rest.
    EXPECT_EQ(count(frame, false), 110 + strays);
    // The 110 motes lie between the glows and the dots. Dots keep particle order, so this one
    // belongs to the first stray.
    const MistSprite& dot = frame.sprites[ringGlows + 110];
    int firstStray = 0;
    while (!field.marks[firstStray].stray) ++firstStray;
    const MarkParticle& p = field.marks[firstStray];
    const double strength = MistFrame::quietAt(in.quietRect, QPointF(dot.x, dot.y)) * frame.visibility;
    EXPECT_NEAR(dot.alpha, p.alpha * 0.3 * strength, 1e-6);
    EXPECT_FLOAT_EQ(dot.diameter, float(p.z));
}

TEST(MistFrame, HaloShowsOnlyWhileTheRingGlows) {
    const MistField field = MistField::generate();
    MistFrame frame;
    MistFrameInput in = stage();
    frame.compute(field, in);  // still: every glow 1, V = 1
    ASSERT_TRUE(frame.halo);
    EXPECT_DOUBLE_EQ(frame.halo->peak, 0.03);
    EXPECT_DOUBLE_EQ(frame.halo->radius, 1.9 * 152);
    in.dark = true;
    frame.compute(field, in);
    EXPECT_DOUBLE_EQ(frame.halo->peak, 0.05);

    in.animating = true;
    for (double clock : {1.5, 2.05, 19.9}) {
        in.clock = clock;
        frame.compute(field, in);
        EXPECT_FALSE(frame.halo) << clock << ": mean glow " << frame.glowSum / 1400 << " V " << frame.visibility;
    }
    in.clock = 8;
    frame.compute(field, in);
    EXPECT_TRUE(frame.halo);

    // The leave spreads the halo with the mark, and the full stage goes once
    // V reaches 0 (leave 0.8).
    in.leave = 0.4;
    frame.compute(field, in);
    // 0.4 is the middle of 0 to 0.8, so L is about 0.5169, the spread 1.294, V 0.388 and the
    // halo's radius 373.7.
    const double L = launchLeaveProgress(0.4, 0, 0.8);
    EXPECT_NEAR(frame.spread, 1 + 1.1 * L * L, 1e-9);
    EXPECT_NEAR(frame.visibility, std::pow(1 - L, 1.3), 1e-9);
    EXPECT_NEAR(frame.halo->radius, 1.9 * 152 * frame.spread, 1e-9);
    in.leave = 0.8;
    frame.compute(field, in);
    EXPECT_FALSE(frame.visible);
    EXPECT_TRUE(frame.sprites.empty());
}

MistField oneStrand(double x, double strength) {
    MistField field;
    field.strands.push_back({0.5, x, 0.01, 0.2, strength, 0});
    return field;
}

TEST(MistFrame, StrandsDrawOnlyInsideTheAreaAndAboveTheFloor) {
    MistFrame frame;
    MistFrameInput in = stage();
    in.clock = 0;
    in.quietRect = QRectF(-1e6, -1e6, 1, 1);
    auto segments = [&] {
        int n = 0;
        for (const auto& bucket : frame.strandBuckets) n += int(bucket.size());
        return n;
    };
    // Period 1000 + 2 × (200 + 24) = 1448: x × 1448 − 224 is the head at t 0.
    struct Case {
        double head;
        bool drawn;
    };
    // The strand trails 200 px to the left of its head. With the head at 1100 its tail still
    // starts at 900, on the stage; at 1210 the tail starts at 1010 and nothing is left to draw.
    for (const Case& c : {Case{-10, false}, Case{100, true}, Case{1100, true}, Case{1210, false}}) {
        frame.compute(oneStrand((c.head + 224) / 1448, 1.0), in);
        EXPECT_EQ(segments() > 0, c.drawn) << c.head;
    }
    // A strand too weak for any segment to pass 0.04 draws nothing.
    frame.compute(oneStrand((500 + 224) / 1448.0, 0.04 / 0.7), in);
    EXPECT_EQ(segments(), 0);
    frame.compute(oneStrand((500 + 224) / 1448.0, 1.0), in);
    EXPECT_EQ(segments(), 14);
    // Segments are grouped by strength into six steps. The last one is drawn at the middle of its
    // range, 5.5 / 6 of 0.13, about 0.119.
    EXPECT_NEAR(frame.bucketAlpha[5], 0.13 * 5.5 / 6, 1e-9);
}

TEST(MistFrame, FogBankWrapsWhollyToTheLeft) {
    const MistField field;
    MistFrame frame;
    MistFrameInput in = stage();
    // Bank 0: W = 1100; it has drifted one period (2100 px at 6 px/s) at 315 s.
    in.clock = 0.9 * 2100 / 6.0 - 0.01;
    frame.compute(field, in);
    // The bank covers 0.9 × 2100 = 1890 px by now, so it began at -340, 210 px into its path. With
    // its centre at 1550 its left edge meets the stage's right edge, and it wraps out of sight.
    EXPECT_NEAR(frame.fog[0].centre.x(), 1000 + 550, 0.1);
    // These 0.02 s are worth 0.12 px of drift, so the jump to -550 comes from the wrap.
    in.clock += 0.02;
    frame.compute(field, in);
    EXPECT_NEAR(frame.fog[0].centre.x(), -550, 0.1);
    EXPECT_DOUBLE_EQ(frame.fog[0].halfWidth, 550);
    EXPECT_DOUBLE_EQ(frame.fog[0].halfHeight, 80);
    EXPECT_DOUBLE_EQ(frame.fog[0].alpha, 0.028);
}

}  // namespace
}  // namespace kelto
