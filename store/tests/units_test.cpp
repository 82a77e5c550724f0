// The request-line reader, the strict grammar check and the reply limit, on
// their own (the process tests cover them through the program).

#include "json_writer.h"
#include "line_reader.h"
#include "request_parser.h"
#include "store_session.h"
#include "strict_json.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstring>
#include <string>
#include <vector>

namespace kelto {
namespace {

// Hands out the input in pieces of a fixed size.
class ChunkedSource final : public ByteSource {
public:
    ChunkedSource(std::string data, std::size_t chunk) : m_data(std::move(data)), m_chunk(chunk) {}
    ssize_t read(char* into, std::size_t capacity) override {
        // The smallest of the three wins: the caller's room, the piece size and what is left. Once
        // the data is used up this is 0, which is how the reader learns of the end.
        std::size_t n = std::min({capacity, m_chunk, m_data.size() - m_at});
        m_data.copy(into, n, m_at);
        m_at += n;
        return static_cast<ssize_t>(n);
    }

private:
    std::string m_data;
    std::size_t m_chunk;
    std::size_t m_at = 0;
};

// The lines read, then "<end>" or "<unusable>".
std::vector<std::string> readAll(const std::string& input, std::size_t maxLine, std::size_t chunk) {
    LineReader reader(maxLine);
    ChunkedSource source(input, chunk);
    std::vector<std::string> lines;
    // Both final statuses leave the loop with a marker as the last element, so a case can tell a
    // normal end from a refused line even when the lines before it are the same.
    for (;;) {
        LineReader::Status status = reader.next(source);
        if (status == LineReader::Status::End) return lines.push_back("<end>"), lines;
        if (status == LineReader::Status::Unusable) return lines.push_back("<unusable>"), lines;
        // The line is copied into the vector, newline included, before wipeLine clears the
        // reader's own copy.
        lines.emplace_back(reader.line());
        reader.wipeLine();
    }
}

TEST(LineReaderTest, SplitsLinesAtTheLimitWhateverTheReadSizes) {
    using Lines = std::vector<std::string>;
    // The limit is 8 bytes with the newline counted: seven digits and a newline pass, eight digits
    // and a newline do not. The inputs holding a NUL give their length explicitly, because a
    // string built from the bare literal would stop at the NUL and never test it.
    struct Case {
        std::string input;
        Lines lines;
    } cases[] = {
        {"", {"<end>"}},
        {"\n", {"\n", "<end>"}},
        {"ab\ncd\n", {"ab\n", "cd\n", "<end>"}},
        {"1234567\n", {"1234567\n", "<end>"}},  // exactly 8 with the newline
        {"12345678\n", {"<unusable>"}},         // 9
        {"ab\n12345678", {"ab\n", "<unusable>"}},
        {"ab\ncd", {"ab\n", "<unusable>"}},  // unterminated at the end
        {std::string("a\0b\nc\n", 6), {"<unusable>"}},
        {std::string("ab\n\0\n", 5), {"ab\n", "<unusable>"}},
        {"1234567\n1234567\n\n", {"1234567\n", "1234567\n", "\n", "<end>"}},
    };
    for (const Case& c : cases) {
        // The sizes lie below, at and above the limit of 8. Pieces of 7 cut "1234567\n" just
        // before its newline, pieces of 8 end exactly on it, and 100 delivers each input in a
        // single read, so several lines arrive at once.
        for (std::size_t chunk : {1, 2, 3, 7, 8, 100}) {
            EXPECT_EQ(readAll(c.input, 8, chunk), c.lines) << c.input << " in pieces of " << chunk;
        }
    }
}

TEST(StrictJsonTest, AcceptsExactlyTheStandardGrammar) {
    // The integers at the end are the largest unsigned and the smallest signed 64-bit values.
    // 1e400 is accepted although no double can hold it, and a repeated key is not an error.
    const char* accepted[] = {
        "0",
        "-0",
        "1.5e+3",
        "1E-2",
        "\"\"",
        "\"\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
        "\"\xe4\xb8\xad\xf0\x9f\x98\x80\x7f\"",
        " {\"a\" : [ 1 , { } , [ ] ] } \r\n",
        "true",
        "null",
        "18446744073709551615",
        "-9223372036854775808",
        "1e400",
        "{\"a\":1,\"a\":2}",
    };
    for (const char* text : accepted) EXPECT_TRUE(isStrictJson(text, std::strlen(text))) << text;
    // Besides plain grammar errors this covers lone or mismatched surrogate escapes, ill-formed
    // UTF-8 and raw control characters. Three refusals go further than the grammar: integers just
    // outside the 64-bit ranges, such as 18446744073709551616, longer ones like them, and a key
    // containing an escaped NUL.
    const char* refused[] = {
        "",
        " ",
        "01",
        "-",
        "1.",
        ".1",
        "1e",
        "+1",
        "0x1",
        "NaN",
        "-Infinity",
        "'a'",
        "\"\\a\"",
        "\"\\u00\"",
        "\"\\udc00\"",
        "\"\\ud800x\"",
        "\"\\ud800\\u0041\"",
        "\"\xc0\x80\"",
        "\"\xe0\x80\x80\"",
        "\"\xed\xbf\xbf\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf8\x88\x80\x80\x80\"",
        "\"\x80\"",
        "\"\x1f\"",
        "[1,]",
        "[,1]",
        "{\"a\"}",
        "{\"a\":}",
        "{1:2}",
        "{\"a\":1,}",
        "[1 2]",
        "1 2",
        "{} x",
        "\"unterminated",
        "[",
        "{\"\\u0000\":1}",
        "18446744073709551616",
        "-9223372036854775809",
        "99999999999999999999",
        "tru",
        "nulls",
        "\f1",
    };
    for (const char* text : refused) EXPECT_FALSE(isStrictJson(text, std::strlen(text))) << text;
    // The length is given by hand because strlen would stop at the NUL and present only the valid
    // text "1".
    EXPECT_FALSE(isStrictJson("1\0", 2));

    // The limit is inclusive: exactly kMaxJsonDepth nested arrays pass, and wrapping them in one
    // more is refused.
    std::string deep = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(isStrictJson(deep.data(), deep.size()));
    deep = "[" + deep + "]";
    EXPECT_FALSE(isStrictJson(deep.data(), deep.size()));
    // Deep input is refused without recursion.
    deep = std::string(1 << 20, '[');
    EXPECT_FALSE(isStrictJson(deep.data(), deep.size()));
}

TEST(ReplyTest, OversizedRepliesAreReplacedAndDropTheIdOnlyWhenItAloneIsTooLong) {
    RequestParser parser;
    const std::string line = R"({"id":"abcdefghij"})"
                             "\n";
    json_object* request = parser.parse(line.data(), line.size());
    ASSERT_NE(request, nullptr);
    // This pointer is borrowed from the request, so the request is released only after the last
    // reply that uses the id.
    json_object* id = json_object_object_get(request, "id");

    // This text is 68 bytes long, 12 of them the quoted id. With null in its place it takes 60,
    // which is why the last check below, at a limit of 67, still has room for an error reply.
    const std::string limited = R"({"id":"abcdefghij","error":{"code":"STORAGE_LIMIT","sqliteCode":18}})";
    WipedBuffer reply;
    reply.append(std::string(200, 'x'));
    // A reply exactly as long as the limit is left alone; with the limit one byte lower the same
    // 200 bytes are replaced.
    replaceOversizedReply(reply, id, 200);
    EXPECT_EQ(reply.size(), 200u);
    replaceOversizedReply(reply, id, 199);
    EXPECT_EQ(reply.view(), limited);
    reply.clear();
    reply.append(std::string(200, 'x'));
    replaceOversizedReply(reply, id, limited.size() - 1);
    EXPECT_EQ(reply.view(), R"({"id":null,"error":{"code":"STORAGE_LIMIT","sqliteCode":18}})");
    json_object_put(request);
}

TEST(ReplyTest, TextKeepsValidUtf8AndReplacesEachIllFormedSequence) {
    const std::string r = "\xef\xbf\xbd";  // U+FFFD
    // An empty json field means the text must come out unchanged. Otherwise each longest valid
    // beginning of a sequence gives one replacement: "\xe4\xb8" is a proper start and yields one,
    // while in "\xf4\x90\x80\x80" the second byte can't follow the first, so all four bytes are
    // replaced singly.
    struct Case {
        std::string text;
        std::string json;
    } cases[] = {
        // Well-formed text is kept byte for byte, edges of each range included.
        {"A\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf", ""},
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\xe4\xb8\xad\xef\xbf\xbd", ""},
        {"\xff"
         "A",
         r + "A"},
        {"A\x80\xbf", "A" + r + r},                           // lone continuation bytes
        {"\xc0\xaf\xc1\xbf", r + r + r + r},                  // overlong two-byte forms
        {"\xe0\x80\xaf", r + r + r},                          // overlong three-byte form
        {"\xed\xa0\x80", r + r + r},                          // a surrogate
        {"\xf4\x90\x80\x80\xf5\x80", r + r + r + r + r + r},  // beyond U+10FFFF
        {"\xe4\xb8", r},                                      // cut short at the end: one subpart
        {"\xe4\xb8"
         "A\xf0\x9f\x98"
         "B",
         r + "A" + r + "B"},
        {"\xf0\x9f\x98\xe4\xb8\xad", r + "\xe4\xb8\xad"},
        {"\xc3\x22\x01", r + "\\\"\\u0001"},  // escapes still apply after a repair
    };
    for (const Case& c : cases) {
        WipedBuffer out;
        json_out::string(out, c.text);
        std::string expected = "\"" + (c.json.empty() ? c.text : c.json) + "\"";
        // PrintToString shows the bytes escaped, so a failure on ill-formed text stays readable.
        EXPECT_EQ(out.view(), expected) << testing::PrintToString(c.text);
    }
}

TEST(RequestParserTest, NoCopyOfTheKeyStaysInTheTokener) {
    const std::string key = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";
    const std::string lines[] = {
        R"({"id":0,"op":"open","key":")" + key +
            R"(","path":"db"})"
            "\n",
        // A key followed by a longer string, which makes json-c grow its buffer.
        R"({"key":")" + key + R"(","path":")" + std::string(5000, 'p') +
            R"("})"
            "\n",
        R"({"id":0,"op":"open","key":")" + key + "\"}\n",
    };
    for (const std::string& line : lines) {
        // A new parser for each line keeps the scratch buffer free of what an earlier case left
        // behind.
        RequestParser parser;
        // Earlier lines leave the buffer larger than this one needs.
        std::string warmUp = R"({"sql":")" + std::string(200, 's') + "\"}\n";
        // json_object_put releases the warm-up result at once; only the parser's buffer matters
        // here.
        json_object_put(parser.parse(warmUp.data(), warmUp.size()));
        json_object* request = parser.parse(line.data(), line.size());
        ASSERT_NE(request, nullptr) << line;
        EXPECT_STREQ(json_object_get_string(json_object_object_get(request, "key")), key.c_str());
        std::string_view scratch = parser.scratchForTesting();
        // Without this check the searches below would pass trivially on an empty buffer.
        EXPECT_FALSE(scratch.empty());
        // The 64-digit key is searched for in eight pieces of eight, so a copy that was only
        // partly overwritten is found as well.
        for (std::size_t at = 0; at + 8 <= key.size(); at += 8)
            EXPECT_EQ(scratch.find(key.substr(at, 8)), std::string_view::npos) << line.substr(0, 40);
        // The warm-up text must be gone too, not just the part of it that the shorter line
        // overwrote.
        EXPECT_EQ(scratch.find("sssss"), std::string_view::npos);
        json_object_put(request);
    }
}

TEST(ReplyTest, RealsAreWrittenShortestAndExact) {
    // Each text must read back as the same double. 9007199254740993 is 2^53 + 1, which a double
    // can't hold, so the literal itself becomes 9007199254740992 before it is written. The other
    // edges are the smallest subnormal, the largest finite value and the sign of negative zero.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {1e21, "1e+21"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-0.0, "-0"},
        {123456789012.0, "123456789012"},
        {9007199254740993.0, "9007199254740992"},
        {-18446744073709551616.0, "-1.8446744073709552e+19"},
        {123456789012345678901.0, "1.2345678901234568e+20"},
        {1e17, "1e+17"},
    };
    for (const Case& c : cases) {
        WipedBuffer out;
        json_out::real(out, c.value);
        EXPECT_EQ(out.view(), c.text);
    }
}

}  // namespace
}  // namespace kelto
