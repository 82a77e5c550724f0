#include "app/ui/conversation_reveal.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/tests/widget_test_support.h"
#include "app/ui/views/blurred_sample.h"
#include "app/ui/views/conversation_reveal_painter.h"
#include "app/ui/views/global_loading_surface.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/ui/views/kelto_loading_mark.h"
#include "app/ui/views/kelto_text_action.h"

#include "engine/testing/test_support.h"
#include "engine/worker.h"

#include <QAccessible>
#include <QPainter>
#include <QPushButton>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace kelto {
namespace {

// Both pools: copies are made on the workers', captures on Qt's.
void waitForWorkers() {
    workerPool()->waitForDone();
    QThreadPool::globalInstance()->waitForDone();
}

void setHighContrast(bool on) {
    desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.a11y.interface"), QStringLiteral("high-contrast"),
                                 on ? QStringLiteral("true") : QStringLiteral("false"));
}

// A conversation stand-in: lines of text on the page colour.
class FakeConversation : public QWidget {
public:
    FakeConversation() { setAutoFillBackground(false); }
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), KeltoColors::paper());
        painter.setPen(KeltoColors::ink());
        for (int y = 40; y < height(); y += 28)
            painter.drawText(QPointF(60, y), QStringLiteral("对话内容 line %1 — the conversation").arg(y / 28));
        painter.fillRect(QRect(width() / 2 - 40, height() / 2 - 40, 80, 80), KeltoColors::skyDeep());
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

QImage sampleImage(QSize size) {
    FakeConversation conversation;
    conversation.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    conversation.render(&image);
    return image;
}

class RevealPainterTest : public ::testing::Test {
protected:
    void SetUp() override { KeltoColors::use(InterfaceTheme::mist); }
    void TearDown() override { KeltoColors::use(InterfaceTheme::light); }
    QImage paint(double t, bool plain, std::shared_ptr<const BlurredSample> sample, QSizeF area = {600, 400}) {
        ConversationRevealPainter painter;
        return paintWith(painter, t, plain, std::move(sample), area);
    }
    QImage paintWith(ConversationRevealPainter& painter, double t, bool plain,
                     std::shared_ptr<const BlurredSample> sample, QSizeF area = {600, 400}) {
        const QSize size = area.isEmpty() ? QSize(60, 40) : area.toSize();
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        ConversationRevealPainter::Inputs inputs;
        inputs.progress = t;
        inputs.scrim = KeltoColors::paperSoft();
        inputs.ink = KeltoColors::ink();
        inputs.plain = plain;
        inputs.sample = std::move(sample);
        painter.setInputs(inputs);
        QPainter p(&image);
        painter.paint(p, area);
        return image;
    }
    static int alphaAt(const QImage& image, QPointF p) { return qAlpha(image.pixel(p.toPoint())); }
};

TEST_F(RevealPainterTest, CoversAtZeroAndLeavesNothingAtOne) {
    const QImage covered = paint(0, false, nullptr);
    QImage scrim(covered.size(), covered.format());
    scrim.fill(KeltoColors::paperSoft());
    EXPECT_EQ(covered, scrim);
    QImage empty(covered.size(), covered.format());
    empty.fill(Qt::transparent);
    EXPECT_EQ(paint(1, false, nullptr), empty);
    QImage small(60, 40, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    EXPECT_EQ(paint(0.5, false, nullptr, QSizeF(0, 400)), small);  // an empty area paints nothing

    // Half-way: clear at the centre, solid in the lower-left corner (the
    // opening lags there), softly graded across the edge.
    const QImage half = paint(0.5, false, nullptr);
    EXPECT_EQ(alphaAt(half, {300, 200}), 0);
    EXPECT_EQ(alphaAt(half, {2, 398}), 255);
    const auto points = conversationRevealPoints(QSizeF(600, 400), 0.5);
    const QPointF edge = points[0], centre(300, 200);
    const QPointF out = (edge - centre) / std::hypot(edge.x() - centre.x(), edge.y() - centre.y());
    const int inside = alphaAt(half, edge - out * 8), at = alphaAt(half, edge), outside = alphaAt(half, edge + out * 8);
    EXPECT_LT(inside, at);
    EXPECT_LT(at, outside);
    EXPECT_NEAR(at, 128, 25);
}

TEST_F(RevealPainterTest, PlainHasAHardEdgeAndNoGhost) {
    auto sample = std::make_shared<BlurredSample>(sampleImage({600, 400}), 1.0);
    const auto points = conversationRevealPoints(QSizeF(600, 400), 0.5);
    const QPointF edge = points[0], centre(300, 200);
    const QPointF out = (edge - centre) / std::hypot(edge.x() - centre.x(), edge.y() - centre.y());
    const QImage plain = paint(0.5, true, sample);
    EXPECT_EQ(alphaAt(plain, edge - out * 2), 0);
    EXPECT_EQ(alphaAt(plain, edge + out * 2), 255);
    // No ghost: the sample changes nothing.
    EXPECT_EQ(plain, paint(0.5, true, nullptr));
    // Not plain, the sample glows along the edge, inside the opening.
    const QImage soft = paint(0.5, false, sample);
    const QImage veilOnly = paint(0.5, false, nullptr);
    EXPECT_NE(soft, veilOnly);
    EXPECT_EQ(soft.pixel(300, 200), veilOnly.pixel(300, 200));  // far from the edge
}

// The ghost is drawn only about its ring: a painter that drew a wide
// opening before draws a small one as a fresh painter does.
TEST_F(RevealPainterTest, TheGhostOfAnEarlierFrameNeverShows) {
    auto sample = std::make_shared<BlurredSample>(sampleImage({600, 400}), 1.0);
    for (const double t : {0.1, 0.3}) {
        SCOPED_TRACE(t);
        ConversationRevealPainter used;
        paintWith(used, 0.9, false, sample);
        EXPECT_EQ(paintWith(used, t, false, sample), paint(t, false, sample));
    }
}

TEST_F(RevealPainterTest, RepaintsWhenItsInputsDiffer) {
    ConversationRevealPainter::Inputs a;
    a.progress = 0.5;
    ConversationRevealPainter::Inputs b = a;
    EXPECT_FALSE(ConversationRevealPainter::shouldRepaint(a, b));
    b.ink = Qt::red;
    EXPECT_TRUE(ConversationRevealPainter::shouldRepaint(a, b));
    b = a;
    b.sample = std::make_shared<BlurredSample>(QImage(4, 4, QImage::Format_ARGB32_Premultiplied), 1.0);
    EXPECT_TRUE(ConversationRevealPainter::shouldRepaint(a, b));
    b = a;
    b.shift = QPointF(1, 0);
    EXPECT_TRUE(ConversationRevealPainter::shouldRepaint(a, b));
}

// Each blurred copy spreads a sharp stripe about as far as the blur it
// stands for.
TEST(BlurredSampleTest, CopiesSpreadAsFarAsTheirBlur) {
    QImage stripe(512, 64, QImage::Format_ARGB32_Premultiplied);
    stripe.fill(Qt::transparent);
    QPainter(&stripe).fillRect(QRect(252, 0, 8, 64), Qt::white);
    const BlurredSample sample(stripe, 1.0);
    for (int level = 1; level <= 3; ++level) {
        const double sigma = BlurredSample::levelSigma(level);
        QImage drawn(stripe.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter p(&drawn);
            sample.draw(p, QRectF(stripe.rect()), sigma, 1.0);
        }
        // The spread of the alpha across the middle row, less the stripe's own.
        double total = 0, mean = 0, spread = 0;
        for (int x = 0; x < drawn.width(); ++x) total += qAlpha(drawn.pixel(x, 32));
        for (int x = 0; x < drawn.width(); ++x) mean += (x + 0.5) * qAlpha(drawn.pixel(x, 32)) / total;
        for (int x = 0; x < drawn.width(); ++x)
            spread += (x + 0.5 - mean) * (x + 0.5 - mean) * qAlpha(drawn.pixel(x, 32)) / total;
        EXPECT_NEAR(mean, 256, 2) << sigma;
        EXPECT_NEAR(std::sqrt(spread - 64.0 / 12), sigma, 0.15 * sigma) << sigma;
    }
}

// Drawn as one copy, a blur between two copies is the blurrier one; a blur
// of a copy is that copy.
TEST(BlurredSampleTest, OneCopyIsTheBlurrierOfTheTwoAround) {
    const BlurredSample sample(sampleImage({320, 200}), 1.0);
    auto drawn = [&](double sigma, bool oneCopy) {
        QImage image(320, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        sample.draw(p, QRectF(0, 0, 320, 200), sigma, 0.8, oneCopy);
        return image;
    };
    struct Case {
        double sigma, copy;
    };
    for (const Case c : {Case{0, 0}, Case{0.25, 3}, Case{3, 3}, Case{4, 6}, Case{7.5, 12}, Case{20, 12}})
        EXPECT_EQ(drawn(c.sigma, true), drawn(c.copy, false)) << c.sigma;
}

// Copies made ahead on workers are the ones a frame would make: drawn at
// once (racing the workers) or after they are done, at each level and in
// between.
TEST(BlurredSampleTest, PreparedCopiesDrawLikeCopiesMadeOnDemand) {
    const QImage capture = sampleImage({640, 400});
    auto drawn = [&](const BlurredSample& sample, double sigma) {
        QImage image(capture.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        sample.draw(p, QRectF(image.rect()), sigma, 0.9);
        return image;
    };
    for (double sigma : {0.0, 2.0, 3.0, 4.5, 8.0, 12.0}) {
        const BlurredSample onDemand(capture, 1.0);
        const QImage expected = drawn(onDemand, sigma);
        BlurredSample racing(capture, 1.0);
        racing.prepare();
        EXPECT_EQ(drawn(racing, sigma), expected) << sigma;
        BlurredSample ahead(capture, 1.0);
        ahead.prepare();
        waitForWorkers();
        EXPECT_EQ(ahead.levelsMade(), 4) << sigma;
        EXPECT_EQ(drawn(ahead, sigma), expected) << sigma;
    }
    waitForWorkers();
    QCoreApplication::processEvents();
}

// A mixed row is, channel by channel, the upper pixel at b over the lower
// at a, with the raster engine's rounding: every edge of the opacities,
// rows one to thirteen long (the four-pixel steps and what is left over).
TEST(BlurredSampleTest, AMixedRowIsThePlainBlendOfEachChannel) {
    auto mul = [](quint32 x, quint32 a) {
        const quint32 t = x * a;
        return (t + (t >> 8) + 0x80) >> 8;
    };
    quint32 seed = 20260924;
    auto premultiplied = [&] {
        seed = seed * 1664525 + 1013904223;
        const quint32 alpha = seed >> 24;
        const auto channel = [&](int shift) { return ((seed >> shift) & 0xff) * alpha / 255; };
        return alpha << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
    };
    const quint32 edges[] = {0x00000000, 0xffffffff, 0xff000000, 0x80808080, 0x01010101, 0xfe7f00fe};
    for (const int a : {0, 1, 127, 128, 254, 255}) {
        for (const int b : {0, 1, 128, 255}) {
            for (int count = 1; count <= 13; ++count) {
                const auto n = static_cast<size_t>(count);
                std::vector<quint32> lower(n), upper(n), out(n);
                for (int i = 0; i < count; ++i) {
                    lower[size_t(i)] = i < 6 ? edges[i] : premultiplied();
                    upper[size_t(i)] = i < 6 ? edges[5 - i] : premultiplied();
                }
                BlurredSample::mixRow(out.data(), lower.data(), upper.data(), count, a, b);
                for (int i = 0; i < count; ++i) {
                    const quint32 u = upper[size_t(i)], l = lower[size_t(i)];
                    const quint32 keep = 255 - mul(u >> 24, quint32(b));
                    quint32 expected = 0;
                    for (int shift : {0, 8, 16, 24})
                        expected |=
                            (mul((u >> shift) & 0xff, quint32(b)) + mul(mul((l >> shift) & 0xff, quint32(a)), keep))
                            << shift;
                    ASSERT_EQ(out[size_t(i)], expected)
                        << "a " << a << ", b " << b << ", pixel " << i << " of " << count;
                }
            }
        }
    }
}

// Two copies cross-faded as one mix stay within a few levels of the two
// drawn one over the other, settling (scaled and moved) or not, at every
// pair of copies and opacity.
TEST(BlurredSampleTest, ACrossFadeIsTheTwoCopiesDrawnOverEachOther) {
    const QImage capture = sampleImage({640, 400});
    const BlurredSample sample(capture, 1.0);
    for (const double sigma : {1.0, 2.0, 4.5, 5.0, 7.5, 10.0}) {
        for (const double opacity : {1.0, 0.8}) {
            for (const bool settling : {false, true}) {
                int lower = 0;
                while (lower < 3 && BlurredSample::levelSigma(lower + 1) <= sigma) ++lower;
                const double weight = (sigma - BlurredSample::levelSigma(lower)) /
                                      (BlurredSample::levelSigma(lower + 1) - BlurredSample::levelSigma(lower));
                ASSERT_GT(weight, 0.15);
                ASSERT_LT(weight, 0.85);
                auto picture = [&](const std::function<void(QPainter&)>& draw) {
                    QImage image(capture.size(), QImage::Format_ARGB32_Premultiplied);
                    image.fill(KeltoColors::paperSoft());
                    QPainter p(&image);
                    if (settling) {
                        p.translate(322, 207);
                        p.scale(0.975, 0.975);
                        p.translate(-320, -200);
                    }
                    draw(p);
                    return image;
                };
                const QRectF area(QPointF(0, 0), QSizeF(capture.size()));
                const QImage mixed = picture([&](QPainter& p) { sample.draw(p, area, sigma, opacity); });
                const QImage apart = picture([&](QPainter& p) {
                    p.setRenderHint(QPainter::SmoothPixmapTransform);
                    p.setOpacity(opacity);
                    p.drawImage(area, sample.level(lower));
                    p.setOpacity(opacity * weight);
                    p.drawImage(area, sample.level(lower + 1));
                });
                int most = 0;
                for (int y = 0; y < mixed.height(); ++y) {
                    const auto* m = reinterpret_cast<const QRgb*>(mixed.constScanLine(y));
                    const auto* a = reinterpret_cast<const QRgb*>(apart.constScanLine(y));
                    for (int x = 0; x < mixed.width(); ++x)
                        for (int shift : {0, 8, 16, 24})
                            most = std::max(most, std::abs(int((m[x] >> shift) & 0xff) - int((a[x] >> shift) & 0xff)));
                }
                EXPECT_LE(most, 4) << sigma << " at " << opacity << (settling ? ", settling" : "");
            }
        }
    }
    waitForWorkers();
}

// A cross-fade mixed ahead on the frame pool is the one a draw mixes
// itself; one mixed for another blur or opacity is not drawn, and the
// mix kept from the last draw is made again when they change.
TEST(BlurredSampleTest, ACrossFadeMixedAheadIsTheOneMixedInTheDraw) {
    const QImage capture = sampleImage({640, 400});
    auto drawn = [&](const BlurredSample& sample, double sigma, double opacity) {
        QImage image(capture.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.translate(4, -3);
        p.scale(0.98, 0.98);
        sample.draw(p, QRectF(image.rect()), sigma, opacity);
        return image;
    };
    struct Case {
        double preparedSigma, preparedOpacity, sigma, opacity;
    };
    const Case cases[] = {
        {2.0, 0.9, 2.0, 0.9}, {2.0, 0.9, 2.2, 0.9}, {2.0, 0.9, 2.0, 0.8}, {5.0, 0.9, 2.0, 0.9},
        {7.5, 1.0, 7.5, 1.0}, {7.5, 1.0, 1.0, 1.0}, {1.0, 0.9, 1.0, 0.9}, {4.5, 0.8, 4.5, 0.8},
    };
    BlurredSample kept(capture, 1.0);
    kept.prepare();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "prepared " << c.preparedSigma << " at " << c.preparedOpacity << ", drawn "
                                        << c.sigma << " at " << c.opacity);
        const BlurredSample fresh(capture, 1.0);
        const int before = kept.mixesAhead();
        kept.prepareMix(c.preparedSigma, c.preparedOpacity);
        EXPECT_EQ(drawn(kept, c.sigma, c.opacity), drawn(fresh, c.sigma, c.opacity));
        const bool same = c.preparedSigma == c.sigma && c.preparedOpacity == c.opacity;
        EXPECT_EQ(kept.mixesAhead() - before, same ? 1 : 0);
    }
    waitForWorkers();
}

// The painter keeps its images and blur rows from frame to frame: each
// frame, small opening or large, growing or shrinking, is the one a fresh
// painter draws.
TEST_F(RevealPainterTest, AReusedPainterDrawsWhatAFreshOneDraws) {
    auto sample = std::make_shared<BlurredSample>(sampleImage({600, 400}), 1.0);
    ConversationRevealPainter kept;
    for (double t : {0.1, 0.3, 0.5, 0.2, 0.9, 0.3, 0.05}) {
        QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        kept.setInputs({t, KeltoColors::paperSoft(), KeltoColors::ink(), false, sample, QPointF()});
        QPainter p(&image);
        kept.paint(p, QSizeF(600, 400));
        p.end();
        EXPECT_EQ(image, paint(t, false, sample)) << t;
    }
}

// The ghost's mask is made only about the ring that shows it: each frame,
// small opening or wide, shifted or not, is the one drawn with the whole
// mask.
TEST_F(RevealPainterTest, TheGhostMadeAboutItsRingIsTheWholeOne) {
    auto sample = std::make_shared<BlurredSample>(sampleImage({600, 400}), 1.0);
    ConversationRevealPainter parts, whole;
    whole.setDrawsWhole(true);
    for (const double t : {0.3, 0.02, 0.35, 0.1, 0.6, 0.2}) {
        for (const QPointF shift : {QPointF(), QPointF(-2.4, 3)}) {
            auto paintOne = [&](ConversationRevealPainter& painter) {
                QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                painter.setInputs({t, KeltoColors::paperSoft(), KeltoColors::ink(), false, sample, shift});
                QPainter p(&image);
                painter.paint(p, QSizeF(600, 400));
                return image;
            };
            const QImage a = paintOne(parts);
            EXPECT_EQ(a, paintOne(whole)) << t << " shifted by " << shift.x();
        }
    }
}

// A ghost made ahead on a worker is the one made in the paint: openings
// small and wide, growing and shrinking, shifted, at another size, and
// with inputs that change after it was begun (those are made afresh).
TEST_F(RevealPainterTest, AGhostMadeAheadIsTheOneMadeInItsPaint) {
    auto sample = std::make_shared<BlurredSample>(sampleImage({600, 400}), 1.0);
    struct Step {
        double t;
        QPointF shift;
        QSizeF aheadFor;  // empty: the painted size
        double tLater;    // the progress painted, when it moved on
        QPointF shiftLater;
    };
    const Step steps[] = {
        {0.05, {}, {}, -1, {}},       {0.1, {1.5, -2}, {}, -1, {}},  {0.3, {}, {}, 0.32, {}},
        {0.5, {-2.4, 3}, {}, -1, {}}, {0.55, {}, {}, -1, {0.5, 0}},  {0.9, {}, {}, -1, {}},
        {0.2, {}, {}, -1, {}},        {0.4, {}, {500, 400}, -1, {}}, {0.45, {}, {}, -1, {}},
    };
    ConversationRevealPainter ahead;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.t);
        const QSizeF size(600, 400);
        ConversationRevealPainter::Inputs in{step.t,    KeltoColors::paperSoft(), KeltoColors::ink(), false, sample,
                                             step.shift};
        ahead.setInputs(in);
        ahead.drawAhead(step.aheadFor.isEmpty() ? size : step.aheadFor);
        const bool changed = step.tLater >= 0 || !step.shiftLater.isNull() || !step.aheadFor.isEmpty();
        if (step.tLater >= 0) in.progress = step.tLater;
        if (!step.shiftLater.isNull()) in.shift = step.shiftLater;
        ahead.setInputs(in);
        const int before = ahead.ghostsDrawnAhead();
        auto paintOne = [&](ConversationRevealPainter& painter) {
            QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            painter.paint(p, size);
            return image;
        };
        const QImage image = paintOne(ahead);
        ConversationRevealPainter fresh;
        fresh.setInputs(in);
        EXPECT_EQ(image, paintOne(fresh)) << "shifted by " << in.shift.x();
        EXPECT_EQ(ahead.ghostsDrawnAhead() - before, changed ? 0 : 1);
    }
}

TEST_F(RevealPainterTest, PicturesOfTheRevealWithASample) {
    const QString dir = test::artifactDir(QStringLiteral("launch"));
    for (InterfaceTheme theme : {InterfaceTheme::mist, InterfaceTheme::midnight}) {
        KeltoColors::use(theme);
        const QString name = theme == InterfaceTheme::mist ? QStringLiteral("mist") : QStringLiteral("midnight");
        auto sample = std::make_shared<BlurredSample>(sampleImage({900, 600}), 1.0);
        for (double t : {0.25, 0.5, 0.9}) {
            QImage image(900, 600, QImage::Format_ARGB32_Premultiplied);
            image.fill(KeltoColors::paper());
            QPainter p(&image);
            const double k = 1 - conversationEase(t);
            p.save();
            p.setClipPath(ConversationRevealPainter::openArea(QSizeF(900, 600), t, false));
            p.translate(QPointF(450, 300 + 10 * k));
            p.scale(1 - 0.035 * k, 1 - 0.035 * k);
            p.translate(-450, -300);
            sample->draw(p, QRectF(0, 0, 900, 600), 8 * k, 1 - 0.24 * k);
            p.restore();
            ConversationRevealPainter painter;
            painter.setInputs({t, KeltoColors::paperSoft(), KeltoColors::ink(), false, sample, QPointF(0, 10 * k)});
            painter.paint(p, QSizeF(900, 600));
            p.end();
            ASSERT_TRUE(image.save(dir + QStringLiteral("/reveal-%1-%2.png").arg(name).arg(int(t * 100))));
        }
    }
}

class LoadingSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::setAnimations(true);
        setHighContrast(false);
        KeltoColors::use(InterfaceTheme::mist);
        m_window.resize(800, 600);
    }
    void TearDown() override {
        desktopsettings::clearOverrides();
        KeltoColors::use(InterfaceTheme::light);
    }
    GlobalLoadingSurface* make(bool ready, bool preparing) {
        m_content = new FakeConversation;
        auto* surface = new GlobalLoadingSurface(m_content, ready, preparing, &m_window);
        surface->setGeometry(m_window.rect());
        m_window.show();
        QCoreApplication::processEvents();
        return surface;
    }
    void advance(qint64 ms) { test::advanceFrames(*m_clock, ms); }
    test::ScopedManualClock m_clock;
    QWidget m_window;
    FakeConversation* m_content = nullptr;
};

TEST_F(LoadingSurfaceTest, OpensOverElevenHundredMillisecondsAndOnlyThenTakesInput) {
    GlobalLoadingSurface* surface = make(false, true);
    EXPECT_TRUE(surface->isCovering());
    EXPECT_FALSE(m_content->isVisible());
    EXPECT_EQ(surface->liveText(), QStringLiteral("正在准备会话"));
    surface->setReady(true);
    QCoreApplication::processEvents();  // the capture's turn
    EXPECT_TRUE(surface->hasSample());
    EXPECT_EQ(surface->samplesTaken(), 1);
    EXPECT_FALSE(m_content->isVisible());  // the capture stands in for it
    advance(1088);
    EXPECT_TRUE(surface->isCovering());
    EXPECT_TRUE(surface->isInert());
    test::pressAt(&m_window, QPoint(400, 300));
    EXPECT_EQ(m_content->presses, 0);
    advance(16);
    EXPECT_FALSE(surface->isCovering());
    EXPECT_FALSE(surface->isInert());
    EXPECT_FALSE(surface->hasSample());  // dropped once revealed
    EXPECT_TRUE(m_content->isVisible());
    EXPECT_TRUE(m_content->isEnabled());
    test::pressAt(&m_window, QPoint(400, 300));
    EXPECT_EQ(m_content->presses, 1);

    // Not ready again: covered at once, the sample gone.
    surface->setReady(false);
    EXPECT_TRUE(surface->isCovering());
    EXPECT_EQ(surface->leave()->value(), 0.0);
    EXPECT_FALSE(surface->hasSample());
}

// The whole surface while it opens: the content settling, the veil, the
// ghost and the blurred mark flying out.
TEST_F(LoadingSurfaceTest, PicturesOfTheSurfaceOpening) {
    const QString dir = test::artifactDir(QStringLiteral("launch"));
    for (InterfaceTheme theme : {InterfaceTheme::mist, InterfaceTheme::midnight}) {
        KeltoColors::use(theme);
        const QString name = theme == InterfaceTheme::mist ? QStringLiteral("mist") : QStringLiteral("midnight");
        GlobalLoadingSurface* surface = make(false, true);
        surface->show();  // the window is already shown the second time
        advance(400);
        surface->setReady(true);
        QCoreApplication::processEvents();  // the capture's turn
        waitForWorkers();
        qint64 at = 0;
        for (const qint64 ms : {176, 448, 768}) {
            advance(ms - at);
            at = ms;
            ASSERT_TRUE(m_window.grab().save(dir + QStringLiteral("/surface-opening-%1-%2.png").arg(name).arg(ms)));
        }
        delete surface;
    }
}

// The window's paints of the reveal use ghosts and cross-fades made ahead,
// begun when the window was about to paint.
TEST_F(LoadingSurfaceTest, TheRevealsGhostsAndCrossFadesAreMadeAhead) {
    GlobalLoadingSurface* surface = make(false, true);
    surface->setReady(true);
    QCoreApplication::processEvents();  // the capture's turn
    waitForWorkers();
    EXPECT_EQ(surface->ghostsDrawnAhead(), 0);
    // 0.18 into the leave the content cross-fades its two blurriest copies.
    for (int frame = 0; frame < 3; ++frame) advance(200);
    EXPECT_EQ(surface->ghostsDrawnAhead(), 3);
    ASSERT_TRUE(surface->sample());
    EXPECT_GE(surface->sample()->mixesAhead(), 1);
    waitForWorkers();
}

TEST_F(LoadingSurfaceTest, TheCaptureStartsEveryBlurredCopy) {
    GlobalLoadingSurface* surface = make(false, true);
    surface->setReady(true);
    QCoreApplication::processEvents();  // the capture's turn
    ASSERT_TRUE(surface->sample());
    waitForWorkers();
    // No frame has yet drawn the half-resolution copy: the workers made it.
    EXPECT_EQ(surface->sample()->levelsMade(), 4);
    QCoreApplication::processEvents();
}

// The frame that takes the capture still shows the veil shut: it draws no
// copy, so it does not wait for the workers making them.
TEST_F(LoadingSurfaceTest, TheCapturesFrameDrawsNoCopy) {
    GlobalLoadingSurface* surface = make(false, true);
    surface->setReady(true);
    QCoreApplication::processEvents();  // the capture's turn
    ASSERT_TRUE(surface->sample());
    surface->repaint();
    EXPECT_EQ(surface->sample()->draws(), 0);
    advance(17);
    surface->repaint();
    EXPECT_GT(surface->sample()->draws(), 0);
    waitForWorkers();
}

// The capture goes into an image cleared ahead on a worker; one made for
// an earlier size is not used.
TEST_F(LoadingSurfaceTest, TheCaptureIsTheContentAtItsSize) {
    for (QSize resized : {QSize(), QSize(640, 360)}) {
        GlobalLoadingSurface* surface = make(false, true);
        surface->show();  // the window is already shown the second time
        waitForWorkers();
        if (!resized.isEmpty()) surface->setGeometry(QRect(QPoint(), resized));
        surface->setReady(true);
        QCoreApplication::processEvents();  // the capture's turn
        ASSERT_TRUE(surface->sample());
        EXPECT_EQ(surface->sample()->image(), sampleImage(surface->size())) << resized.width();
        delete surface;
        waitForWorkers();
    }
}

TEST_F(LoadingSurfaceTest, RevealsAtOnceWhenNotPreparingOrWithoutMotion) {
    GlobalLoadingSurface* surface = make(false, false);
    surface->setReady(true);
    EXPECT_EQ(surface->leave()->value(), 1.0);
    EXPECT_FALSE(surface->isInert());
    surface->setReady(false);
    surface->setPreparing(true);
    test::setAnimations(false);
    surface->setReady(true);
    EXPECT_EQ(surface->leave()->value(), 1.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(surface->samplesTaken(), 0);  // no capture under reduced motion
    GlobalLoadingSurface* started = make(true, true);
    EXPECT_FALSE(started->isCovering());
}

TEST_F(LoadingSurfaceTest, AStaleCaptureIsDiscarded) {
    GlobalLoadingSurface* surface = make(false, true);
    surface->setReady(true);
    surface->setReady(false);
    surface->setReady(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(surface->samplesTaken(), 1);  // only the latest generation's
    EXPECT_TRUE(surface->hasSample());
    // A capture that finds the reveal over gives up too.
    surface->setReady(false);
    surface->setReady(true);
    advance(1200);
    QCoreApplication::processEvents();
    EXPECT_FALSE(surface->hasSample());
}

TEST_F(LoadingSurfaceTest, AnErrorKeepsTheVeilWithTheMessageAndRetry) {
    GlobalLoadingSurface* surface = make(false, false);
    int retries = 0;
    surface->setRetryAction([&] { ++retries; });
    surface->setErrorMessage(QStringLiteral("会话准备失败：磁盘已满"));
    EXPECT_TRUE(surface->isCovering());
    EXPECT_EQ(surface->liveText(), QStringLiteral("会话准备失败：磁盘已满"));
    // Screen readers hear it from the live region.
    QWidget* live = surface->findChild<QWidget*>(QStringLiteral("global-loading-live-region"));
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->isVisible());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(live)->text(QAccessible::Name),
              QStringLiteral("会话准备失败：磁盘已满"));
    auto* retry = surface->findChild<KeltoTextAction*>();
    ASSERT_TRUE(retry);
    EXPECT_TRUE(retry->isVisible());
    EXPECT_FALSE(surface->findChild<KeltoLoadingMark*>()->isVisible());
    retry->click();
    EXPECT_EQ(retries, 1);
    const QString dir = test::artifactDir(QStringLiteral("launch"));
    for (InterfaceTheme theme : {InterfaceTheme::mist, InterfaceTheme::midnight}) {
        KeltoColors::use(theme);
        const QString name = theme == InterfaceTheme::mist ? QStringLiteral("mist") : QStringLiteral("midnight");
        ASSERT_TRUE(m_window.grab().save(dir + QStringLiteral("/loading-error-%1.png").arg(name)));
    }
    surface->setErrorMessage(std::nullopt);
    EXPECT_FALSE(surface->isCovering());
}

TEST_F(LoadingSurfaceTest, PointerLeansTheMarkWhileCovering) {
    GlobalLoadingSurface* surface = make(false, true);
    QWidget* cover = surface->findChild<QWidget*>(QStringLiteral("global-particle-loading"));
    ASSERT_TRUE(cover);
    QMouseEvent move(QEvent::MouseMove, QPointF(800, 600), cover->mapToGlobal(QPointF(800, 600)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(cover, &move);
    EXPECT_EQ(surface->shift(), QPointF(4, 3));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(cover, &leave);
    EXPECT_EQ(surface->shift(), QPointF());
}

TEST_F(LoadingSurfaceTest, HighContrastTurnsTheBlursAndTheGhostOff) {
    setHighContrast(true);
    GlobalLoadingSurface* surface = make(false, true);
    surface->setReady(true);
    QCoreApplication::processEvents();
    advance(550);
    auto* mark = surface->findChild<KeltoLoadingMark*>();
    ASSERT_TRUE(mark);
    const QImage contrast = m_window.grab().toImage();
    // The opening's edge is hard: along the ray to the upper right the
    // veil goes from clear to solid within two pixels.
    const double t = surface->leave()->value();
    const auto points = conversationRevealPoints(QSizeF(800, 600), t);
    const QPointF centre(400, 300), edge = points[0];
    const QPointF out = (edge - centre) / std::hypot(edge.x() - centre.x(), edge.y() - centre.y());
    const QColor scrim = KeltoColors::paperSoft();
    EXPECT_EQ(contrast.pixelColor((edge + out * 2).toPoint()).rgb(), scrim.rgb());
    EXPECT_NE(contrast.pixelColor((edge - out * 2).toPoint()).rgb(), scrim.rgb());
    setHighContrast(false);
}

}  // namespace
}  // namespace kelto
