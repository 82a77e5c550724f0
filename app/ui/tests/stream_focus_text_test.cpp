/*
 * Checks that newly arrived text comes into focus while older text stays settled, first through
 * the chunks a text's tracker holds and then in painted pixels. The fixture supplies a clock moved
 * by hand, so the age of a chunk follows from the advances a test makes. Three of the tests grow a
 * text through setText, move the clock and read the chunks back. The scope test instead counts the
 * change events that reach a widget deep in its subtree.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/interface_theme.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/tests/widget_test_support.h"
#include "app/ui/views/stream_focus_scope.h"
#include "app/ui/views/stream_focus_text.h"
#include "engine/desktop_settings.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// The height is a factor of the pixel size: 15 × 1.5 = 22.5, which the painting test cuts to a
// line height of 22 px.
constexpr KeltoTextStyle kStyle{15, 400, 1.5};

class StreamFocusTextTest : public ::testing::Test {
protected:
    // Both settings live outside the fixture, so whatever an earlier test left behind is replaced
    // here before any widget is built.
    void SetUp() override {
        test::setAnimations(true);
        KeltoColors::use(InterfaceTheme::light);
    }
    void TearDown() override { desktopsettings::clearOverrides(); }
    test::ScopedManualClock m_clock;
};

TEST_F(StreamFocusTextTest, ArrivingTextComesIntoFocusAndSettles) {
    StreamFocusText text(QStringLiteral("abc"), kStyle, true);
    // A first text shown while active comes into focus whole.
    ASSERT_EQ(text.tracker().chunks().size(), 1);
    EXPECT_EQ(text.tracker().chunks()[0].start, 0);
    EXPECT_EQ(text.tracker().chunks()[0].end, 3);
    EXPECT_TRUE(text.isTicking());

    // Three bursts 200 ms apart focus one after another.
    m_clock->advance(200);
    text.setText(QStringLiteral("abcde"));
    m_clock->advance(200);
    text.setText(QStringLiteral("abcdefg"));
    ASSERT_EQ(text.tracker().chunks().size(), 3);
    EXPECT_EQ(text.tracker().chunks()[1].start, 3);
    EXPECT_EQ(text.tracker().chunks()[1].end, 5);
    // A piece needs 750 ms to settle. At 800 ms the pieces begun at 200 and 400 ms are 600 and 400
    // ms old, so two remain.
    test::advanceFrames(*m_clock, 400);  // 800 ms: the first has settled
    EXPECT_EQ(text.tracker().chunks().size(), 2);
    test::advanceFrames(*m_clock, 360);  // 1160 ms: 760 after the last
    EXPECT_TRUE(text.tracker().chunks().isEmpty());
    EXPECT_FALSE(text.isTicking());
}

TEST_F(StreamFocusTextTest, InactiveOrReducedMotionNeverAnimates) {
    StreamFocusText idle(QStringLiteral("settled text"), kStyle, false);
    EXPECT_FALSE(idle.isTicking());
    idle.setText(QStringLiteral("settled text grows"));
    EXPECT_TRUE(idle.tracker().chunks().isEmpty());
    // Turned on, only what arrives afterwards comes into focus.
    idle.setActive(true);
    idle.setText(QStringLiteral("settled text grows more"));
    ASSERT_EQ(idle.tracker().chunks().size(), 1);
    // "settled text grows" is 18 units long (7 + 1 + 4 + 1 + 5). What arrived while inactive
    // counts as settled, so the chunk starts at 18 and not at 12.
    EXPECT_EQ(idle.tracker().chunks()[0].start, 18);

    // Reduced motion outweighs the active flag: this text is built active, yet neither its first
    // text nor its growth leaves a chunk.
    test::setAnimations(false);
    StreamFocusText still(QStringLiteral("abc"), kStyle, true);
    still.setText(QStringLiteral("abcdef"));
    EXPECT_TRUE(still.tracker().chunks().isEmpty());
    EXPECT_FALSE(still.isTicking());
}

TEST_F(StreamFocusTextTest, ScopeTellsItsTextsAndAnswersForItsSubtree) {
    StreamFocusScope scope;
    // The leaf sits two levels below the scope, so both the lookup and the notice have to pass
    // through a plain widget in between.
    auto* inner = new QWidget(&scope);
    auto* leaf = new QWidget(inner);
    QWidget outside;
    EXPECT_FALSE(StreamFocusScope::enabledOf(leaf));
    int told = 0;
    struct Listener : QObject {
        int* count;
        explicit Listener(int* c) : count(c) {}
        // Returning false only observes the event; the leaf still receives it.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == StreamFocusScope::changeEventType()) ++*count;
            return false;
        }
    } listener(&told);
    leaf->installEventFilter(&listener);
    scope.setFocusEnabled(true);
    EXPECT_TRUE(StreamFocusScope::enabledOf(leaf));
    EXPECT_FALSE(StreamFocusScope::enabledOf(&outside));
    EXPECT_EQ(told, 1);
    scope.setFocusEnabled(true);  // no change, no news
    EXPECT_EQ(told, 1);
}

// How far the strongest pixel in a column range stands from the ground.
int inkIn(const QImage& image, int x0, int x1, const QColor& ground) {
    // The range is in image pixels with x1 left out, so callers at ratio 2 double their widget
    // coordinates. Comparing lightness by absolute difference lets one measure serve dark ink on
    // light paper and light ink on dark.
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = x0; x < x1; ++x) {
            const QColor c = image.pixelColor(x, y);
            best = std::max(best, std::abs(c.lightness() - ground.lightness()));
        }
    }
    return best;
}

// Fills its own ground, so the text is rendered over the same paper colour that the ink is later
// measured against.
class Paper : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::paper()); }
};

TEST_F(StreamFocusTextTest, PaintsAParagraphMidFocusInBothThemes) {
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        KeltoColors::use(theme);
        Paper paper;
        auto* column = new QVBoxLayout(&paper);
        column->setContentsMargins(16, 14, 16, 14);
        const QString settled = QString::fromUtf8("流式回答已经到达的部分保持清晰，");
        auto* text = new StreamFocusText(settled, kStyle, false, [] { return KeltoColors::ink(); });
        column->addWidget(text);
        column->addStretch(1);
        paper.resize(420, 110);
        paper.show();
        // The text was built inactive, so the opening sentence is settled; switching on only now
        // limits focusing to what the next two calls add.
        text->setActive(true);
        text->setText(settled + QString::fromUtf8("新到的字从模糊"));
        test::advanceFrames(*m_clock, 250);
        text->setText(settled + QString::fromUtf8("新到的字从模糊慢慢变得清楚。"));
        // The first addition is now 310 ms old and the second 60 ms, both short of 750, so two
        // chunks are still open.
        test::advanceFrames(*m_clock, 60);
        ASSERT_EQ(text->tracker().chunks().size(), 2);

        // Twice the size at ratio 2 keeps the layout and doubles the pixels, hence the factor 2 in
        // every coordinate below.
        QImage image(paper.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        paper.render(&image);
        const QString name = theme == InterfaceTheme::light ? QStringLiteral("focus-paragraph-light.png")
                                                            : QStringLiteral("focus-paragraph-dark.png");
        ASSERT_TRUE(image.save(test::artifactDir(QStringLiteral("process")) + QLatin1Char('/') + name));
        // The settled start is full ink; the newest piece is still faint.
        const QColor ground = KeltoColors::paper();
        const int settledInk = inkIn(image, 2 * 16, 2 * 60, ground);
        EXPECT_GT(settledInk, 100);
        // The second line holds only focusing text.
        const int lineH = int(kStyle.pixelSize * kStyle.height);
        // Skips the 14 px top margin and one line of 22 px: the strip starts at image row 72 and
        // is 44 rows high.
        QImage secondLine = image.copy(0, 2 * (14 + lineH), image.width(), 2 * lineH);
        const int focusingInk = inkIn(secondLine, 2 * 16, 2 * 100, ground);
        EXPECT_GT(focusingInk, 0);
        // A chunk starts faint rather than invisible, so some ink must show, but clearly less than
        // that of settled text.
        EXPECT_LT(focusingInk, settledInk * 3 / 4);
    }
    KeltoColors::use(InterfaceTheme::light);
}

}  // namespace
}  // namespace kelto
