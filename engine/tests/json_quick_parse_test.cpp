/*
 * Holds the quick JSON reading to the answers parseJson gives. Each text, from a table or put
 * together at random, goes through expectSameAsParseJson, which runs parseJson and
 * parseJsonQuickly and wants the same value or the same failure message. It also asks
 * readJsonQuickly, which may decline a text but must not differ where it answers. The table fixes
 * which texts readJsonQuickly takes itself, and the random test asks that it takes more than half
 * of what it is shown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/json.h"

using namespace kelto;

namespace {

// Equal values of equal types (nlohmann's == takes 1 and 1u and 1.0 for one
// another), members in the same order.
bool sameJson(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        // The sizes are equal by now, so testing only x against the end keeps y in range as well.
        // Walking in step makes order count: {"a":1,"b":2} and {"b":2,"a":1} fail at the first
        // key.
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (x.key() != y.key() || !sameJson(x.value(), y.value())) return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameJson(a[i], b[i])) return false;
        }
        return true;
    }
    // -0.0 == 0.0 holds for doubles, so the sign is compared apart; without it a reading that lost
    // the minus of "-0.0" would pass.
    if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
    return a == b;
}

// What parseJson makes of `text`: the value, or its failure's message.
struct Reading {
    std::optional<Json> value;
    std::string failure;
};

// Default arguments don't carry over to a call through a function pointer, so the depth cap is
// passed by hand. Only JsonFormatError counts as a refusal; another exception leaves this function
// and fails the test.
Reading readWith(Json (*parse)(std::string_view, int), std::string_view text) {
    try {
        return {parse(text, kJsonMaxDepth), {}};
    } catch (const JsonFormatError& e) {
        // An empty value marks the failure, and the message is kept so that the two parsers'
        // wording can be compared too.
        return {std::nullopt, e.what()};
    }
}

void expectSameAsParseJson(const std::string& text) {
    const Reading plain = readWith(&parseJson, text);
    const Reading quick = readWith(&parseJsonQuickly, text);
    // A failed ASSERT returns from this helper only, so the calling loop still goes on to its next
    // text.
    ASSERT_EQ(plain.value.has_value(), quick.value.has_value()) << text;
    if (plain.value) {
        ASSERT_TRUE(sameJson(*plain.value, *quick.value)) << text << "\n" << dumpJson(*quick.value);
    } else {
        ASSERT_EQ(plain.failure, quick.failure) << text;
    }
    // What the quick reading takes, it takes exactly.
    if (const std::optional<Json> read = readJsonQuickly(text)) {
        // No value from readJsonQuickly is no failure here, since it may leave a text to
        // parseJson. A value for a text that parseJson refuses is one, so plain.value is tested
        // before it is dereferenced.
        ASSERT_TRUE(plain.value && sameJson(*plain.value, *read)) << text;
    }
}

// nested(3) gives "[[[]]]". The table uses it on both sides of the depth cap: 256 levels are
// taken, 257 are not.
std::string nested(int depth) { return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']'); }

}  // namespace

TEST(JsonQuickParse, ReadsWhatParseJsonReads) {
    struct Case {
        std::string text;
        bool quick;  // the quick reading takes it itself
    };
    const std::vector<Case> cases{
        {R"({"type":"stream","event":{"type":"message.delta","text":"Kelto 正在整理 ✓ 😀"}})", true},
        {" \t\r\n{ \"a\" : [ 1 , -2 , 0 , -0 , 1.5 , -0.0 , 1e5 , 2E-3 , 1.25e+2 ] } \n", true},
        {R"([true,false,null,"",{},[],{"":""}])", true},
        {R"({"a":1,"b":2,"a":3})", true},  // the first place, the last value
        {R"("\"\\\/\b\f\n\r\t\u0000\u00e9\u4e2d\uD83D\uDE00\uABCD")", true},
        {"\"" + std::string(5000, 'x') + "中" + std::string(7, 'y') + "\"", true},
        {"123456789012345678", true},
        {"-123456789012345678", true},
        {nested(256), true},
        {"1234567890123456789", false},   // past 18 digits: parseJson's own reading
        {"18446744073709551616", false},  // a float there
        {"-9223372036854775809", false},
        {"1e400", false},                  // overflow, a failure
        {"1e-400", false},                 // underflow, zero there
        {nested(257), false},              // too deep
        {"\xEF\xBB\xBF{}", false},         // a byte-order mark, skipped there
        {std::string("{}\0x", 4), false},  // a zero byte ends the input there
        {"", false},
        {"   ", false},
        {"{\"a\":}", false},
        {"[1,]", false},
        {"{\"a\" 1}", false},
        {"01", false},
        {"1.", false},
        {".5", false},
        {"-", false},
        {"+1", false},
        {"tru", false},
        {"nulls", false},
        {"{} {}", false},
        {"\"open", false},
        {"\"a\x01\"", false},    // a control character in a string
        {"\"\\x\"", false},      // an unknown escape
        {"\"\\u12\"", false},    // a short one
        {"\"\\uD83D\"", false},  // a high surrogate alone
        {"\"\\uD83Dx\"", false},
        {"\"\\uD83D\\u0041\"", false},
        {"\"\\uDE00\"", false},           // a low one alone
        {"\"\xC3\"", false},              // cut short
        {"\"\xC0\xAF\"", false},          // overlong
        {"\"\xED\xA0\x80\"", false},      // a surrogate in UTF-8
        {"\"\xF4\x90\x80\x80\"", false},  // past U+10FFFF
        {"\xC3\xA9", false},              // text outside a string
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expectSameAsParseJson(c.text);
        // Agreement alone would still hold if readJsonQuickly declined every text, so the table
        // also states for each one whether it must answer. A text newly taken or newly declined
        // needs its flag changed here.
        EXPECT_EQ(readJsonQuickly(c.text).has_value(), c.quick);
    }
}

TEST(JsonQuickParse, RandomTextsReadAsParseJsonReadsThem) {
    // The fixed seed lets a failing text come back on the next run of the same build. The operands
    // of + have no fixed order of evaluation, so another compiler may draw other texts from the
    // same seed.
    std::mt19937 random(19);
    // The list must not be empty, as its size is the divisor.
    auto pick = [&](const std::vector<std::string>& pieces) { return pieces[random() % pieces.size()]; };
    const std::vector<std::string> scalars{"0",
                                           "-0",
                                           "7",
                                           "-12",
                                           "123456789012345678",
                                           "1234567890123456789",
                                           "1.5",
                                           "-0.25",
                                           "1e10",
                                           "1E-7",
                                           "2.5e+3",
                                           "1e400",
                                           "1e-400",
                                           "0.1",
                                           "true",
                                           "false",
                                           "null",
                                           "\"\"",
                                           "\"plain text\"",
                                           "\"中文 😀\"",
                                           "\"\\u4e2d\\n\\\"\"",
                                           "\"\\uD83D\\uDE00\"",
                                           "\"tab\\tx\"",
                                           "\"\\/\"",
                                           "\"" + std::string(40, 'a') + "\""};
    // The empty string stands three times among seven entries, so about three picks in seven add
    // no space.
    const std::vector<std::string> spaces{"", "", "", " ", "\n", "\t", "\r\n"};
    std::function<std::string(int)> value = [&](int depth) -> std::string {
        // Kinds 0 to 2 give a scalar, 3 an array, 4 and 5 an object. Past depth 4 only scalars
        // come, which ends the recursion: containers lie at depths 0 to 4, so at most five are
        // nested, far from the cap.
        const auto kind = random() % 6;
        if (depth > 4 || kind < 3) return pick(scalars);
        std::string out = kind == 3 ? "[" : "{";
        // Zero to three members; zero gives "[]" or "{}", or the opening bracket and its close
        // with nothing between.
        const int n = int(random() % 4);
        for (int i = 0; i < n; ++i) {
            if (i) out += ",";
            out += pick(spaces);
            // With five keys for up to three members, the same key often comes twice in one
            // object, which tests the rule for duplicates: first place, last value.
            if (kind != 3) out += pick({"\"a\"", "\"b\"", "\"type\"", "\"键\"", "\"\""}) + pick(spaces) + ":";
            out += pick(spaces) + value(depth + 1) + pick(spaces);
        }
        return out + (kind == 3 ? "]" : "}");
    };
    // The zero byte is built by count, because a "\0" literal would turn into an empty string and
    // break nothing. The lone "\xC3" and "\xE4\xB8" are UTF-8 sequences cut short.
    const std::vector<std::string> breaks{
        "\"",       "\\",           "}",   "]",       ",", ":", std::string(1, '\0'), "\x1F", "\x80", "\xFF", "\xC3",
        "\xE4\xB8", "\xEF\xBB\xBF", "\\u", "\\uD800", "e", "."};
    int quick = 0;
    for (int i = 0; i < 20'000; ++i) {
        std::string text = pick(spaces) + value(0) + pick(spaces);
        // Some texts broken at a random place.
        if (random() % 3 == 0) {
            // The place may be one past the last byte. An insert then appends, while an erase or a
            // replace finds no byte there and leaves the text whole.
            const std::size_t at = random() % (text.size() + 1);
            switch (random() % 3) {
                case 0: text.insert(at, pick(breaks)); break;
                case 1:
                    if (at < text.size()) text.erase(at, 1);
                    break;
                default:
                    if (at < text.size()) text.replace(at, 1, pick(breaks));
            }
        }
        SCOPED_TRACE(text);
        expectSameAsParseJson(text);
        if (readJsonQuickly(text)) ++quick;
    }
    // Most whole texts are the quick reading's own.
    EXPECT_GT(quick, 10'000);
}
