/*
 * Checks which values of a connection configuration count as secrets, and how they are blanked out
 * of plain text and JSON events. Hand-written cases pin the gathering rules and the order of
 * replacement. Random cases compare text redaction with inTurn, a plain reference, and in-place
 * event redaction with the copying one. Most configurations come from withEnv, so their values
 * pass through the real parser and its gathering rules.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/extensions/mcp_configuration.h"
#include "app/extensions/mcp_redactor.h"

using namespace kelto;

namespace {

const QString M = QStringLiteral("[已隐藏]");

// One local connection whose env holds `values` in order.
McpConfiguration withEnv(const QStringList& values) {
    Json env = Json::object();
    for (qsizetype i = 0; i < values.size(); ++i) env["K" + std::to_string(i)] = values[i].toStdString();
    return McpConfiguration::parse(
        dumpJsonString(Json::array({Json{{"server_id", "a"}, {"command", "x"}, {"env", env}}})));
}

// Replacing each secret in turn, as the format describes it.
QString inTurn(const QStringList& secrets, QString text) {
    // The order of the list decides the result, so callers pass the longest secret first. A marker
    // put in for one secret is visible to the next, but no secret gets a second turn.
    for (const auto& s : secrets) text.replace(s, M);
    return text;
}

QString randomText(std::mt19937& rng, const QString& alphabet, int maxLength) {
    std::uniform_int_distribution<int> length(0, maxLength);
    // Both bounds are inclusive, hence the minus one; an empty alphabet would give the invalid
    // range 0 to -1.
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    QString out;
    for (int i = length(rng); i > 0; --i) out += alphabet[pick(rng)];
    return out;
}

// Every text value (not key) inside `value`.
void textsOf(const Json& value, QStringList& out) {
    if (value.is_string()) out << jsonToQString(value.get<std::string>());
    if (value.is_structured()) {
        for (const auto& child : value) textsOf(child, out);
    }
}

}  // namespace

TEST(McpRedaction, SecretsAreGatheredByTheirRules) {
    // Left out are PATH and HOME (but not lowercase path), the three-letter abc, -p with its 5432,
    // the url of the stdio connection, the Accept and User-Agent headers, and the final
    // --credential, which has no argument after it. A flag's value is taken from behind the equals
    // sign or from the next argument.
    const auto configuration = McpConfiguration::parse(QString::fromUtf8(R"([
      {"server_id":"a","transport":"stdio","command":"x",
       "env":{"PATH":"/usr/local/bin","HOME":"/home/me","API_KEY":"env-secret-1","path":"lowercase-path","SHORT":"abc"},
       "args":["--api-key=arg-secret-1","--token","arg-secret-2","-p","5432","--Password","pw-value","run","--credential"],
       "url":"https://ignored.example/?k=local-url-value"},
      {"server_id":"b","url":"https://r.example/mcp?access=query%20value&access=second+one&flag&x=tiny&y=abc",
       "headers":{"Accept":"application/json","User-Agent":"agent-name","X-Api-Key":"header-secret","Authorization":"Bearer tok-123456"},
       "args":["--secret","remote-arg"]}
    ])"));
    // Some values count twice: query%20value also in decoded form, second+one also with a space,
    // and the Authorization header both whole and without Bearer. The four 10-character entries
    // show the gathering order of the second connection: headers, then args, then the URL's query.
    const QStringList secrets = McpRedactor(configuration).secrets();
    // Longest first; among equal lengths, in the order gathered.
    EXPECT_EQ(secrets, QStringList({"Bearer tok-123456", "lowercase-path", "header-secret", "query%20value",
                                    "env-secret-1", "arg-secret-1", "arg-secret-2", "query value", "tok-123456",
                                    "remote-arg", "second+one", "second one", "pw-value", "tiny"}));
}

TEST(McpRedaction, LongerSecretsGoFirst) {
    const auto configuration = McpConfiguration::parse(QString::fromUtf8(R"([
      {"server_id":"a","url":"https://a.example","headers":{"Authorization":"Bearer tok-123456"},"env":{"SHORT":"abc"}}
    ])"));
    // The whole header value shows one marker and nothing of the token.
    EXPECT_EQ(configuration.redact("Authorization: Bearer tok-123456."), "Authorization: " + M + ".");
    EXPECT_EQ(configuration.redact("token tok-123456"), "token " + M);
    EXPECT_EQ(configuration.redact("abc TOK-123456"), "abc TOK-123456");  // exact and case-sensitive

    // A shorter secret never claims part of a longer one it overlaps.
    const auto overlap = withEnv({"abcd", "bcdefg"});
    // bcdefg goes first and leaves only the a, so abcd no longer matches. Taking abcd first would
    // leave efg, the tail of the longer secret, readable.
    EXPECT_EQ(overlap.redact("abcdefg"), "a" + M);
    EXPECT_EQ(overlap.redact("abcd-abcdefg-bcdefg"), M + "-a" + M + "-" + M);
    EXPECT_EQ(withEnv({"aaaa"}).redact("aaaaaaaaa"), M + M + "a");
}

TEST(McpRedaction, OnePassMatchesReplacingInTurn) {
    std::mt19937 rng(20240611);
    // Small alphabets make overlaps common; the CJK letters are multi-byte in UTF-8.
    const QString alphabet = QString::fromUtf8("ab中c文");
    // The alphabet shares no character with the marker, so a replacement cannot complete a new
    // match and a single pass can equal the reference. That is also why no secret may remain in
    // `want`.
    for (int round = 0; round < 300; ++round) {
        QStringList values;
        for (int i = std::uniform_int_distribution<int>(1, 6)(rng); i > 0; --i) values << randomText(rng, alphabet, 7);
        const auto configuration = withEnv(values);
        const McpRedactor redactor(configuration);
        for (int t = 0; t < 10; ++t) {
            const QString text = randomText(rng, alphabet, 60);
            const QString want = inTurn(redactor.secrets(), text);
            ASSERT_EQ(redactor.redact(text), want) << text.toStdString();
            // Texts inside events go through the UTF-8 path.
            const Json event = Json{{"text", text.toStdString()}};
            ASSERT_EQ(jsonToQString(redactor.redactEvent(event).at("text").get<std::string>()), want);
            for (const auto& s : redactor.secrets()) ASSERT_FALSE(want.contains(s));
        }
    }
}

TEST(McpRedaction, SecretsSharingMarkerCharactersAreReplacedInTurn) {
    // A replacement can make a new match here, so the order of replacement shows.
    const auto configuration = withEnv({"隐藏]xyz", "wxyz"});
    EXPECT_EQ(configuration.redact("wxyz"), M);
    // The longer secret goes first and gives "[已隐藏] wxyzxyz"; then wxyz becomes a marker, giving
    // "[已隐藏] [已隐藏]xyz". The end now contains 隐藏]xyz again, but that secret's turn is over, so it
    // stays.
    EXPECT_EQ(configuration.redact("隐藏]xyz wxyzxyz"), inTurn({"隐藏]xyz", "wxyz"}, "隐藏]xyz wxyzxyz"));
    const auto bracketed = withEnv({"[key-1]", "key-1]-x"});
    // key-1]-x has eight characters against seven, so it goes first and leaves "a [[已隐藏]", where
    // the other secret finds no match.
    EXPECT_EQ(bracketed.redact("a [key-1]-x"), inTurn(McpRedactor(bracketed).secrets(), "a [key-1]-x"));
}

TEST(McpRedaction, EventsKeepKeysAndVocabulary) {
    // running is a secret here and also a known status: it stays under status but is hidden under
    // text. An unknown value under type or phase is redacted like other text.
    const auto configuration = withEnv({"sk-secret", "tool_result-like", "running"});
    const Json event = parseJson(std::string_view(R"({
        "type":"tool_result","status":"running","phase":"sk-secret",
        "sk-secret":"value sk-secret",
        "payload":{"type":"custom sk-secret","status":"DONE","n":12,"b":true,"z":null,
                   "items":["sk-secret",["x sk-secret"],{"phase":"PLAN"}]},
        "text":"running"
    })"));
    const Json redacted = configuration.redactEvent(event);
    EXPECT_EQ(dumpJson(redacted),
              R"({"type":"tool_result","status":"running","phase":"[已隐藏]","sk-secret":"value [已隐藏]",)"
              R"("payload":{"type":"custom [已隐藏]","status":"DONE","n":12,"b":true,"z":null,)"
              R"("items":["[已隐藏]",["x [已隐藏]"],{"phase":"PLAN"}]},"text":"[已隐藏]"})");
    EXPECT_EQ(configuration.redactEvent(Json(5)), Json(5));
    EXPECT_EQ(configuration.redactEvent(Json("a sk-secret")), Json("a [已隐藏]"));
}

TEST(McpRedaction, NoSecretSurvivesAtAnyDepth) {
    std::mt19937 rng(7);
    QStringList values;
    // The running number keeps the values distinct even where the random tails are equal. With an
    // empty tail, s5- is too short to be gathered, so the checks below go by the redactor's own
    // list.
    for (int i = 0; i < 200; ++i) values << QString("s%1-%2").arg(i).arg(randomText(rng, "xyz中", 12));
    const auto configuration = withEnv(values);
    const McpRedactor redactor(configuration);

    // Maps and lists nested 240 levels deep, a secret on every level.
    Json event = Json::object();
    Json* cursor = &event;
    for (int level = 0; level < 120; ++level) {
        const QString& secret = values[level % values.size()];
        (*cursor)["text"] = ("before " + secret + " after").toStdString();
        (*cursor)["type"] = secret.toStdString();
        (*cursor)["list"] = Json::array({secret.toStdString(), Json::object()});
        // Moved on only after the three keys are set, because adding a key may relocate the map's
        // values and leave the pointer dangling.
        cursor = &(*cursor)["list"][1];
    }
    const Json redacted = redactor.redactEvent(event);
    QStringList texts;
    textsOf(redacted, texts);
    // 120 levels with three texts each: text, type and the first list item.
    EXPECT_EQ(texts.size(), 360);
    for (const auto& t : texts) {
        for (const auto& s : redactor.secrets()) ASSERT_FALSE(t.contains(s)) << t.toStdString();
    }

    // Past the nesting cap a container is dropped rather than passed on.
    Json deep = Json::array({values[0].toStdString()});
    // Wrapping 300 times makes 301 nested arrays, which has to exceed kJsonMaxDepth for the null
    // below to appear.
    for (int i = 0; i < 300; ++i) deep = Json::array({deep});
    Json out = redactor.redactEvent(deep);
    int depth = 0;
    const Json* at = &out;
    while (at->is_array()) {
        ++depth;
        at = &(*at)[0];
    }
    EXPECT_EQ(depth, kJsonMaxDepth);
    EXPECT_TRUE(at->is_null());
}

// A run redacts its events in place; that must give exactly the copy's
// result, with secrets and without (the shortcut), at any depth.
TEST(McpRedaction, InPlaceGivesTheCopysResult) {
    std::mt19937 rng(11);
    const QStringList secretValues{"sk-secret", "running", "tok-123456", "隐藏]xyz", "abcd"};
    // abc is too short to be gathered, so the last configuration has a value but no secrets.
    const std::vector<McpConfiguration> configurations{withEnv(secretValues), withEnv({}), withEnv({"abc"})};
    const QString alphabet = QStringLiteral("abcdxyz-sk 隐藏]tok123456secretrunning");
    const std::vector<std::string> keys{"type", "status", "phase", "text", "k", "sk-secret"};
    const std::vector<std::string> words{"running", "result", "DONE", "sk-secret"};
    // Kinds 0 and 1 give random text, 2 a fixed word, 3 a number, 4 a list, 5 and 6 a map. Past
    // depth 5 only text is made, which ends the recursion.
    std::function<Json(int)> value = [&](int depth) -> Json {
        const int kind = int(rng() % 7);
        if (depth > 5 || kind < 2) return randomText(rng, alphabet, 24).toStdString();
        if (kind == 2) return words[rng() % words.size()];
        if (kind == 3) return Json(int(rng() % 100));
        if (kind == 4) {
            Json list = Json::array();
            for (int i = int(rng() % 4); i > 0; --i) list.push_back(value(depth + 1));
            return list;
        }
        Json map = Json::object();
        for (int i = int(rng() % 5); i > 0; --i) map[keys[rng() % keys.size()]] = value(depth + 1);
        return map;
    };
    std::vector<Json> events;
    events.reserve(2'001);
    for (int i = 0; i < 2'000; ++i) events.push_back(value(0));
    Json deep = Json::array({"sk-secret"});
    for (int i = 0; i < 300; ++i) deep = Json::array({deep});
    events.push_back(deep);
    for (const McpConfiguration& configuration : configurations) {
        const McpRedactor redactor(configuration);
        for (const Json& event : events) {
            const Json copied = redactor.redactEvent(event);
            Json inPlace = event;
            redactor.redactEventInPlace(inPlace);
            ASSERT_EQ(dumpJson(inPlace), dumpJson(copied)) << dumpJson(event);
        }
    }
}
