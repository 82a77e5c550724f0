/*
 * Fixes the behaviour of Json values and the helpers around them, mostly by parsing a small text
 * and checking what comes out. The Json tests cover key order and lookup, dumping, the form of
 * doubles, refusals and nesting depth. The jsonread tests cover the member readers, which answer a
 * missing or unsuitable member with a default, an empty optional or a null pointer instead of
 * throwing. Strict and lenient readers meet similar input, so the differences between them are
 * part of what is tested.
 */
#include <gtest/gtest.h>

#include "engine/json.h"
#include "engine/json_read.h"
#include "engine/json_lenient.h"
#include "engine/text.h"

using namespace kelto;

TEST(Json, KeepsInsertionOrderAndFindsKeysInLargeObjects) {
    Json o = Json::object();
    // Keys go in from k199 down to k0, and the key with number N holds 199 - N: k149 holds 50 and
    // k3 holds 196. The falling order tells insertion order from a sorted one.
    for (int i = 0; i < 200; ++i) o["k" + std::to_string(199 - i)] = i;
    EXPECT_EQ(o.begin().key(), "k199");
    EXPECT_EQ(o.at("k0").get<int>(), 199);
    EXPECT_EQ(o.count("k57"), 1u);
    o.erase("k150");
    EXPECT_EQ(o.count("k150"), 0u);
    EXPECT_EQ(o.at("k149").get<int>(), 50);  // index rebuilt after the erase
    o["k150"] = "back";
    // A key added again after its erase goes to the end, not back to its old place.
    EXPECT_EQ((--o.end()).key(), "k150");
    Json copy = o;
    EXPECT_EQ(copy.at("k3").get<int>(), 196);
    EXPECT_EQ(copy, o);

    const Json parsed = parseJson(std::string_view(R"({"z":1,"a":2,"m":3})"));
    EXPECT_EQ(dumpJson(parsed), R"({"z":1,"a":2,"m":3})");
    // A duplicate key keeps its first place and takes the last value.
    EXPECT_EQ(dumpJson(parseJson(std::string_view(R"({"a":1,"b":2,"a":3})"))), R"({"a":3,"b":2})");
}

TEST(Json, DumpsLikeTheSystemEncoder) {
    const Json v = parseJson(std::string_view(
        R"({"s":"a/b \"q\" \u0001 \u00e9 中","i":-5,"u":18446744073709551615,"f":276.0,"e":1e-7,"b":true,"n":null,"l":[],"o":{}})"));
    EXPECT_EQ(dumpJson(v),
              "{\"s\":\"a/b \\\"q\\\" \\u0001 \xC3\xA9 \xE4\xB8\xAD\",\"i\":-5,\"u\":18446744073709551615,"
              "\"f\":276.0,\"e\":1e-7,\"b\":true,\"n\":null,\"l\":[],\"o\":{}}");
    // With an indent each member takes its own line, yet the empty object stays "{}".
    EXPECT_EQ(dumpJson(parseJson(std::string_view(R"({"a":[1,{"b":2}],"c":{}})")), 2),
              "{\n  \"a\": [\n    1,\n    {\n      \"b\": 2\n    }\n  ],\n  \"c\": {}\n}");
    // Invalid UTF-8 is replaced, never thrown.
    Json bad = std::string("x\xFFy\xC3");
    // 0xFF can't occur in UTF-8, and 0xC3 at the end lacks its second byte; each becomes one
    // U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(dumpJson(bad), "\"x\xEF\xBF\xBDy\xEF\xBF\xBD\"");
}

TEST(Json, FormatsDoublesInShortestForm) {
    // Some rows mark where the exponent form starts: 1e20 is still written in digits and 1e21 is
    // not, 0.000001 is and 1e-7 is not. Whole numbers written in digits keep ".0".
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},           {0.1, "0.1"},    {-2.5, "-2.5"},
        {100.0, "100.0"},       {1e-7, "1e-7"},  {1.5e-7, "1.5e-7"},
        {0.000001, "0.000001"}, {1e21, "1e+21"}, {1e20, "100000000000000000000.0"},
        {123.456, "123.456"},   {0.0, "0.0"},    {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(formatDouble(value), text) << text;
}

TEST(Json, TextFormOfValues) {
    // A string comes back without quotes and null as empty text; the other values read as they
    // would in JSON.
    EXPECT_EQ(jsonTextForm(Json("as is")), "as is");
    EXPECT_EQ(jsonTextForm(Json(42)), "42");
    EXPECT_EQ(jsonTextForm(Json(-42)), "-42");
    EXPECT_EQ(jsonTextForm(Json(3.0)), "3.0");
    EXPECT_EQ(jsonTextForm(Json(true)), "true");
    EXPECT_EQ(jsonTextForm(Json(nullptr)), "");
    EXPECT_EQ(jsonTextForm(parseJson(std::string_view(R"({"a":[1,"x"]})"))), R"({"a":[1,"x"]})");
}

TEST(Json, RefusesDeepNestingOverflowAndGarbage) {
    std::string deep(300, '[');
    deep += std::string(300, ']');
    EXPECT_THROW(parseJson(std::string_view(deep)), JsonFormatError);
    std::string ok(200, '[');
    ok += std::string(200, ']');
    EXPECT_NO_THROW(parseJson(std::string_view(ok)));
    // Brackets inside strings do not count.
    EXPECT_NO_THROW(parseJson(std::string_view("[\"" + std::string(1000, '[') + "\"]")));
    // 1e400 is past the largest double, about 1.8e308, and is refused rather than read as
    // infinity.
    EXPECT_THROW(parseJson(std::string_view("1e400")), JsonFormatError);
    EXPECT_THROW(parseJson(std::string_view("{\"a\":")), JsonFormatError);
    EXPECT_THROW(parseJson(std::string_view("")), JsonFormatError);
    try {
        parseJson(std::string_view("nope"));
        // Reached only if nothing was thrown. The catch names FormatError, so code that handles
        // that type also receives JSON failures.
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_TRUE(e.toString().startsWith("FormatException: "));
    }
}

TEST(JsonRead, MissingOrMistypedGivesDefault) {
    const Json o = parseJson(std::string_view(
        R"({"s":"t","i":45,"f":45.0,"g":45.5,"big":18446744073709551615,"b":true,"a":["x",1,"y"],"o":{}})"));
    EXPECT_EQ(jsonread::string(o, "s"), "t");
    // The member is there but is a number; it is not turned into text, and the caller's default
    // "d" is returned.
    EXPECT_EQ(jsonread::string(o, "i", "d"), "d");
    EXPECT_EQ(jsonread::optInt(o, "i"), 45);
    // optInt goes by the stored type, so 45.0 is refused although it is whole. optIntOrWholeFloat
    // takes it as 45 but still refuses 45.5, and "big" doesn't fit a signed 64-bit integer.
    EXPECT_EQ(jsonread::optInt(o, "f"), std::nullopt);
    EXPECT_EQ(jsonread::optIntOrWholeFloat(o, "f"), 45);
    EXPECT_EQ(jsonread::optIntOrWholeFloat(o, "g"), std::nullopt);
    EXPECT_EQ(jsonread::optInt(o, "big"), std::nullopt);
    // The other way round is allowed: an integer serves where a double is asked for.
    EXPECT_EQ(jsonread::optDouble(o, "i"), 45.0);
    EXPECT_EQ(jsonread::boolean(o, "b", false), true);
    EXPECT_EQ(jsonread::boolean(o, "s", false), false);
    // The number between the two strings is skipped; it does not spoil the list.
    EXPECT_EQ(jsonread::stringList(o, "a"), QStringList({"x", "y"}));
    EXPECT_NE(jsonread::object(o, "o"), nullptr);
    EXPECT_EQ(jsonread::object(o, "a"), nullptr);
    // Asking a value that is not an object gives null too, so callers need not check the type
    // first.
    EXPECT_EQ(jsonread::member(Json::array(), "s"), nullptr);
}

TEST(JsonRead, LenientIntegersAndFlags) {
    const Json o = parseJson(std::string_view(
        R"({"i":7,"neg":-2.9,"f":128000.7,"t":" 42 ","bad":"4x","n":null,"b":true,"u":18446744073709551615,)"
        R"("yes":" YES ","zero":"0","one":1,"no":"No","other":"maybe","fz":0.0})"));
    EXPECT_EQ(jsonread::optLenientInt(o, "i"), 7);
    // Fractions are cut toward zero: -2.9 gives -2, where rounding down would give -3.
    EXPECT_EQ(jsonread::optLenientInt(o, "neg"), -2);
    EXPECT_EQ(jsonread::optLenientInt(o, "f"), 128000);
    // Text is read as a number once the spaces around it are gone, but all the rest must be
    // digits: "4x" gives nothing, not 4.
    EXPECT_EQ(jsonread::optLenientInt(o, "t"), 42);
    EXPECT_EQ(jsonread::optLenientInt(o, "bad"), std::nullopt);
    EXPECT_EQ(jsonread::optLenientInt(o, "n"), std::nullopt);
    EXPECT_EQ(jsonread::optLenientInt(o, "missing"), std::nullopt);
    // Too large for the signed type, it is held at the maximum, while the strict optInt gives
    // nothing for the same number.
    EXPECT_EQ(jsonread::optLenientInt(o, "u"), INT64_MAX);
    EXPECT_EQ(jsonread::lenientInt(o, "bad"), 0);
    EXPECT_EQ(jsonread::lenientFlag(o, "b", false), true);
    // Words are matched without regard to case or outer spaces. The defaults in these checks are
    // the opposite of the expected answer, so that falling back to the default would show.
    EXPECT_EQ(jsonread::lenientFlag(o, "yes", false), true);
    EXPECT_EQ(jsonread::lenientFlag(o, "zero", true), false);
    EXPECT_EQ(jsonread::lenientFlag(o, "one", false), true);
    EXPECT_EQ(jsonread::lenientFlag(o, "no", true), false);
    // A word that is not known decides nothing; asking with both defaults shows that each is
    // handed back.
    EXPECT_EQ(jsonread::lenientFlag(o, "other", true), true);
    EXPECT_EQ(jsonread::lenientFlag(o, "other", false), false);
    EXPECT_EQ(jsonread::lenientFlag(o, "missing", true), true);
    // A float's text form is "0.0", not one of the words.
    EXPECT_EQ(jsonread::lenientFlag(o, "fz", true), true);
}

TEST(Json, NestingDepthOfValuesAndTextReaders) {
    Json deep = Json::array();
    Json* cursor = &deep;
    for (int i = 0; i < 9; ++i) {
        cursor->push_back(Json::array());
        // The cursor points into the array just filled. That array gets no further element, so the
        // pointer stays valid while the next level is added.
        cursor = &(*cursor)[0];
    }
    // The outer array and nine inner ones make ten levels: not deeper than 10, but deeper than 9.
    // A plain number has no level at all.
    EXPECT_FALSE(jsonNestsDeeperThan(deep, 10));
    EXPECT_TRUE(jsonNestsDeeperThan(deep, 9));
    EXPECT_FALSE(jsonNestsDeeperThan(Json(3), 0));

    const Json o =
        parseJson(std::string_view(R"({"a":" x ","b":"  ","c":null,"d":7,"t":"2024-03-05T01:02:03Z","u":"soon"})"));
    // optText gives nothing for blank text but leaves the spaces around other text alone.
    // optTextForm below differs in the blank case only: it returns the two spaces as they are.
    EXPECT_EQ(jsonread::optText(o, "a"), " x ");
    EXPECT_EQ(jsonread::optText(o, "b"), std::nullopt);
    EXPECT_EQ(jsonread::optText(o, "c"), std::nullopt);
    EXPECT_EQ(jsonread::optText(o, "d"), "7");
    struct Form {
        const char* key;
        std::optional<QString> form;
    };
    for (const Form& f :
         {Form{"a", " x "}, Form{"b", "  "}, Form{"c", std::nullopt}, Form{"d", "7"}, Form{"missing", std::nullopt}}) {
        EXPECT_EQ(jsonread::optTextForm(o, f.key), f.form) << f.key;
        EXPECT_EQ(jsonread::textForm(o, f.key), f.form.value_or(QString())) << f.key;
    }
    EXPECT_EQ(jsonread::optTextForm(Json::array({1}), "a"), std::nullopt);
    const Json nested = parseJson(std::string_view(R"({"m":{"k":1},"l":[1],"n":null})"));
    // nested is const, so its operator[] can't add a key and may be used only with one that
    // exists.
    EXPECT_EQ(jsonread::objectOrEmpty(nested, "m"), nested["m"]);
    for (const char* key : {"l", "n", "missing"})
        EXPECT_EQ(jsonread::objectOrEmpty(nested, key), Json::object()) << key;
    EXPECT_EQ(jsonread::objectOrEmpty(Json(3), "m"), Json::object());
    // Comparing addresses shows that the pointer leads to the member itself, not to a copy. A null
    // member counts as absent.
    EXPECT_EQ(jsonread::present(nested, "m"), &nested["m"]);
    EXPECT_EQ(jsonread::present(nested, "n"), nullptr);
    EXPECT_EQ(jsonread::present(nested, "missing"), nullptr);
    EXPECT_EQ(jsonread::present(Json::array({1}), "m"), nullptr);
    // The time is 3,723 seconds after midnight, and that midnight is 1,709,596,800 seconds after
    // the epoch; the sum times a million gives the microseconds.
    EXPECT_EQ(jsonread::optDateTime(o, "t")->epochMicros(), 1709600523000000);
    EXPECT_EQ(jsonread::optDateTime(o, "u"), std::nullopt);
}

TEST(JsonRead, BlankTextFormAsTheTextRulesSeeIt) {
    const Json object = parseJson(std::string_view(
        R"({"empty":"","spaces":" \t\n","ideographic":"　","nbsp":"\u00a0","text":" a ","zero":0,"float":0.5,)"
        R"("no":false,"null":null,"list":[],"map":{},"bom":"\ufeff","mixed":"\u3000x","nel":"\u0085"})"));
    for (const char* key : {"empty", "spaces", "ideographic", "nbsp", "text", "zero", "float", "no", "null", "list",
                            "map", "bom", "mixed", "nel", "missing"}) {
        // The expected answer is not written out but worked out through textForm and
        // text::isBlank, so blankTextForm has to follow whatever those two say. A new case needs
        // only a member above and its key in this list.
        EXPECT_EQ(jsonread::blankTextForm(object, key), text::isBlank(jsonread::textForm(object, key))) << key;
    }
    EXPECT_TRUE(jsonread::blankTextForm(Json(5), "text"));
}
