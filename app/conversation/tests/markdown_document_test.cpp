/*
 * Pins the block tree that Markdown text is turned into, and the incremental parser that has to
 * give the same tree. A block uses the member that fits its kind, such as items for a list,
 * children for a quote and rows for a table; inline marks are taken out of the text and kept as
 * spans with positions into it. The early tests call parseMarkdownDocument, which works from the
 * text alone. The last one keeps a single MarkdownDocumentParser across many texts with that
 * function as the reference, so there the order of calls matters.
 */
#include <gtest/gtest.h>

#include "app/conversation/markdown_document.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

using K = MarkdownBlock::Kind;

QString u(const char* text) { return QString::fromUtf8(text); }

TEST(MarkdownDocument, Blocks) {
    // Holds one block each of seven kinds, so the index in a check below is the block's place in
    // this text.
    const MarkdownDocument doc =
        parseMarkdownDocument(u("# Title\n\nSome **bold** and *it* with `code` and ~~gone~~.\n\n"
                                "1. one\n2. two\n   - nested\n\n"
                                "> quoted\n\n---\n\n"
                                "| a | b |\n|:--|--:|\n| 1 | 2 |\n\n"
                                "```rust\nfn main() {}\n```\n"));
    ASSERT_EQ(doc.blocks.size(), 7u);
    EXPECT_EQ(doc.blocks[0].kind, K::heading);
    EXPECT_EQ(doc.blocks[0].level, 1);
    EXPECT_EQ(doc.blocks[0].content.text, u("Title"));

    const MarkdownInline& p = doc.blocks[1].content;
    EXPECT_EQ(p.text, u("Some bold and it with code and gone."));
    // Spans come in text order and count in the text without its marks: bold starts at 5 and is 4
    // long.
    ASSERT_EQ(p.spans.size(), 4u);
    EXPECT_EQ(p.text.mid(p.spans[0].start, p.spans[0].length), u("bold"));
    // Compared as a whole and not by bit, so an extra flag on the span would fail as well.
    EXPECT_EQ(p.spans[0].flags, unsigned(MarkdownSpan::bold));
    EXPECT_EQ(p.spans[1].flags, unsigned(MarkdownSpan::italic));
    EXPECT_EQ(p.spans[2].flags, unsigned(MarkdownSpan::code));
    EXPECT_EQ(p.spans[3].flags, unsigned(MarkdownSpan::strike));

    const MarkdownBlock& list = doc.blocks[2];
    EXPECT_EQ(list.kind, K::list);
    EXPECT_TRUE(list.ordered);
    EXPECT_EQ(list.start, 1u);
    ASSERT_EQ(list.items.size(), 2u);
    ASSERT_EQ(list.items[1].size(), 2u);  // the tight item's text and the nested list
    EXPECT_EQ(list.items[1][0].content.text, u("two"));
    EXPECT_EQ(list.items[1][1].kind, K::list);
    EXPECT_FALSE(list.items[1][1].ordered);

    EXPECT_EQ(doc.blocks[3].kind, K::quote);
    EXPECT_EQ(doc.blocks[3].children.at(0).content.text, u("quoted"));
    EXPECT_EQ(doc.blocks[4].kind, K::rule);

    const MarkdownBlock& table = doc.blocks[5];
    EXPECT_EQ(table.kind, K::table);
    // The header is row 0, so one header and one body row make two, and the cell with 2 is at
    // [1][1].
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[1][1].content.text, u("2"));
    EXPECT_EQ(table.aligns, (std::vector{MarkdownBlock::Align::left, MarkdownBlock::Align::right}));

    const MarkdownBlock& code = doc.blocks[6];
    EXPECT_EQ(code.kind, K::code);
    EXPECT_EQ(code.info, u("rust"));
    // The line break before the closing fence is kept as part of the code.
    EXPECT_EQ(code.code, u("fn main() {}\n"));
    EXPECT_TRUE(code.fenced);
    EXPECT_TRUE(code.closed);
}

TEST(MarkdownDocument, LinksAndImages) {
    const MarkdownDocument doc = parseMarkdownDocument(
        u("[site](https://a.example/x?y=1&amp;z) [bad](javascript:alert(1)) [bad2]( JavaScript:x) "
          "![chart](out/chart.png) <https://auto.example> [rel](docs/a.md)"));
    ASSERT_EQ(doc.blocks.size(), 1u);
    const MarkdownInline& p = doc.blocks[0].content;
    std::vector<std::pair<QString, QString>> links;
    // Images and automatic links are spans with an address too, so they are collected along with
    // the ordinary links.
    for (const MarkdownSpan& s : p.spans) links.emplace_back(p.text.mid(s.start, s.length), s.href);
    // A refused link keeps its text and loses its address. An entity in an address is decoded, so
    // &amp; arrives as a plain &.
    const std::vector<std::pair<QString, QString>> want = {{u("site"), u("https://a.example/x?y=1&z")},
                                                           {u("bad"), QString()},
                                                           {u("bad2"), QString()},
                                                           {u("chart"), u("out/chart.png")},
                                                           {u("https://auto.example"), u("https://auto.example")},
                                                           {u("rel"), u("docs/a.md")}};
    EXPECT_EQ(links, want);
    EXPECT_TRUE(p.spans[3].flags & MarkdownSpan::image);
    // The scheme is recognised in spite of its case, a leading space or a tab inside it.
    for (const char* href : {"javascript:x", "JAVA\tSCRIPT:x", " data:text/html,x", "vbscript:x"})
        EXPECT_FALSE(isOpenableMarkdownLink(u(href))) << href;
    // A colon after a slash, as in a/b:c, makes no scheme, so such a relative path can still be
    // opened.
    for (const char* href : {"https://x", "file:///tmp/a", "a/b:c", "mailto:x@y", "#top"})
        EXPECT_TRUE(isOpenableMarkdownLink(u(href))) << href;
}

TEST(MarkdownDocument, BadInput) {
    // Raw HTML shows as text.
    MarkdownDocument doc = parseMarkdownDocument(u("<div onclick=\"x\">hi</div>\n\nand <b>bold</b>"));
    // The tags are neither dropped nor read as markup, and the plain text joins the two blocks
    // with a single line break.
    EXPECT_EQ(markdownPlainText(doc.blocks), u("<div onclick=\"x\">hi</div>\nand <b>bold</b>"));

    // An unterminated fence keeps its text and is marked open.
    doc = parseMarkdownDocument(u("text\n\n```python\nprint(1)\n"));
    ASSERT_EQ(doc.blocks.size(), 2u);
    EXPECT_EQ(doc.blocks[1].code, u("print(1)\n"));
    EXPECT_FALSE(doc.blocks[1].closed);
    EXPECT_TRUE(parseMarkdownDocument(u("```\na\n```\n")).blocks[0].closed);
    // The three backticks are content here, as a closing fence needs at least as many as the
    // opening one.
    EXPECT_TRUE(parseMarkdownDocument(u("````\n```\n````\n")).blocks[0].closed);
    EXPECT_FALSE(parseMarkdownDocument(u("````\na\n```\n")).blocks[0].closed);  // too short to close

    // A 1 MB line is one paragraph, kept whole.
    const QString line(1 << 20, QLatin1Char('x'));
    doc = parseMarkdownDocument(line);
    ASSERT_EQ(doc.blocks.size(), 1u);
    EXPECT_EQ(doc.blocks[0].content.text.size(), line.size());

    // 200-deep lists nest 200 deep.
    QString deep;
    // Line i is indented by 2 * i spaces, which puts its dash under the text of the line before
    // and so one level deeper.
    for (qsizetype i = 0; i < 200; ++i) deep += QString(i * 2, QLatin1Char(' ')) + QStringLiteral("- level\n");
    doc = parseMarkdownDocument(deep);
    int depth = 0;
    const MarkdownBlocks* at = &doc.blocks;
    // Goes down through the last block of the last item. The innermost item holds text and no
    // list, which ends the walk; the empty check comes first because back() needs an element.
    while (!at->empty() && at->back().kind == K::list) {
        ++depth;
        at = &at->back().items.back();
    }
    EXPECT_EQ(depth, 200);

    // Lone surrogates and NUL become replacement characters; nothing else is lost.
    doc = parseMarkdownDocument(u("a") + QChar(0xD800) + u("b") + QChar(0) + u("c"));
    // U+FFFD takes one UTF-16 unit, like each character it replaces, so the size stays 5.
    EXPECT_EQ(doc.blocks.at(0).content.text.size(), 5);
    EXPECT_TRUE(doc.blocks[0].content.text.startsWith(u("a")));
    EXPECT_TRUE(doc.blocks[0].content.text.endsWith(u("c")));

    EXPECT_TRUE(parseMarkdownDocument(QString()).blocks.empty());
}

// Blocks from two separate parses are compared by content, so the unchanged start of a growing
// text compares equal and just the paragraph that grew from "para t" to "para two" differs.
TEST(MarkdownDocument, EqualBlocksCompareEqual) {
    const MarkdownDocument a = parseMarkdownDocument(u("# H\n\npara one\n\npara t"));
    const MarkdownDocument b = parseMarkdownDocument(u("# H\n\npara one\n\npara two"));
    ASSERT_EQ(a.blocks.size(), 3u);
    ASSERT_EQ(b.blocks.size(), 3u);
    EXPECT_EQ(a.blocks[0], b.blocks[0]);
    EXPECT_EQ(a.blocks[1], b.blocks[1]);
    EXPECT_NE(a.blocks[2], b.blocks[2]);
}

TEST(MarkdownDocumentParser, AgreesWithTheFunctionOnEveryPrefix) {
    const QString fixture = QString::fromUtf8(
        test::readFile(test::sourceDir() + QStringLiteral("/app/conversation/tests/data/markdown-fixture.md")));
    // Beside the fixture, what could tie a block to the text after it.
    const QString body =
        u("\n\nTitle line\n====\n\n"                             // a setext heading
          "| a | b |\n|---|---|\n| 1 | 2 |\n\n"                  // a paragraph that becomes a table
          "- one\n\n- two\n\n  continued\n\nafter the list\n\n"  // a loose list
          "```\nx\n\ny\n```\n\nz\n\n"                            // blank lines inside a fence
          "## 标题 😀\n\n中文段落 😀 with **粗体**.\n\n"           // characters of two and four bytes
          "# **Bold** heading\n\n&amp; an entity first\n\n"
          "> q1\n>\n> q2\n\nafter the quote\n\n"
          "    indented code\n\n    more\n\nafter it\n\n"
          "a\rb\n\nlast paragraph of the answer");
    // A fence that its list item ends, which the fence scan still sees open:
    // from there on every text is read whole.
    const QString text =
        fixture + body + u("\n\n1. item\n   ```\n   code\n\nparagraph after\n\nmore\n\n```\nscan closes, md4c opens");
    // One parser serves the whole test: what it keeps from the text before is what is being
    // tested, and a new one per round would have nothing to reuse.
    MarkdownDocumentParser parser;
    qsizetype longest = 0;
    // Three characters at a time, so prefixes can end inside marks, fences and surrogate pairs.
    for (qsizetype n = 0; n <= text.size(); n += 3) {
        const QString prefix = text.left(n);
        ASSERT_EQ(parser.parse(prefix), parseMarkdownDocument(prefix)) << n;
        // Measured while the body grows and not outside it: the blocks of the fixture may be
        // longer, and the part after the body makes the parser read whole texts.
        if (n > fixture.size() && n <= fixture.size() + body.size()) longest = std::max(longest, parser.parsedLength());
    }
    // Steps of three can miss the full length, so the whole text is parsed once more.
    ASSERT_EQ(parser.parse(text), parseMarkdownDocument(text));
    // Past the fixture only the open tail was read again.
    EXPECT_LT(longest, 80);
    // Going back to a shorter text must also read no more than its tail; the last paragraph has 28
    // characters, which fits under 40.
    parser.parse(fixture + body);
    EXPECT_LT(parser.parsedLength(), 40);
    // Blocks before this index are unchanged from the previous result, so at least 21 were kept.
    EXPECT_GT(parser.firstChangedBlock(), 20u);

    // Changes anywhere, and link references, which apply to the whole text.
    const QString defined = u("[ref] and more\n\npara\n\n[ref]: https://x.example\n\nlast");
    // Each text meets what the one before left behind, so the order is part of the test: the
    // definition of ref is added to a text that lacked it, and two texts later it is taken away
    // again.
    for (const QString& other :
         {u("x\n") + text, text.left(text.size() / 2), QString(), text, u("[ref] and more\n\npara\n\n"), defined,
          defined + u(" words"), u("[ref] and more\n\npara\n\nlast"), text + u("\n\n```\nopen")}) {
        ASSERT_EQ(parser.parse(other), parseMarkdownDocument(other)) << other.toStdString();
    }
    parser.parse(defined);
    // The definition makes no block of its own, which leaves "[ref] and more", "para" and "last
    // words".
    EXPECT_EQ(parser.parse(defined + u(" words")).blocks.size(), 3u);
    // The 6 is the added " words" with its space, so the parsed length is the full text: a
    // definition can change blocks far from it, and no part is reused.
    EXPECT_EQ(parser.parsedLength(), defined.size() + 6);
}

}  // namespace
}  // namespace kelto
