#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "app/conversation/tests/frame_test_support.h"
#include "app/conversation/views/markdown_text.h"
#include "app/ui/interface_theme.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/focus_markdown_body.h"
#include "app/ui/views/stream_focus_scope.h"
#include "engine/desktop_settings.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// A streaming answer as the conversation shows it: a scope around the
// body, the body around the Markdown, on paper.
struct Answer {
    explicit Answer(const QString& text, bool enabled = true) {
        auto* column = new QVBoxLayout(&scope);
        column->setContentsMargins(16, 14, 16, 14);
        scope.setFocusEnabled(enabled);
        markdown = new MarkdownText(text);
        body = new FocusMarkdownBody(markdown, &scope);
        column->addWidget(body);
        column->addStretch(1);
        scope.resize(460, 220);
        scope.show();
        QCoreApplication::processEvents();
    }
    struct Scope : StreamFocusScope {
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::paper()); }
    } scope;
    MarkdownText* markdown;
    FocusMarkdownBody* body;
};

QImage render(QWidget& w) {
    QImage image(w.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    w.render(&image);
    return image;
}

// How far the strongest pixel of a band of rows (in logical pixels of the
// answer) stands from the paper.
int inkIn(const QImage& image, QRectF band) {
    const QColor ground = KeltoColors::paper();
    const QRect r = QRectF(band.topLeft() * 2, band.size() * 2).toAlignedRect().intersected(image.rect());
    int best = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, std::abs(image.pixelColor(x, y).lightness() - ground.lightness()));
    return best;
}

// The rows of the answer (scope coordinates) that hold [start, end) of the
// runs' text.
QRectF rowsOf(const Answer& a, qsizetype start, qsizetype end) {
    QRectF rows;
    for (const QRectF& r : a.markdown->focusLineRects(start, end)) rows |= r;
    return rows.translated(a.markdown->mapTo(&a.scope, QPoint()));
}

class MarkdownFocusTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::setAnimations(true);
        KeltoColors::use(InterfaceTheme::light);
    }
    void TearDown() override {
        desktopsettings::clearOverrides();
        KeltoColors::use(InterfaceTheme::light);
    }
    test::ScopedManualClock m_clock;
};

TEST_F(MarkdownFocusTest, GrowingAnswerBringsOnlyItsNewPieceIntoFocus) {
    const QString settled = u("The settled paragraph stays crisp.");
    Answer a(settled);
    // A first text shown while the answer streams comes into focus whole.
    ASSERT_EQ(a.body->tracker().chunks().size(), 1);
    EXPECT_EQ(a.body->tracker().chunks()[0].end, settled.size());
    test::advanceFrames(*m_clock, 800);
    EXPECT_TRUE(a.body->tracker().chunks().isEmpty());
    EXPECT_FALSE(a.body->isTicking());

    // One tracker over every block's runs: a new paragraph and a list.
    a.markdown->setText(settled + u("\n\nA new paragraph arrives.\n\n- first item"));
    EXPECT_EQ(a.markdown->focusRunText(), settled + u("A new paragraph arrives.first item"));
    ASSERT_EQ(a.body->tracker().chunks().size(), 1);
    const FocusChunk fresh = a.body->tracker().chunks()[0];
    EXPECT_EQ(fresh.start, settled.size());
    EXPECT_EQ(fresh.end, a.markdown->focusRunText().size());
    EXPECT_TRUE(a.body->isTicking());

    // A frame repaints only the lines that hold the piece.
    struct PaintSpy : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } spy;
    QCoreApplication::processEvents();  // laid out taller
    QCoreApplication::processEvents();  // and painted
    a.markdown->installEventFilter(&spy);
    test::advanceFrames(*m_clock, 20);
    a.markdown->removeEventFilter(&spy);
    const QRectF settledRows = rowsOf(a, 0, settled.size());
    const QRect paintedRows = spy.painted.boundingRect().translated(a.markdown->mapTo(&a.scope, QPoint()));
    ASSERT_FALSE(spy.painted.isEmpty());
    EXPECT_GE(paintedRows.top(), settledRows.bottom() - 12);  // the blur's reach above the piece

    // The new piece, its list marker too, is faint and blurred, the settled
    // text crisp.
    test::advanceFrames(*m_clock, 100);
    QImage image = render(a.scope);
    const qsizetype paragraphEnd = fresh.start + qsizetype(strlen("A new paragraph arrives."));
    const QRectF paragraphRows = rowsOf(a, fresh.start, paragraphEnd);
    const QRectF itemRows = rowsOf(a, paragraphEnd, fresh.end);
    const QRectF settledBand = settledRows.adjusted(0, 10, 0, -10);
    const QRectF paragraphBand = paragraphRows.adjusted(0, 10, 0, -10);
    const QRectF markerBand(16, itemRows.top() + 10, 20, itemRows.height() - 20);  // the bullet's column
    const int settledInk = inkIn(image, settledBand);
    EXPECT_GT(settledInk, 100);
    for (const QRectF& band : {paragraphBand, markerBand}) {
        const int ink = inkIn(image, band);
        EXPECT_GT(ink, 0);
        EXPECT_LT(ink, settledInk * 3 / 4);
    }
    // 750 ms after it arrived it is crisp too, and the ticker rests.
    test::advanceFrames(*m_clock, 660);
    EXPECT_FALSE(a.body->isTicking());
    image = render(a.scope);
    EXPECT_GT(inkIn(image, paragraphBand), 100);
    EXPECT_GT(inkIn(image, markerBand), 100);
}

TEST_F(MarkdownFocusTest, CodeViewIsOneUnitAndItsGrowthNeverFocuses) {
    Answer a(u("Intro\n\n```rust\nfn a() {}\n"));
    test::advanceFrames(*m_clock, 800);
    EXPECT_EQ(a.markdown->focusRunText(), u("Intro") + QChar(QChar::ObjectReplacementCharacter));
    a.markdown->setText(u("Intro\n\n```rust\nfn a() {}\nfn b() {}\n"));
    EXPECT_TRUE(a.body->tracker().chunks().isEmpty());
    a.markdown->setText(u("Intro\n\n```rust\nfn a() {}\nfn b() {}\n```\n\nAfter"));
    ASSERT_EQ(a.body->tracker().chunks().size(), 1);
    EXPECT_EQ(a.body->tracker().chunks()[0].start, 6);  // past the one unit of the code view
}

TEST_F(MarkdownFocusTest, DisabledScopePaintsPlainly) {
    const QString first = u("# Heading\n\nSome **bold**, a [link](https://a.example) and `code`.");
    const QString grown = first + u("\n\nMore text *arrives*.");
    Answer a(first, false);
    a.markdown->setText(grown);
    QCoreApplication::processEvents();  // the taller text is laid out
    EXPECT_TRUE(a.body->tracker().chunks().isEmpty());
    EXPECT_FALSE(a.body->isTicking());
    // Pixel for pixel what the Markdown paints alone.
    Answer::Scope plain;
    auto* column = new QVBoxLayout(&plain);
    column->setContentsMargins(16, 14, 16, 14);
    column->addWidget(new MarkdownText(grown));
    column->addStretch(1);
    plain.resize(a.scope.size());
    plain.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(render(a.scope), render(plain));

    // Switched on, only what arrives afterwards comes into focus; switched
    // off again, every piece settles at once.
    a.scope.setFocusEnabled(true);
    EXPECT_TRUE(a.body->tracker().chunks().isEmpty());
    a.markdown->setText(grown + u(" Yes."));
    ASSERT_EQ(a.body->tracker().chunks().size(), 1);
    EXPECT_EQ(a.body->tracker().chunks()[0].start, a.markdown->focusRunText().size() - 5);
    a.scope.setFocusEnabled(false);
    EXPECT_TRUE(a.body->tracker().chunks().isEmpty());
    EXPECT_FALSE(a.body->isTicking());
}

TEST_F(MarkdownFocusTest, ReducedMotionNeverAnimates) {
    test::setAnimations(false);
    Answer a(u("First words"));
    a.markdown->setText(u("First words and more"));
    EXPECT_TRUE(a.body->tracker().chunks().isEmpty());
    EXPECT_FALSE(a.body->isTicking());
    EXPECT_EQ(m_clock->frameListeners(), 0);
}

TEST_F(MarkdownFocusTest, ParagraphMidFocusPictures) {
    for (InterfaceTheme theme : test::kPictureThemes) {
        KeltoColors::use(theme);
        const QString settled = u("## 流式回答\n\n已经到达的部分保持清晰，**加粗**与 `code` 也一样；");
        Answer a(settled, false);
        a.scope.setFocusEnabled(true);
        a.markdown->setText(settled + u("新到的字从模糊"));
        test::advanceFrames(*m_clock, 250);
        a.markdown->setText(settled + u("新到的字从模糊慢慢变得清楚，see the [guide](https://a.example)."));
        test::advanceFrames(*m_clock, 60);
        ASSERT_EQ(a.body->tracker().chunks().size(), 2);
        a.scope.resize(460, 116);
        QCoreApplication::processEvents();
        const QImage image = render(a.scope);
        const QString name = QStringLiteral("/focus-markdown-%1.png").arg(test::themeWord(theme));
        EXPECT_TRUE(image.save(test::artifactDir(QStringLiteral("process")) + name));
    }
}

}  // namespace
}  // namespace kelto
