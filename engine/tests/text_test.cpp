#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/desktop_settings.h"
#include "engine/text.h"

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

TEST(Text, FindsTheFirstByteThatIsNotUtf8) {
    const std::vector<std::pair<std::string, qsizetype>> cases = {
        {"plain", -1},
        {"\xE4\xBD\xA0\xF0\x9F\x98\x80", -1},  // 你 😀
        {"ab\xC0\xAF", 2},                     // overlong "/"
        {"a\xED\xA0\x80", 1},                  // a surrogate
        {"\xF4\x90\x80\x80", 0},               // past U+10FFFF
        {"ok\xE4\xBD", 2},                     // cut short
        {"\xFF", 0},
    };
    for (const auto& [bytes, offset] : cases) {
        EXPECT_EQ(text::firstInvalidUtf8(bytes.data(), qsizetype(bytes.size())), offset) << bytes;
    }
}

TEST(DesktopSettings, MissingSchemaReadsAsNoneAndOverridesWin) {
    EXPECT_EQ(desktopsettings::string("org.kelto.no-such-schema", "key"), std::nullopt);
    desktopsettings::setOverride("org.gnome.desktop.interface", "enable-animations", QString("false"));
    EXPECT_EQ(desktopsettings::boolean("org.gnome.desktop.interface", "enable-animations"), false);
    desktopsettings::clearOverrides();
}
