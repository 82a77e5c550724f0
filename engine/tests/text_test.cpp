/*
 * Pins the edge cases of the text rules on UTF-16 units, grapheme clusters, white space and UTF-8,
 * and the reading of desktop settings. Where a rule exists in two forms, both are run and
 * compared: the ECMAScript space test against the regular-expression class, the strict UTF-8 check
 * against the JSON parsers, the blank test on bytes against decoding first. A change to one form
 * alone therefore fails here.
 */
#include <gtest/gtest.h>

#include "engine/desktop_settings.h"
#include "engine/json.h"
#include "engine/json_stream.h"
#include "engine/text.h"

#include <QRegularExpression>

#include <string>
#include <utility>
#include <vector>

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
    // Three units from the end is index 3, the low half of the pair, so the start moves on to
    // index 4 and two units remain.
    EXPECT_EQ(text::tailUtf16(emoji, 3), "cd");
    EXPECT_EQ(text::tailUtf16(emoji, 4), QString::fromUtf8("\xF0\x9F\x98\x80"
                                                           "cd"));
}

TEST(Text, CommonPrefixLength) {
    const QString long1 = QString(1000, QLatin1Char('x')) + QStringLiteral("abc");
    QString long2 = long1;
    // With blocks of 128 units, five whole blocks cover 0 to 639, the block from 640 differs, and
    // the unit loop then walks from 640 to 700.
    long2[700] = QLatin1Char('y');  // past the first whole blocks, inside one
    const struct {
        QString a, b;
        qsizetype want;
    } cases[] = {
        {"", "", 0},
        {"abc", "", 0},
        {"abc", "abd", 2},
        {"abc", "abcdef", 3},
        {long1, long1, 1003},
        {long1, long2, 700},
        {long1, long1.left(999), 999},
        {long1, long1 + "z", 1003},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::commonPrefixLength(c.a, c.b), c.want) << c.a.size() << " " << c.b.size();
        // The swapped call shows that the shorter text sets the limit on either side.
        EXPECT_EQ(text::commonPrefixLength(c.b, c.a), c.want);
    }
}

TEST(Text, GraphemeCutsKeepWholeClusters) {
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9");  // one cluster, 5 units
    const QString accented = QString::fromUtf8("e\xCC\x81");                                   // e + combining acute
    // The text has 5 + 2 + 1 = 8 units but three clusters, so two clusters are the first 7 units.
    EXPECT_EQ(text::cutGraphemes(family + accented + "x", 2), family + accented);
    EXPECT_EQ(text::cutGraphemes(family + "x", 1), family);
    EXPECT_EQ(text::cutGraphemes("abc", 5), "abc");
    EXPECT_EQ(text::cutGraphemes("abc", 0), "");
}

TEST(Text, TrimsUnicodeSpacesAndByteOrderMark) {
    EXPECT_EQ(text::trimmed(QString::fromUtf8("\xEF\xBB\xBF \t x y \xE3\x80\x80\n")), "x y");
    EXPECT_TRUE(text::isBlank(QString::fromUtf8(" \xC2\xA0 ")));
    EXPECT_FALSE(text::isBlank("."));
}

TEST(Text, EcmaSpaceTestAndClassHoldTheSameCharacters) {
    const QRegularExpression space(QStringLiteral("^[" KELTO_ECMA_SPACE "]$"));
    ASSERT_TRUE(space.isValid());
    // The counter is wider than char16_t on purpose: a 16-bit one would wrap after 0xFFFF and the
    // loop would not end.
    for (char32_t u = 0; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;  // no text of its own
        const QChar c{char16_t(u)};
        ASSERT_EQ(text::isEcmaSpace(char16_t(u)), space.match(QString(c)).hasMatch()) << std::hex << unsigned(u);
    }
}

TEST(Text, StrictUtf8FindsTheFirstBadByte) {
    struct Case {
        QByteArray bytes;
        // Offset of the lead byte of the broken sequence, not of the byte inside it that breaks
        // the rule: "ab\xED\xA0\x80" gives 2, although A0 at 3 is what is refused. -1 means well
        // formed.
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
        // Gives the whole text on the first call and an empty view on each later one. The view
        // points into `text`, so the source has to outlive the parse.
        std::string_view nextPiece() override { return std::exchange(given, true) ? std::string_view() : text; }
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::firstInvalidUtf8(c.bytes), c.firstBad) << c.bytes.toHex().constData();
        EXPECT_EQ(text::decodeUtf8Strictly(c.bytes).has_value(), c.firstBad < 0) << c.bytes.toHex().constData();
        Whole source;
        // Quotes alone make the bytes a JSON string, since no case holds a quote, a backslash or a
        // control character that would need escaping.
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
    // The explicit length of 3 keeps the NUL as data; built from the bare literal, the array would
    // stop after "a".
    EXPECT_EQ(text::decodeUtf8Strictly(QByteArray("a\0b", 3)), QStringView(u"a\0b", 3).toString());
}

// Every lead byte with every second byte (and the later ones at their
// edges), checked against nlohmann's own reading of UTF-8 in a string.
TEST(Text, StrictUtf8AgreesWithTheJsonParser) {
    auto parses = [](const std::string& bytes) {
        try {
            (void)parseJson(std::string_view("\"" + bytes + "\""));
            return true;
        } catch (const JsonFormatError&) {
            return false;
        }
    };
    // Apart from 0x41 and 0xFF, the values are neighbours across a limit: 7F and 80, 8F and 90, 9F
    // and A0, BF and C0.
    const unsigned char edges[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int second = 0x20; second <= 0xFF; ++second) {
            // A raw quote would end the JSON string early and a backslash would start an escape,
            // so the comparison would no longer be about UTF-8 alone.
            if (second == '"' || second == '\\') continue;
            std::vector<std::string> texts{{char(lead), char(second)}};
            for (const unsigned char third : edges) {
                // Leads below 0xE0 take at most one continuation byte, so only the pair is tried.
                // For higher leads the shorter texts stay in the list as sequences cut short.
                if (lead < 0xE0) break;
                texts.push_back({char(lead), char(second), char(third)});
                for (const unsigned char fourth : {0x41, 0x80, 0xBF, 0xC0}) {
                    if (lead < 0xF0) break;
                    texts.push_back({char(lead), char(second), char(third), char(fourth)});
                }
            }
            for (const std::string& bytes : texts) {
                const QByteArray view(bytes.data(), qsizetype(bytes.size()));
                ASSERT_EQ(text::firstInvalidUtf8(view) < 0, parses(bytes)) << view.toHex().constData();
            }
        }
    }
}

TEST(Text, BlankUtf8AsTheTextRulesSeeIt) {
    std::vector<QByteArray> lines{
        "",     " ",         "\t\r\n\v\f",  "  x",           " {}",          "\x1C",         "\x1F ",
        "\x7F", "\xC2\x85",  "\xC2\xA0 ",   " \xE3\x80\x80", "\xEF\xBB\xBF", "\xE2\x80\x8B", "\xE2\x80\xA8",
        "\xFF", " \xC3\xA9", "\xE1\x9A\x80"};
    // Adds each single byte value, NUL included, as a line of length one, so the ASCII shortcut is
    // compared with the full rule for every ASCII character.
    for (int c = 0; c < 256; ++c) lines.emplace_back(1, char(c));
    for (const QByteArray& line : lines)
        EXPECT_EQ(text::isBlankUtf8(line), text::isBlank(QString::fromUtf8(line))) << line.toHex().toStdString();
}

TEST(DesktopSettings, MissingSchemaReadsAsNoneAndOverridesWin) {
    EXPECT_EQ(desktopsettings::string("org.kelto.no-such-schema", "key"), std::nullopt);
    // The override is stored as text and read back as a boolean, so "false" has to come out as
    // false and not as a missing value.
    desktopsettings::setOverride("org.gnome.desktop.interface", "enable-animations", QString("false"));
    EXPECT_EQ(desktopsettings::boolean("org.gnome.desktop.interface", "enable-animations"), false);
    // The overrides belong to no object of this test and would reach later ones. The checks above
    // are EXPECTs, so this line runs even when one fails.
    desktopsettings::clearOverrides();
}
