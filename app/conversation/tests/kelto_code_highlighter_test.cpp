/*
 * Pins down how a code block's language and token classes become what the highlighter works with.
 * A fence name or class attribute leads to a language name, a name leads to a mode, and an hljs
 * span class leads to a themed class, the kind of word that lookOf turns into a colour, weight and
 * slant. An unknown name or class gives an empty optional rather than a default. The functions are
 * static and lookOf takes its palette as an argument, so the tests need no set-up and no order.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "app/conversation/kelto_code_highlighter.h"
#include "app/ui/interface_theme.h"

namespace kelto {
namespace {

using H = KeltoCodeHighlighter;

TEST(KeltoCodeHighlighter, FenceNames) {
    EXPECT_EQ(H::languages().size(), 37u);
    QSet<QString> names;
    for (const H::Language& l : H::languages()) names.insert(QLatin1String(l.name));
    // A set as large as the list proves that no name is listed twice, so a lookup by name has one
    // answer.
    EXPECT_EQ(names.size(), 37);
    // 23 modes serve 37 names, so some names share a mode; adding a name changes the counts above
    // but not necessarily this one.
    EXPECT_EQ(H::modes().size(), 23);

    const std::pair<const char*, const char*> modes[] = {{"jsx", "javascript"},
                                                         {"tsx", "typescript"},
                                                         {"toml", "ini"},
                                                         {"c++", "cpp"},
                                                         {"zsh", "bash"},
                                                         {"html", "xml"},
                                                         {"md", "markdown"},
                                                         {"yml", "yaml"},
                                                         {"rs", "rust"},
                                                         {"py", "python"},
                                                         {"objectivec", "objectivec"}};
    for (const auto& [name, mode] : modes) EXPECT_EQ(H::modeOf(QLatin1String(name)), QString::fromLatin1(mode));
    EXPECT_EQ(H::modeOf(QStringLiteral("RUST")), std::nullopt);  // the table is lower case
    EXPECT_EQ(H::modeOf(QStringLiteral("haskell")), std::nullopt);
}

// The attribute is split at white space and the first part that carries a known language wins.
// What follows the prefix is lower-cased before the lookup, which modeOf does not do, so
// language-RUST gives rust. The result is the name and not its mode: language-py gives py, not
// python.
TEST(KeltoCodeHighlighter, LanguageOfClassAttribute) {
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"language-json", QStringLiteral("json")},
        {"language-RUST", QStringLiteral("rust")},
        {"x  language-Rust\tother", QStringLiteral("rust")},
        {"language-haskell language-py", QStringLiteral("py")},  // the first known one
        {"Language-rust", std::nullopt},                         // the prefix is case-sensitive
        {"language-", std::nullopt},
        {"language-haskell", std::nullopt},
        {"", std::nullopt},
        {"rust", std::nullopt},
    };
    for (const auto& [cls, want] : cases) EXPECT_EQ(H::languageOf(QString::fromUtf8(cls)), want) << cls;
    // U+3000 separates parts like any space.
    EXPECT_EQ(H::languageOf(QString::fromUtf8("a\u3000language-go")), QStringLiteral("go"));
}

TEST(KeltoCodeHighlighter, TokenColours) {
    const KeltoPalette& dark = KeltoPalette::of(InterfaceTheme::dark);
    const KeltoPalette& light = KeltoPalette::of(InterfaceTheme::light);
    // Swapped palettes would make the checks below compare the wrong column, so the test stops
    // here unless one surface is dark and the other is not.
    ASSERT_TRUE(dark.isDarkSurface());
    ASSERT_FALSE(light.isDarkSurface());
    struct Case {
        const char* cls;
        QRgb dark;
        QRgb light;
    };
    // These colours are written out as ARGB numbers per surface; the classes further down are
    // compared with members of the palette instead.
    const Case fixed[] = {
        {"string", 0xFF67D3A0, 0xFF2D8A5D},    {"regexp", 0xFF67D3A0, 0xFF2D8A5D}, {"attr", 0xFF67D3A0, 0xFF2D8A5D},
        {"attribute", 0xFF67D3A0, 0xFF2D8A5D}, {"symbol", 0xFF67D3A0, 0xFF2D8A5D}, {"addition", 0xFF67D3A0, 0xFF2D8A5D},
        {"number", 0xFFE3B765, 0xFF946A14},    {"bullet", 0xFFE3B765, 0xFF946A14}, {"link", 0xFFE3B765, 0xFF946A14},
        {"deletion", 0xFFFF9080, 0xFFC0402C},
    };
    for (const Case& c : fixed) {
        const QString cls = QLatin1String(c.cls);
        // rgba() includes the alpha, so these colours have to be opaque as well.
        EXPECT_EQ(H::lookOf(cls, dark)->color->rgba(), c.dark) << c.cls;
        EXPECT_EQ(H::lookOf(cls, light)->color->rgba(), c.light) << c.cls;
        EXPECT_FALSE(H::lookOf(cls, light)->italic);
        EXPECT_FALSE(H::lookOf(cls, light)->weight);
    }
    for (const KeltoPalette* p : {&dark, &light}) {
        for (const char* cls : {"comment", "quote"}) {
            const CodeTokenLook look = *H::lookOf(QLatin1String(cls), *p);
            // rgb() reports an opaque value whatever the alpha is, so the alpha needs its own
            // check on the next line.
            EXPECT_EQ(look.color->rgb(), p->inkDim.rgb());
            EXPECT_EQ(look.color->alpha(), 255);
            EXPECT_TRUE(look.italic);
        }
        for (const char* cls : {"keyword", "built_in", "literal", "type", "meta", "selector-tag"})
            EXPECT_EQ(H::lookOf(QLatin1String(cls), *p)->color->rgb(), p->skyDeep.rgb()) << cls;
        for (const char* cls : {"title", "section", "name", "class", "function"}) {
            const CodeTokenLook look = *H::lookOf(QLatin1String(cls), *p);
            EXPECT_EQ(look.color->rgb(), p->ink.rgb());
            EXPECT_EQ(look.weight, 700);
        }
        // Classes left plain give the same empty answer as a made-up one, so a caller cannot tell
        // the two apart.
        for (const char* cls : {"variable", "params", "operator", "punctuation", "tag", "unknown"})
            EXPECT_EQ(H::lookOf(QLatin1String(cls), *p), std::nullopt) << cls;
    }
}

// A class is looked at without its hljs- prefix and trailing underscore, and the first themed one
// is returned. In "hljs-tag function_" the tag is not themed, so function is the answer, while
// title wins over function in the first check. variable is returned although lookOf has no look
// for it, so a themed class does not promise a style.
TEST(KeltoCodeHighlighter, SpanClasses) {
    EXPECT_EQ(H::themedClassOf(QStringLiteral("hljs-title function_")), QStringLiteral("title"));
    EXPECT_EQ(H::themedClassOf(QStringLiteral("hljs-tag")), std::nullopt);
    EXPECT_EQ(H::themedClassOf(QStringLiteral("hljs-tag function_")), QStringLiteral("function"));
    EXPECT_EQ(H::themedClassOf(QStringLiteral("hljs-variable language_")), QStringLiteral("variable"));
    EXPECT_EQ(H::themedClassOf(QStringLiteral("hljs-selector-tag")), QStringLiteral("selector-tag"));
}

// Removes one final line break at most, since the body of a fence ends in one that is no line of
// its own; text without it comes back unchanged.
TEST(KeltoCodeHighlighter, CodeText) {
    EXPECT_EQ(H::codeTextOf(QStringLiteral("a\nb\n")), QStringLiteral("a\nb"));      // no empty last line
    EXPECT_EQ(H::codeTextOf(QStringLiteral("a\nb\n\n")), QStringLiteral("a\nb\n"));  // one empty line kept
    EXPECT_EQ(H::codeTextOf(QStringLiteral("a")), QStringLiteral("a"));
}

}  // namespace
}  // namespace kelto
