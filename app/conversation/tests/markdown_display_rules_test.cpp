/*
 * Pins the rewriting that prepares Markdown text for display: dotless list numbers, blank lines
 * before lists, stray marks and spaces before file extensions, together with the list indent
 * worked out from the text. Most tests are tables or single checks of input and expected result
 * for the free functions. The last one takes those functions as the reference and feeds growing
 * and changed texts to one MarkdownDisplayNormalizer, which has to agree with them while walking
 * few lines again.
 */
#include <gtest/gtest.h>

#include "app/conversation/markdown_display_normalizer.h"
#include "app/conversation/markdown_display_rules.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// Whether a number without a dot is an item depends on its neighbours: "2 two" after "1. one"
// becomes an item, and so does "5 five" through the "6. six" below it, but a lone 2024 stays text.
// A number that is refused makes its line a paragraph, which is why "300 items" gets a blank line
// between it and the item that follows.
TEST(MarkdownDisplayRules, Normalisation) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"dotless items continue a dotted list", "1. one\n2 two\n3 three", "1. one\n2. two\n3. three"},
        {"a blank line keeps the count", "1. one\n\n2 two", "1. one\n\n2. two"},
        {"a dotless item followed by an item", "5 five\n6. six", "5. five\n6. six"},
        {"a lone year stays", "2024 was a year", "2024 was a year"},
        {"300 is not below 200", "300 items\n2. next", "300 items\n\n2. next"},
        {"a paragraph before a dash item", "Intro\n- item", "Intro\n\n- item"},
        {"two items get no blank line", "- a\n- b", "- a\n- b"},
        {"a paragraph before a numbered item", "Steps:\n1. go", "Steps:\n\n1. go"},
        {"lone marks are dropped", "a\n.\n。\n ·\n•\nb", "a\nb"},
        {"fences keep their body", "```\n1 one\n2 two\n.\n- x\n```\n.", "```\n1 one\n2 two\n.\n- x\n```"},
        {"tilde fences", "~~~\n.\n~~~", "~~~\n.\n~~~"},
        {"a fence clears the count", "1. a\n```\nx\n```\n2 b", "1. a\n```\nx\n```\n2 b"},
        {"CRLF", "1. a\r\n2 b\r\n", "1. a\n2. b\n"},
        {"an item's file name is joined", "1. see report .pdf", "1. see report.pdf"},
        {"a dash item's file name", "- open notes .MD", "- open notes.MD"},
        {"a dotless item's file name", "1. a\n2 read me .txt", "1. a\n2. read me.txt"},
        {"a paragraph's extension is left alone", "see report .pdf", "see report .pdf"},
        {"non-ASCII numbers are no items", "１ one\n2. two", "１ one\n\n2. two"},
        {"a huge number is no dotless item", "99999999999999999999999 x\n2. y", "99999999999999999999999 x\n\n2. y"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizeMarkdownForDisplay(u(c.in)), u(c.out)) << c.name;
}

TEST(MarkdownDisplayRules, FileExtensionSpacing) {
    const std::pair<const char*, const char*> cases[] = {
        {"报告 .PDF，然后", "报告.PDF，然后"},  // upper case before a full-width comma
        {"a .docx)", "a.docx)"},                // before a closing bracket
        {"a .pdf. Next", "a .pdf. Next"},       // an ASCII full stop is no mark
        {"a .pdf file", "a .pdf file"},         // a further word
        {"name .tsx  ", "name.tsx  "},          // at the end, trailing spaces kept
        {"name .tsx\n", "name.tsx\n"},          // a final line break counts as trailing space
        {"name .tsxx", "name .tsxx"},           // no extension of the list
        {"x .c】y .h》", "x.c】y.h》"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalizeFileExtensionSpacingForDisplay(u(in)), u(out)) << in;
    // The line form works on list items and leaves other lines alone; the indent and the marker
    // survive the rewrite.
    EXPECT_EQ(normalizeMarkdownListLineForDisplay(u("  3) a .md")), u("  3) a.md"));
    EXPECT_EQ(normalizeMarkdownListLineForDisplay(u("plain .md")), u("plain .md"));
}

TEST(MarkdownDisplayRules, ListIndent) {
    // Text without a list counts as one digit, so the indent still has a width to work from.
    EXPECT_EQ(maxOrderedListDigitsForDisplay(u("no list")), 1);
    // An indented item and one with a bracket after its number count too, so "100) c" gives three
    // digits.
    EXPECT_EQ(maxOrderedListDigitsForDisplay(u("9. a\r\n10. b\n  100) c")), 3);
    EXPECT_EQ(maxOrderedListDigitsForDisplay(u("1000.\n12. x")), 2);  // an item needs text
    // The results fit (digits + 1) * size * 0.68 + 12 with a floor of 24, where size is the second
    // argument. One digit at 15 gives 2 * 15 * 0.68 + 12 = 32.4; at 5 the sum is 18.8 and is
    // raised to 24.
    EXPECT_DOUBLE_EQ(markdownListIndentForDisplay(u("plain"), 15), 32.4);
    EXPECT_DOUBLE_EQ(markdownListIndentForDisplay(u("1. a"), 10), 25.6);
    EXPECT_DOUBLE_EQ(markdownListIndentForDisplay(u("1. a"), 5), 24);
    EXPECT_DOUBLE_EQ(markdownListIndentForDisplay(u("10. a"), 15), 3 * 15 * 0.68 + 12);
}

TEST(MarkdownDisplayRules, StreamedNormalisationAgrees) {
    // Every prefix of a text, and then rewrites, normalise as the function does.
    const QString fixture = QString::fromUtf8(
        test::readFile(test::sourceDir() + QStringLiteral("/app/conversation/tests/data/markdown-fixture.md")));
    // The added tail has a dotless run, a fence with a number and a lone mark inside, and a CRLF
    // between items, so that prefixes break off among them.
    const QString text = fixture + u("\n5 five\n6 six\n```\n1 in\n.\n```\n10. ten\r\n11 eleven\n");
    MarkdownDisplayNormalizer normalizer;
    qsizetype walked = 0;
    // The length grows by seven, so prefixes stop in the middle of lines and the last may fall
    // short of the whole; the full text is therefore among the rewrites below.
    for (qsizetype n = 0; n <= text.size(); n += 7) {
        const QString prefix = text.left(n);
        ASSERT_EQ(normalizer.normalize(prefix), normalizeMarkdownForDisplay(prefix)) << n;
        ASSERT_EQ(normalizer.maxOrderedListDigits(),
                  maxOrderedListDigitsForDisplay(normalizeMarkdownForDisplay(prefix)));
        // Keeps the largest count over the prefixes, so a single walk over the whole text would
        // show up.
        walked = std::max(walked, normalizer.linesWalked());
    }
    EXPECT_LE(walked, 6);  // only the tail is walked again
    // The normalizer still holds the text before, and has to drop what no longer matches: for a
    // shorter text, an empty one, or one with a line put in front.
    for (const QString& other : {u("2 b\n3 c"), u("1. a\n2 b\n3 c"), QString(), text, u("x\n") + text}) {
        EXPECT_EQ(normalizer.normalize(other), normalizeMarkdownForDisplay(other));
        EXPECT_EQ(normalizer.maxOrderedListDigits(),
                  maxOrderedListDigitsForDisplay(normalizeMarkdownForDisplay(other)));
    }
}

}  // namespace
}  // namespace kelto
