/*
 * Feeds Markdown to MarkdownText and checks the blocks, heights, link clicks, selections and
 * pictures that come out. The tests build the widget from the shared fixture document or from a
 * literal, lay it out at a chosen width, and then read its code views or painted result. Syntax
 * colours arrive later than layout, so the picture test spins the event loop until they are in
 * before it saves anything.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "app/conversation/kelto_code_highlighter.h"
#include "app/conversation/markdown_display_rules.h"
#include "app/conversation/views/chat_link_scope.h"
#include "app/conversation/views/kelto_code_block_builder.h"
#include "app/conversation/views/markdown_list_bullet.h"
#include "app/conversation/views/markdown_text.h"
#include "app/ui/interface_theme.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_fonts.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

QString fixture() {
    return QString::fromUtf8(
        test::readFile(test::sourceDir() + QStringLiteral("/app/conversation/tests/data/markdown-fixture.md")));
}

// The palette is shared by the whole process. Restoring light in the destructor also covers an
// ASSERT that returns from the middle of a test.
class ThemeGuard {
public:
    explicit ThemeGuard(InterfaceTheme theme) { KeltoColors::use(theme); }
    ~ThemeGuard() { KeltoColors::use(InterfaceTheme::light); }
};

// A block without a language counts as ready, since no colours will come for it. An unterminated
// fence that names a language stays plain, so text holding one would run into the time limit and
// return false.
bool waitForHighlights(const MarkdownText& text) {
    return test::spinUntil(
        [&] {
            for (KeltoCodeBlockView* v : text.codeBlocks())
                if (v->language() && !v->isHighlighted()) return false;
            return true;
        },
        30000);
}

// Twice the pixels with a ratio of 2 keeps painting in logical coordinates: a 560 wide frame gives
// a 1120 pixel wide image. DrawChildren leaves out the frame's own background, so the paper fill
// stays visible behind the text.
QImage render(QWidget& w) {
    QImage image(w.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(KeltoColors::paper());
    QPainter p(&image);
    w.render(&p, {}, {}, QWidget::DrawChildren);
    return image;
}

TEST(MarkdownText, GoldenFixture) {
    for (const auto& [theme, name] : {std::pair{InterfaceTheme::light, "light"}, {InterfaceTheme::dark, "dark"}}) {
        ThemeGuard guard(theme);
        // Declared before the text, so it is destroyed after it. The text can then detach from its
        // parent first; the other way round the frame would delete a child that lives on the
        // stack.
        QWidget frame;
        MarkdownText text(fixture(), 15, 1.6, nullptr, &frame);
        const int width = 560;
        // Measured before the colours arrive, as the baseline for the check after the wait, and
        // used again as the size of both widgets.
        const int before = text.heightForWidth(width);
        ASSERT_TRUE(waitForHighlights(text)) << name;
        // Highlighting changes colours only, never the height.
        EXPECT_EQ(text.heightForWidth(width), before);
        text.resize(width, before);
        frame.resize(width, before);
        frame.show();

        std::vector<KeltoCodeBlockView*> codes = text.codeBlocks();
        ASSERT_EQ(codes.size(), 2u);  // the rust fence and the two-line block; the one-line block is inline
        EXPECT_EQ(codes[0]->language(), QStringLiteral("rust"));
        EXPECT_TRUE(codes[0]->isHighlighted());
        EXPECT_EQ(codes[1]->language(), std::nullopt);
        EXPECT_EQ(codes[1]->code(), QStringLiteral("plain first line\nplain second line"));
        const QString dir = test::artifactDir(QStringLiteral("conversation"));
        EXPECT_TRUE(render(frame).save(dir + QStringLiteral("/markdown-fixture-%1.png").arg(QLatin1String(name))));
        // The long line scrolls sideways.
        ASSERT_GT(codes[0]->maximumHorizontalOffset(), 0);
        codes[0]->setHorizontalOffset(codes[0]->maximumHorizontalOffset());
        EXPECT_TRUE(
            render(frame).save(dir + QStringLiteral("/markdown-fixture-%1-scrolled.png").arg(QLatin1String(name))));
    }
}

TEST(MarkdownText, FixtureStructure) {
    MarkdownText text(fixture());
    text.layOutAt(560);
    using K = MarkdownBlock::Kind;
    std::vector<K> kinds;
    for (const MarkdownBlock& b : text.blocks()) kinds.push_back(b.kind);
    // Three code blocks appear here although the same fixture yields two code views: a one-line
    // block keeps the code kind but is drawn inline.
    const std::vector<K> want = {K::heading, K::paragraph, K::heading, K::list,  K::paragraph, K::list,     K::table,
                                 K::code,    K::code,      K::code,    K::quote, K::rule,      K::paragraph};
    EXPECT_EQ(kinds, want);
    // The dotless items joined their lists; the second list starts at three.
    EXPECT_EQ(text.blocks()[3].items.size(), 3u);
    EXPECT_EQ(text.blocks()[5].start, 3u);
    EXPECT_EQ(text.blocks()[5].items.size(), 2u);
    // The two numbers add up to the label, 3 + 1 giving "4.". An unordered list shows the same
    // bullet whatever the numbers are.
    EXPECT_EQ(MarkdownListBullet::textFor(true, 3, 1), QStringLiteral("4."));
    EXPECT_EQ(MarkdownListBullet::textFor(false, 1, 7), QStringLiteral("•"));
    EXPECT_DOUBLE_EQ(text.listIndent(), 32.4);
}

TEST(MarkdownText, StreamingLaysOutOnlyTheTail) {
    const QString full = fixture();
    // The braces matter: with round brackets this line would declare a function taking a QString
    // maker, not a widget.
    MarkdownText text{QString()};
    const int deltas = 200;
    int worst = 0;
    for (int i = 1; i <= deltas; ++i) {
        // The counter only adds up, so the cost of one delta is the difference around it.
        const int before = text.blockLayouts();
        // Multiplying before dividing spreads the rounding and makes the last step exact: for 1000
        // characters the prefixes grow by 5, and at i = 200 the whole text is set.
        text.setText(full.left(full.size() * i / deltas));
        text.layOutAt(560);
        worst = std::max(worst, text.blockLayouts() - before);
    }
    // Each delta lays out the open block, and at most the one it closed.
    EXPECT_LE(worst, 2);
    EXPECT_EQ(text.text(), full);
    // Two layouts for each of the 200 deltas would make 400, so the strict bound means that not
    // every delta may reach the worst case.
    EXPECT_LT(text.blockLayouts(), 2 * deltas);
}

TEST(MarkdownText, LinksReachOnlyTheScope) {
    QStringList opened;
    auto* text = new MarkdownText(QStringLiteral("[ok](https://a.example) and [bad](javascript:alert(1))"));
    ChatLinkScope scope([&](const QString& link) { opened.append(link); }, text);
    scope.resize(400, 100);
    scope.show();
    // Laid out after show, at the width the scope has given the text, so that the clicks meet
    // glyphs in their final places.
    text->layOutAt(text->width());
    // "ok" is the first glyphs of the first line; "bad" comes later on it.
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(6, 10));
    // The measured prefix ends with the "b" of "bad", which puts the click inside that word
    // without a fixed pixel position.
    const double badX = QFontMetricsF(KeltoFonts::text(15, 400)).horizontalAdvance(QStringLiteral("ok and b"));
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(int(badX), 10));
    // A single entry shows both results: the https link reached the callback, and the javascript
    // one left no trace.
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://a.example")});
    EXPECT_EQ(ChatLinkScope::of(text), &scope);
    MarkdownText alone(QStringLiteral("x"));
    EXPECT_EQ(ChatLinkScope::of(&alone), nullptr);
    EXPECT_FALSE(ChatLinkScope::open(&alone, QStringLiteral("https://x")));
}

TEST(MarkdownText, SelectionInReadingOrder) {
    // The two spaces after "end" make a hard line break, which is why the selection has a newline
    // between "end" and "line".
    MarkdownText text(QStringLiteral("# Head\n\n- one\n- two\n\n```\ncode a\ncode b\n```\n\nend  \nline"));
    text.resize(400, text.heightForWidth(400));
    text.selectAll();
    // Code blocks select on their own.
    EXPECT_EQ(text.selectedText(), QStringLiteral("Head\none\ntwo\nend\nline"));
    ASSERT_EQ(text.codeBlocks().size(), 1u);
    text.codeBlocks()[0]->selectAll();
    EXPECT_EQ(text.codeBlocks()[0]->selectedText(), QStringLiteral("code a\ncode b"));
    text.setFocus();
    // The code view still holds its own selection here, yet the copy takes only that of the
    // focused text.
    QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Head\none\ntwo\nend\nline"));
}

TEST(MarkdownText, ListIndentFollowsTheFont) {
    // Rules on our fonts: items start at the reserved indent; "10." fits it.
    MarkdownText text(QStringLiteral("9. nine\n10. ten"));
    const double indent = markdownListIndentForDisplay(QStringLiteral("9. nine\n10. ten"), 15);
    EXPECT_DOUBLE_EQ(text.listIndent(), indent);
    const QFontMetricsF metrics(KeltoFonts::text(15, 400));
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("10.")) + 6, indent);
}

TEST(MarkdownText, BadInput) {
    QString deep;
    // Level i is indented by 2 * i spaces, so each item nests in the one before it, down to 398
    // spaces at the last.
    for (qsizetype i = 0; i < 200; ++i) deep += QString(i * 2, QLatin1Char(' ')) + QStringLiteral("- level\n");
    const QString cases[] = {
        QStringLiteral("```js\nconst a = 1;\n"),  // an unterminated fence stays plain
        QString(1 << 20, QLatin1Char('y')),       // a 1 MB line
        deep,
        QStringLiteral("<script>alert(1)</script><img src=x onerror=y>"),
        QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b") + QChar(0xD800),
    };
    for (const QString& input : cases) {
        MarkdownText text(input);
        const int h = text.heightForWidth(480);
        EXPECT_GT(h, 0);
        // Bounds the height at 4194304, which even the line of 1048576 characters has to stay
        // under.
        EXPECT_LT(h, 1 << 22);
        EXPECT_FALSE(text.plainText().isEmpty());
    }
    MarkdownText open(cases[0]);
    open.heightForWidth(480);
    ASSERT_EQ(open.codeBlocks().size(), 1u);
    EXPECT_EQ(open.codeBlocks()[0]->language(), QStringLiteral("js"));
    // Checked at once, a highlight still on its way would pass as absent, so the event loop gets
    // some time first.
    test::spinFor(50);
    EXPECT_FALSE(open.codeBlocks()[0]->isHighlighted());
    MarkdownText html(cases[3]);
    // HTML is kept as literal text, tags included, and not interpreted or dropped.
    EXPECT_EQ(html.plainText(), cases[3]);
}

}  // namespace
}  // namespace kelto
