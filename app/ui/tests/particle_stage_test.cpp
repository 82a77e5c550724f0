#include "app/ui/kelto_colors.h"
#include "app/ui/tests/widget_test_support.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/ui/views/kelto_loading_mark.h"
#include "app/ui/views/kelto_particle_stage.h"
#include "app/ui/views/mist_painter.h"

#include "engine/testing/test_support.h"

#include <QPainter>
#include <QThreadPool>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace kelto {
namespace {

class ParticleStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::setAnimations(true);
        KeltoColors::use(InterfaceTheme::mist);
    }
    void TearDown() override {
        desktopsettings::clearOverrides();
        KeltoColors::use(InterfaceTheme::light);
    }
    static KeltoParticleStage::Options fullStage(bool still) {
        KeltoParticleStage::Options options;
        options.markCentre = QPointF(600, 238.64);
        options.markSize = 152;
        options.quietRect = QRectF(QPointF(64, 520), QPointF(988, 752));
        options.still = still;
        return options;
    }
    // The stage over the page colour, as the launch page shows it.
    static QImage picture(KeltoParticleStage& stage) {
        QImage image(stage.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(KeltoColors::paperSoft());
        stage.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    test::ScopedManualClock m_clock;
};

TEST_F(ParticleStageTest, StillStageStandsAtTenSecondsAndSchedulesNothing) {
    KeltoParticleStage stage(fullStage(true));
    stage.resize(1000, 800);
    EXPECT_EQ(stage.clock(), KeltoParticleStage::kStillClock);
    EXPECT_FALSE(stage.isTicking());
    EXPECT_EQ(m_clock->frameListeners(), 0);
    const QImage still = picture(stage);
    EXPECT_TRUE(stage.lastFrame().halo);  // every particle gathered and glowing

    // Running, it keeps time from its offset on the clock's frames.
    stage.setOptions(fullStage(false));
    EXPECT_TRUE(stage.isTicking());
    EXPECT_EQ(stage.clock(), 0.0);
    test::advanceFrames(*m_clock, 3000);
    EXPECT_NEAR(stage.clock(), 3.0, 0.02);
    stage.setOptions(fullStage(true));
    EXPECT_FALSE(stage.isTicking());
    EXPECT_EQ(stage.clock(), KeltoParticleStage::kStillClock);
    EXPECT_EQ(m_clock->frameListeners(), 0);
}

TEST_F(ParticleStageTest, PicturesOfTheStageInTwoThemes) {
    const QString dir = test::artifactDir(QStringLiteral("launch"));
    for (InterfaceTheme theme : {InterfaceTheme::mist, InterfaceTheme::midnight}) {
        KeltoColors::use(theme);
        const QString name = theme == InterfaceTheme::mist ? QStringLiteral("mist") : QStringLiteral("midnight");
        KeltoParticleStage still(fullStage(true));
        still.resize(1000, 800);
        const QImage settled = picture(still);
        ASSERT_TRUE(settled.save(dir + QStringLiteral("/stage-still-%1.png").arg(name)));
        // The ring's band colours show where the mark is drawn.
        const QColor onRing = settled.pixelColor(600 - 152, 239);
        EXPECT_NE(onRing.rgb(), KeltoColors::paperSoft().rgb()) << name.toStdString();

        KeltoParticleStage running(fullStage(false));
        running.resize(1000, 800);
        test::advanceFrames(*m_clock, 3000);
        const QImage cycling = picture(running);
        ASSERT_TRUE(cycling.save(dir + QStringLiteral("/stage-3s-%1.png").arg(name)));
        EXPECT_NE(cycling, settled);
    }
}

TEST_F(ParticleStageTest, SpritesAreTintedOncePerPaletteAndTint) {
    KeltoParticleStage stage(fullStage(true));
    stage.resize(400, 300);
    picture(stage);
    picture(stage);
    EXPECT_EQ(stage.tintBuilds(), 1);
    KeltoColors::use(InterfaceTheme::midnight);
    picture(stage);
    EXPECT_EQ(stage.tintBuilds(), 2);
    KeltoParticleStage::Options tinted = fullStage(true);
    tinted.tint = QColor(Qt::red);
    stage.setOptions(tinted);
    picture(stage);
    EXPECT_EQ(stage.tintBuilds(), 3);
    picture(stage);
    EXPECT_EQ(stage.tintBuilds(), 3);
}

// Sprites are blended by our own code: each its radial profile at its size,
// colour and alpha, wherever the painter's transform puts it.
TEST_F(ParticleStageTest, SpritesAreBlendedAtTheirSizeAlphaAndPlace) {
    MistPainter painter;
    MistFrame frame;
    frame.visible = true;
    const QColor ink = QColor::fromRgb(0x20, 0x40, 0x80);
    auto sprite = [](float x, float y, float diameter, float alpha, bool bloom) {
        MistSprite s;
        s.x = x;
        s.y = y;
        s.diameter = diameter;
        s.alpha = alpha;
        s.bloom = bloom;
        s.color = MistSprite::Color::ink;
        return s;
    };
    auto paint = [&](double scale) {
        QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.scale(scale, scale);
        painter.paint(p, frame, MistPainter::Look{ink, false, std::nullopt}, QSizeF(80 / scale, 40 / scale));
        return image;
    };
    frame.sprites = {sprite(20, 20, 10, 1.0f, false), sprite(60, 20, 10, 0.5f, false)};
    QImage image = paint(1);
    // A dot holds its colour to 45 % of its radius.
    EXPECT_EQ(image.pixelColor(19, 19).rgba(), ink.rgba());
    EXPECT_EQ(image.pixelColor(20, 21).rgba(), ink.rgba());
    EXPECT_NEAR(image.pixelColor(59, 19).alpha(), 128, 2);
    EXPECT_EQ(qAlpha(image.pixel(26, 20)), 0);
    EXPECT_EQ(qAlpha(image.pixel(20, 14)), 0);
    EXPECT_GT(qAlpha(image.pixel(23, 20)), 40);  // the fading rim
    EXPECT_LT(qAlpha(image.pixel(23, 20)), 220);
    // Symmetric about its centre.
    EXPECT_EQ(image.pixel(17, 20), image.pixel(22, 20));
    EXPECT_EQ(image.pixel(20, 17), image.pixel(20, 22));

    // A glow falls off from its centre; two sprites add up over each other.
    frame.sprites = {sprite(20, 20, 20, 1.0f, true)};
    image = paint(1);
    EXPECT_GT(qAlpha(image.pixel(19, 19)), 230);
    EXPECT_NEAR(qAlpha(image.pixel(20 + 3, 20)), 0.62 * 255, 25);
    EXPECT_EQ(qAlpha(image.pixel(31, 20)), 0);
    frame.sprites = {sprite(20, 20, 10, 0.5f, false), sprite(20, 20, 10, 0.5f, false)};
    EXPECT_NEAR(qAlpha(paint(1).pixel(19, 19)), 191, 3);

    // Half the scale: half the place and half the size.
    frame.sprites = {sprite(40, 40, 20, 1.0f, false)};
    image = paint(0.5);
    EXPECT_EQ(image.pixelColor(19, 19).rgba(), ink.rgba());
    EXPECT_EQ(qAlpha(image.pixel(26, 20)), 0);
}

// A sprite's row, four pixels at a time or one, is the plain premultiplied
// blend of each channel: rows of every length about four, every alpha's
// edge, coverage from none to full over varied ground.
TEST_F(ParticleStageTest, ASpriteRowIsThePlainBlendOfEachChannel) {
    auto plain = [](quint32 dst, quint32 color, quint32 m, quint32 alpha) {
        const quint32 s = ((m + (m >> 7)) * alpha) >> 8;
        quint32 src[4], out = 0;
        for (int c = 0; c < 4; ++c) src[c] = (((color >> (8 * c)) & 0xff) * s) >> 8;
        const quint32 keep = 256 - (src[3] + (src[3] >> 7));
        for (int c = 0; c < 4; ++c) out |= (src[c] + ((((dst >> (8 * c)) & 0xff) * keep) >> 8)) << (8 * c);
        return out;
    };
    quint64 state = 7;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return quint32(state >> 33);
    };
    const quint32 color = qPremultiply(qRgba(0x20, 0x90, 0xe0, 0xff));
    for (const quint32 alpha : {0u, 1u, 77u, 128u, 255u, 256u}) {
        for (int count = 1; count <= 13; ++count) {
            std::vector<quint8> coverage(static_cast<size_t>(count));
            std::vector<quint32> line(static_cast<size_t>(count)), expected(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                coverage[size_t(i)] = quint8(i % 5 == 0 ? 0 : i % 5 == 1 ? 255 : next() & 0xff);
                const quint32 a = next() & 0xff;
                line[size_t(i)] =
                    qPremultiply(qRgba(int(next() & 0xff), int(next() & 0xff), int(next() & 0xff), int(a)));
                expected[size_t(i)] = plain(line[size_t(i)], color, coverage[size_t(i)], alpha);
            }
            MistPainter::blendRow(line.data(), coverage.data(), count, color, alpha);
            EXPECT_EQ(line, expected) << "alpha " << alpha << ", " << count << " pixels";
        }
    }
}

// Faint sprites are blended only where their coverage can show: below the
// least visible coverage a blend leaves every pixel exactly as it was, and
// at it a clear pixel changes.
TEST_F(ParticleStageTest, CoverageBelowTheLeastVisibleLeavesPixelsAsTheyWere) {
    const quint32 color = qPremultiply(qRgba(0xff, 0xff, 0xff, 0xff));
    const std::vector<quint32> ground = {0u, 0xffffffffu, qPremultiply(qRgba(0x80, 0x10, 0xf0, 0x7f)), 0x01010101u};
    for (quint32 alpha = 0; alpha <= 256; ++alpha) {
        const int least = MistPainter::leastVisibleCoverage(alpha);
        for (int m = 0; m < std::min(least, 256); ++m) {
            std::vector<quint32> line = ground;
            const std::vector<quint8> coverage(line.size(), quint8(m));
            MistPainter::blendRow(line.data(), coverage.data(), int(line.size()), color, alpha);
            ASSERT_EQ(line, ground) << "alpha " << alpha << ", coverage " << m;
        }
        if (least > 255) {
            EXPECT_LE(alpha, 1u);  // even full coverage rounds away
            continue;
        }
        quint32 clear = 0;
        const quint8 m = quint8(least);
        MistPainter::blendRow(&clear, &m, 1, color, alpha);
        EXPECT_NE(clear, 0u) << "alpha " << alpha;
    }
}

// Strands are drawn by our own code as Qt draws its thin smoothed pen: the
// same pixels within a few levels, flat, slanted, steep, short and off the
// edge, and the same ink along each.
TEST_F(ParticleStageTest, StrandsAreDrawnAsQtDrawsAThinPen) {
    const QColor ink = QColor::fromRgb(0x20, 0x40, 0x80);
    const std::vector<QLineF> lines = {{10.3, 20.7, 40.9, 27.2}, {5.5, 5.5, 5.5, 15.0},    {50.2, 4.1, 58.7, 30.6},
                                       {70.0, 10.0, 71.2, 10.4}, {80.6, 35.3, 96.1, 31.9}, {-5.0, 38.2, 12.0, 36.1},
                                       {90.0, 2.0, 112.0, 9.0}};
    QImage expected(100, 42, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ink, 0.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLines(lines.data(), int(lines.size()));
    }
    MistFrame frame;
    frame.visible = true;
    frame.bucketAlpha[MistFrame::kBuckets - 1] = 1.0;
    frame.strandBuckets[MistFrame::kBuckets - 1] = lines;
    QImage image(expected.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        MistPainter painter;
        painter.paint(p, frame, MistPainter::Look{ink, false, std::nullopt}, QSizeF(image.size()));
    }
    double drawn = 0, wanted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y), b = expected.pixel(x, y);
            drawn += qAlpha(a), wanted += qAlpha(b);
            EXPECT_NEAR(qAlpha(a), qAlpha(b), 40) << x << ", " << y;
            EXPECT_NEAR(qBlue(a), ink.blue() * qAlpha(a) / 255.0, 2) << x << ", " << y;  // premultiplied ink
        }
    }
    EXPECT_NEAR(drawn, wanted, 0.03 * wanted);
}

// The layer is cleared and drawn only where sprites fell, in tiles: the
// picture is the same wherever the sprites lie against the tiles, close
// together, far apart or across a tile's edge, frame after frame.
TEST_F(ParticleStageTest, SpritesShowWhereverTheyFallAgainstTheTiles) {
    MistPainter painter;
    MistFrame frame;
    frame.visible = true;
    const QColor ink = QColor::fromRgb(0x20, 0x40, 0x80);
    const QPointF places[] = {{10, 10},  {31, 12},  {32, 33},   {33, 62}, {63.5, 31}, {96, 95},
                              {160, 64}, {200, 20}, {230, 110}, {290, 5}, {140, 2},   {100, 118}};
    auto paint = [&](QPoint shift) {
        frame.sprites.clear();
        for (const QPointF& p : places) {
            MistSprite s;
            s.x = float(p.x() + shift.x());
            s.y = float(p.y() + shift.y());
            s.diameter = 6;
            s.alpha = 1;
            s.color = MistSprite::Color::ink;
            frame.sprites.push_back(s);
        }
        QImage image(340, 170, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        painter.paint(p, frame, MistPainter::Look{ink, false, std::nullopt}, QSizeF(image.size()));
        p.end();
        return image.copy(QRect(shift, QSize(300, 120)));
    };
    const QImage first = paint(QPoint());
    for (const QPointF& p : places) {
        EXPECT_EQ(first.pixelColor(p.toPoint()).rgba(), ink.rgba()) << p.x() << ", " << p.y();
    }
    for (const QPoint shift : {QPoint(1, 0), QPoint(5, 3), QPoint(17, 29), QPoint(31, 1), QPoint(0, 0)}) {
        EXPECT_EQ(paint(shift), first) << shift.x() << ", " << shift.y();
    }
}

// The halo grows with the leave's spread and is drawn from one buffer made
// with the first halo, each size packed at its start: at every size,
// growing, shrinking or past the widest spread the buffer was made for, it
// is the picture a painter making it afresh draws, and has its gradient's
// profile in every quarter.
TEST_F(ParticleStageTest, TheHaloAtEverySpreadIsTheOneMadeAfresh) {
    const QColor ink = QColor::fromRgb(0x20, 0x40, 0x80);
    auto frameAt = [](double spread) {
        MistFrame frame;
        frame.visible = true;
        frame.spread = spread;
        frame.halo = MistHalo{QPointF(160, 120), 40.25 * spread, 1.0};
        return frame;
    };
    auto paint = [&](MistPainter& painter, const MistFrame& frame) {
        QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        painter.paint(p, frame, MistPainter::Look{ink, false, std::nullopt}, QSizeF(320, 240));
        return image;
    };
    // The gradient's stops: 0 at the centre, 0.35 at 32 %, 1 at 53 %, 0.3 at
    // 72 %, 0 at the rim.
    auto expectedAlpha = [](double t) {
        const double at[] = {0, 0.32, 0.53, 0.72, 1}, alpha[] = {0, 0.35, 1, 0.3, 0};
        if (t >= 1) return 0.0;
        int i = 0;
        while (at[i + 1] < t) ++i;
        return 255 * (alpha[i] + (alpha[i + 1] - alpha[i]) * (t - at[i]) / (at[i + 1] - at[i]));
    };
    MistPainter warm;
    paint(warm, frameAt(1.0));
    QThreadPool::globalInstance()->waitForDone();
    for (double spread : {1.0, 1.3, 2.1, 1.6, 2.6, 1.05}) {
        const MistFrame frame = frameAt(spread);
        MistPainter fresh;
        const QImage image = paint(warm, frame);
        EXPECT_EQ(image, paint(fresh, frame)) << spread;
        const double r = frame.halo->radius, side = std::ceil(2 * r);
        // Where the painter puts it: its corner on a whole pixel.
        const QPointF corner = (QPointF(160, 120) - QPointF(side / 2, side / 2)).toPoint();
        for (QPointF d :
             {QPointF(0.53, 0), QPointF(-0.4, -0.2), QPointF(0.1, 0.6), QPointF(-0.5, 0.5), QPointF(0.9, -0.3)}) {
            const QPointF p = corner + QPointF(side / 2, side / 2) + d * r;
            const QPoint pixel(int(std::floor(p.x())), int(std::floor(p.y())));
            const QPointF centreOfPixel = QPointF(pixel) + QPointF(0.5, 0.5) - corner - QPointF(side / 2, side / 2);
            const double t = std::hypot(centreOfPixel.x(), centreOfPixel.y()) / r;
            EXPECT_NEAR(qAlpha(image.pixel(pixel)), expectedAlpha(t), 3) << spread << " at " << d.x() << "," << d.y();
        }
    }
    QCoreApplication::processEvents();
}

// Fog banks and the sprite layer begun ahead on workers draw the frame a
// painter making them itself draws; made for another size or ink, they are
// not used.
TEST_F(ParticleStageTest, PreparedFogAndLayerDrawTheSameFrame) {
    const MistField field = MistField::generate();
    auto frameOf = [&](QSizeF size) {
        MistFrameInput in;
        in.size = size;
        in.clock = 10;
        in.markCentre = QPointF(size.width() / 2, size.height() / 3);
        in.markSize = 120;
        in.animating = false;
        MistFrame frame;
        frame.compute(field, in);
        return frame;
    };
    const QSize size(700, 450);
    const MistFrame frame = frameOf(QSizeF(size));
    const MistPainter::Look look{KeltoColors::ink(), false, std::nullopt};
    auto paint = [&](MistPainter& painter) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        painter.paint(p, frame, look, QSizeF(size));
        return image;
    };
    MistPainter plain;
    const QImage expected = paint(plain);
    struct Case {
        const char* name;
        QSizeF preparedFor;
        QColor ink;
        bool wait;
    };
    for (const Case& c : {Case{"racing", QSizeF(size), look.ink, false}, Case{"done", QSizeF(size), look.ink, true},
                          Case{"other size", QSizeF(900, 300), look.ink, true},
                          Case{"other ink", QSizeF(size), QColor(Qt::red), true}}) {
        MistPainter painter;
        painter.prepare(frameOf(c.preparedFor), c.ink, c.preparedFor.toSize());
        if (c.wait) QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(paint(painter), expected) << c.name;
    }
}

// A large sprite layer drawn in two bands on two threads is the one drawn
// in one pass, frame after frame (what the last frame drew is cleared
// band by band), through a smaller stage and back, and in the leave.
TEST_F(ParticleStageTest, ALayerDrawnInTwoBandsIsTheOneDrawnWhole) {
    const MistField field = MistField::generate();
    const MistPainter::Look look{KeltoColors::ink(), false, std::nullopt};
    MistPainter banded;
    struct Step {
        QSize size;
        double clock, leave;
    };
    const Step steps[] = {{{1000, 800}, 4.0, 0},   {{1000, 800}, 4.3, 0},   {{1000, 800}, 9.0, 0},
                          {{760, 620}, 9.2, 0},    {{1000, 800}, 9.4, 0},   {{1000, 800}, 9.6, 0.3},
                          {{1000, 800}, 9.7, 0.5}, {{1440, 900}, 12.0, 0.1}};
    for (const Step& step : steps) {
        MistFrameInput in;
        in.size = QSizeF(step.size);
        in.clock = step.clock;
        in.markCentre = QPointF(step.size.width() * 0.6, step.size.height() * 0.3);
        in.markSize = 152;
        in.leave = step.leave;
        MistFrame frame;
        frame.compute(field, in);
        auto paint = [&](MistPainter& painter) {
            QImage image(step.size, QImage::Format_ARGB32_Premultiplied);
            image.fill(KeltoColors::paperSoft());
            QPainter p(&image);
            painter.paint(p, frame, look, in.size);
            return image;
        };
        MistPainter whole;
        whole.setSplitsLayer(false);
        EXPECT_EQ(paint(banded), paint(whole)) << step.size.width() << " at " << step.clock;
    }
}

TEST_F(ParticleStageTest, LeaveSpreadsAndFadesTheFullStage) {
    KeltoAnimationController leave(100);
    KeltoParticleStage::Options options = fullStage(true);
    options.leave = &leave;
    KeltoParticleStage stage(options);
    stage.resize(1000, 800);
    picture(stage);
    EXPECT_EQ(stage.lastFrame().spread, 1.0);
    leave.setValue(0.4);
    picture(stage);
    EXPECT_GT(stage.lastFrame().spread, 1.2);
    leave.setValue(0.8);
    const QImage gone = picture(stage);
    EXPECT_FALSE(stage.lastFrame().visible);
    QImage plain(gone.size(), gone.format());
    plain.fill(KeltoColors::paperSoft());
    EXPECT_EQ(gone, plain);
}

// Through the leave the blurred mark is drawn in a layer and working rows
// made ahead and kept across frames: every blur, as it grows and shrinks,
// paints what a mark making them afresh paints, and a layer made for a
// smaller size is left unused.
TEST_F(ParticleStageTest, TheBlurredMarkIsTheOneMadeAfresh) {
    struct Case {
        const char* name;
        QSize prepared, painted;
    };
    const Case cases[] = {
        {"made for its size", QSize(400, 300), QSize(400, 300)},
        {"made for a smaller size", QSize(160, 120), QSize(400, 300)},
    };
    KeltoAnimationController leave(100);
    leave.setValue(0.3);
    auto picture = [](KeltoParticleStage& stage, double sigma) {
        stage.setBlur(sigma);
        QImage image(stage.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        stage.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    for (const Case& c : cases) {
        KeltoLoadingMark kept(false, false, &leave);
        kept.resize(c.prepared);
        kept.prepareBlur();
        QThreadPool::globalInstance()->waitForDone();
        kept.resize(c.painted);
        for (double sigma : {1.0, 2.4, 5.5, 3.1, 2.0, 0.7}) {
            KeltoLoadingMark fresh(false, false, &leave);
            fresh.resize(c.painted);
            const QImage image = picture(kept, sigma);
            EXPECT_EQ(image, picture(fresh, sigma)) << c.name << " at " << sigma;
            EXPECT_GT(qAlpha(image.pixel(200, 150)), 0) << c.name << " at " << sigma;
        }
    }
    QThreadPool::globalInstance()->waitForDone();
}

// A frame drawn ahead on a worker is the frame drawn in the paint: sharp
// and blurred, full and compact, moving on, and with inputs that change
// after it was begun (those frames are drawn afresh).
TEST_F(ParticleStageTest, AFrameDrawnAheadIsTheOneDrawnInItsPaint) {
    struct Step {
        double leave, blur;
        QPointF offset;
        bool changedAfter;  // the leave moves on after the frame is begun
    };
    const Step steps[] = {
        {0.0, 0, {}, false},          {0.05, 0, {1.25, -0.5}, false},
        {0.1, 0, {1.25, -0.5}, true}, {0.3, 2.4, {}, false},
        {0.35, 2.4, {0.5, 2}, true},  {0.4, 5.5, {0.5, 2}, false},
        {0.45, 0.2, {}, false},       {0.5, 0, {}, true},
    };
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "full");
        KeltoAnimationController leave(1000);
        KeltoParticleStage::Options options = compact ? KeltoParticleStage::Options{} : fullStage(false);
        options.compact = compact;
        options.leave = &leave;
        KeltoParticleStage::Options plain = options;
        options.drawAhead = true;
        // Only a stage asked to draws ahead, and only while shown.
        KeltoParticleStage ahead(options), inline_(plain);
        for (KeltoParticleStage* stage : {&ahead, &inline_})
            stage->resize(compact ? QSize(400, 300) : QSize(1000, 800));
        ahead.show();
        inline_.show();
        auto paint = [](KeltoParticleStage& stage) {
            QImage image(stage.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(KeltoColors::paperSoft());
            stage.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        for (const Step& step : steps) {
            test::advanceFrames(*m_clock, 300);
            paint(ahead);  // where it paints is known from its last paint
            leave.setValue(step.leave);
            for (KeltoParticleStage* stage : {&ahead, &inline_}) {
                stage->setBlur(step.blur);
                stage->setPaintOffset(step.offset);
            }
            ahead.drawAhead();
            if (step.changedAfter) leave.setValue(step.leave + 0.02);
            const int before = ahead.framesDrawnAhead();
            EXPECT_EQ(paint(ahead), paint(inline_)) << "at " << step.leave;
            EXPECT_EQ(ahead.framesDrawnAhead() - before, step.changedAfter ? 0 : 1) << "at " << step.leave;
        }
        EXPECT_EQ(inline_.framesDrawnAhead(), 0);
    }
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(ParticleStageTest, LoadingMarkIsCompactTwoSecondsInAndStillUnderReducedMotion) {
    KeltoLoadingMark mark(false, false, nullptr);
    mark.resize(400, 300);
    EXPECT_TRUE(mark.options().compact);
    EXPECT_EQ(mark.clock(), KeltoLoadingMark::kTimeOffset);
    EXPECT_TRUE(mark.isTicking());
    test::setAnimations(false);
    KeltoLoadingMark reduced(false, true, nullptr);
    EXPECT_FALSE(reduced.isTicking());
    EXPECT_EQ(reduced.clock(), KeltoParticleStage::kStillClock);

    // Neutral marks are grey by the page: #696969 on light, #B5B5B5 on dark.
    reduced.resize(400, 300);
    EXPECT_TRUE(reduced.frameInput().tinted);
    auto strongest = [&] {
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        reduced.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QRgb best = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                if (qAlpha(image.pixel(x, y)) > qAlpha(best)) best = image.pixel(x, y);
        return QColor::fromRgba(qUnpremultiply(best));
    };
    const QColor light = strongest();
    EXPECT_GT(light.alpha(), 200);
    EXPECT_NEAR(light.red(), 0x69, 2);
    EXPECT_EQ(light.red(), light.blue());
    KeltoColors::use(InterfaceTheme::midnight);
    const QColor dark = strongest();
    EXPECT_NEAR(dark.red(), 0xB5, 2);
    EXPECT_EQ(dark.green(), dark.blue());
}

}  // namespace
}  // namespace kelto
