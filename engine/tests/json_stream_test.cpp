/*
 * Holds parseJsonStream to the answers of parseJson for the same text. Pieces deals a text out in
 * cuts of a chosen size, and streamed and whole turn a refusal into an empty optional, so that the
 * tests can compare outcomes side by side. The texts cover value types, malformed input, the depth
 * cap and long strings whose plain run is broken at a chosen place.
 */
#include <gtest/gtest.h>

#include "engine/json_stream.h"

namespace kelto {
namespace {

// Hands the text out `size` bytes at a time.
class Pieces : public JsonByteSource {
public:
    // Only a view is kept, so the caller's text must outlive this object. A size of 0 would hand
    // out nothing from the start.
    Pieces(std::string_view text, std::size_t size) : m_text(text), m_size(size) {}
    std::string_view nextPiece() override {
        // substr stops at the end of the text, so the last piece may be shorter: 8 bytes in threes
        // come as 3, 3 and 2. After that each call returns an empty view.
        const std::string_view piece = m_text.substr(0, m_size);
        m_text.remove_prefix(piece.size());
        return piece;
    }

private:
    std::string_view m_text;
    std::size_t m_size;
};

std::optional<Json> streamed(std::string_view text, std::size_t size) {
    Pieces pieces(text, size);
    try {
        return parseJsonStream(pieces);
    } catch (const JsonFormatError&) {
        // The message is dropped, so the tests check that both parsers refuse a text, not that
        // they word it alike.
        return std::nullopt;
    }
}

std::optional<Json> whole(std::string_view text) {
    try {
        return parseJson(text);
    } catch (const JsonFormatError&) {
        return std::nullopt;
    }
}

// The streamed parser answers exactly as parseJson does, value types
// included, however the text is cut.
TEST(ParseJsonStream, AgreesWithParseJson) {
    const std::vector<std::string> texts = {
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
        R"( [ 1 , -2 , 3.5 , -0 , 0.0 , 1e2 , 1E-2 , -1.5e+3 ] )",
        R"([18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809])",
        R"({"a":1,"a":2,"b":3})",
        R"("日历 \u65e5\ud83d\ude00 \" \\ \/ \b \f \n \r \t \u0000")",
        "\"\xf0\x9f\x99\x82 \xc3\xa9 \xe2\x82\xac \xf4\x8f\xbf\xbf\"",
        "{}",
        "[]",
        "0",
        "\"\"",
        "null",
        // Refused by both.
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "1e+",
        "tru",
        "nul",
        "[1 2]",
        "{\"a\" 1}",
        "{1:2}",
        "'a'",
        "NaN",
        "Infinity",
        "[1e999]",
        "[-1e999]",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\\ud800\\u0041\"",
        "\"a\x01\"",
        "\"\xc3\x28\"",
        "\"\xc0\xaf\"",
        "\"\xe0\x80\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xff\"",
        "\"abc",
        "[1] x",
        "{\"a\":1}{\"b\":2}",
        "/* c */ 1",
        std::string(256, '[') + std::string(256, ']'),
        std::string(257, '[') + std::string(257, ']'),
        "[1e-400]",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto expected = whole(text);
        // Single bytes cut through every escape, number and UTF-8 sequence, threes cut at other
        // places, and 65536 hands over the whole text at once, as the longest here has 514 bytes.
        for (const std::size_t size : {std::size_t(1), std::size_t(3), std::size_t(1 << 16)}) {
            const auto got = streamed(text, size);
            ASSERT_EQ(got.has_value(), expected.has_value()) << "piece size " << size;
            if (!got) continue;
            EXPECT_EQ(*got, *expected);
            // The comparison above takes 1 and 1.0 for equal; the dumps differ there, and also
            // show the order of the members.
            EXPECT_EQ(dumpJson(*got), dumpJson(*expected));
        }
    }
}

TEST(ParseJsonStream, ObjectsKeepTheirOrderAndTheDepthCapIsParseJsons) {
    const auto value = streamed(R"({"z":1,"a":2,"m":3})", 2);
    ASSERT_TRUE(value);
    EXPECT_EQ(dumpJson(*value), R"({"z":1,"a":2,"m":3})");
    // Ten levels against caps of 9 and 10 show that the cap itself is still allowed.
    const std::string deep = std::string(10, '[') + std::string(10, ']');
    Pieces pieces(deep, 4);
    EXPECT_THROW(parseJsonStream(pieces, 9), JsonFormatError);
    // The refused parse has already drawn bytes from the first source, so the second parse needs a
    // fresh one.
    Pieces again(deep, 4);
    EXPECT_NO_THROW(parseJsonStream(again, 10));
}

// Strings are read in bulk up to the first byte that needs a look: each kind
// of such byte is found at every place of a long run, near a piece's end too.
TEST(ParseJsonStream, FindsEveryByteThatEndsAPlainRun) {
    // They differ in outcome too: a quote closes the string early and leaves the b's as garbage,
    // while JSON allows 0x7f unescaped but not 0x01 or 0x1f.
    const std::vector<std::string> specials = {"\"", "\\n", "\x01", "\x1f", "\x7f", "\xc3\xa9", "\xff"};
    for (const std::string& special : specials) {
        for (std::size_t at = 0; at < 40; ++at) {
            // The letters always number 40, with the special after the first `at`. In pieces of 17
            // the first holds the quote and 16 letters, so at 15 the two bytes of \xc3\xa9 fall
            // into different pieces.
            const std::string text = '"' + std::string(at, 'a') + special + std::string(40 - at, 'b') + '"';
            // The cast keeps 0xff from printing as a negative number's digits. std::hex stays in
            // force, so the place is in hex as well: 16 shows as 10.
            SCOPED_TRACE(testing::Message() << std::hex << int(static_cast<unsigned char>(special[0])) << " at " << at);
            const auto expected = whole(text);
            for (const std::size_t size : {std::size_t(17), std::size_t(1 << 16)}) {
                const auto got = streamed(text, size);
                ASSERT_EQ(got.has_value(), expected.has_value()) << "piece size " << size;
                if (got) {
                    EXPECT_EQ(*got, *expected);
                }
            }
        }
    }
}

}  // namespace
}  // namespace kelto
