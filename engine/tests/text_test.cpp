#include <gtest/gtest.h>

#include "engine/desktop_settings.h"
#include "engine/json_stream.h"
#include "engine/text.h"

#include <QRegularExpression>

#include <utility>

using namespace kelto;

TEST(Text, CutsNeverSplitASurrogatePair) {
    const QString emoji = QString::fromUtf8(
        "ab\xF0\x9F\x98\x80"
        "cd");                                  // a b 😀 c d: 6 units
    EXPECT_EQ(text::cutUtf16(emoji, 3), "ab");  // would split the pair: one shorter
    EXPECT_EQ(text::cutUtf16(emoji, 4), QString::fromUtf8("ab\xF0\x9F\x98\x80"));
    EXPECT_EQ(text::cutUtf16(emoji, 2), "ab");
    EXPECT_EQ(text::cutUtf16(emoji, 99), emoji);
    EXPECT_EQ(text::cutUtf16(emoji, 0), "");
    EXPECT_EQ(text::cutUtf16("abcdef", 4), "abcd");  // BMP text keeps its length
    EXPECT_EQ(text::tailUtf16(emoji, 3), "cd");
    EXPECT_EQ(text::tailUtf16(emoji, 4), QString::fromUtf8("\xF0\x9F\x98\x80"
                                                           "cd"));
}

TEST(Text, TrimsUnicodeSpacesAndByteOrderMark) {
    EXPECT_EQ(text::trimmed(QString::fromUtf8("\xEF\xBB\xBF \t x y \xE3\x80\x80\n")), "x y");
    EXPECT_TRUE(text::isBlank(QString::fromUtf8(" \xC2\xA0 ")));
    EXPECT_FALSE(text::isBlank("."));
}

TEST(Text, EcmaSpaceTestAndClassHoldTheSameCharacters) {
    const QRegularExpression space(QStringLiteral("^[" KELTO_ECMA_SPACE "]$"));
    ASSERT_TRUE(space.isValid());
    for (char32_t u = 0; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;  // no text of its own
        const QChar c{char16_t(u)};
        ASSERT_EQ(text::isEcmaSpace(char16_t(u)), space.match(QString(c)).hasMatch()) << std::hex << unsigned(u);
    }
}

TEST(Text, StrictUtf8FindsTheFirstBadByte) {
    struct Case {
        QByteArray bytes;
        qsizetype firstBad;
    };
    const Case cases[] = {
        {"", -1},
        {"plain", -1},
        {"\xE4\xBD\xA0\xE5\xA5\xBD", -1},  // 你好
        {"\xF0\x9F\x98\x80", -1},          // U+1F600
        {"\xF4\x8F\xBF\xBF", -1},          // U+10FFFF
        {"\xEF\xBB\xBF{}", -1},            // a byte-order mark is well formed
        {"ab\xFF", 2},                     // never a UTF-8 byte
        {"a\xC0\xAF", 1},                  // overlong "/"
        {"a\xE0\x80\xAF", 1},              // overlong, three bytes
        {"ab\xED\xA0\x80", 2},             // a surrogate
        {"\xF4\x90\x80\x80", 0},           // past U+10FFFF
        {"abc\xE4\xBD", 3},                // cut short at the end
        {"\xE4\xBDx", 0},                  // cut short before ASCII
        {"x\x80", 1},                      // a lone continuation
    };
    // The streamed JSON parser takes exactly these bytes in a string: the
    // Jorv transport counts on it to skip a check of its own.
    struct Whole final : JsonByteSource {
        std::string text;
        bool given = false;
        std::string_view nextPiece() override { return std::exchange(given, true) ? std::string_view() : text; }
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::firstInvalidUtf8(c.bytes), c.firstBad) << c.bytes.toHex().constData();
        EXPECT_EQ(text::decodeUtf8Strictly(c.bytes).has_value(), c.firstBad < 0) << c.bytes.toHex().constData();
        Whole source;
        source.text = '"' + c.bytes.toStdString() + '"';
        bool parsed = true;
        try {
            Json value = parseJsonStream(source);
            EXPECT_EQ(value.get_ref<const std::string&>(), c.bytes.toStdString());
        } catch (const JsonFormatError&) {
            parsed = false;
        }
        EXPECT_EQ(parsed, c.firstBad < 0) << c.bytes.toHex().constData();
    }
    EXPECT_EQ(text::decodeUtf8Strictly("\xE4\xBD\xA0"), QString::fromUtf8("你"));
    EXPECT_EQ(text::decodeUtf8Strictly("\xEF\xBB\xBFx"), QString(QChar(0xFEFF)) + QLatin1Char('x'));
    EXPECT_EQ(text::decodeUtf8Strictly(QByteArray("a\0b", 3)), QStringView(u"a\0b", 3).toString());
}

TEST(DesktopSettings, MissingSchemaReadsAsNoneAndOverridesWin) {
    EXPECT_EQ(desktopsettings::string("org.kelto.no-such-schema", "key"), std::nullopt);
    desktopsettings::setOverride("org.gnome.desktop.interface", "enable-animations", QString("false"));
    EXPECT_EQ(desktopsettings::boolean("org.gnome.desktop.interface", "enable-animations"), false);
    desktopsettings::clearOverrides();
}
