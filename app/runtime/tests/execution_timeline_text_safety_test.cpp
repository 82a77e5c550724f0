/*
 * Checks what timeline texts look like after redaction, markup stripping and value cleaning, and
 * which status words and action labels come out of given inputs. Fixed tables of inputs and exact
 * outputs state the rules. A second group compares the redactor with regular expressions written
 * out in the test, first on chosen texts, then on seeded random strings built from pieces of those
 * patterns. The value tests send the same text rules through JSON and add rules for member names,
 * width and depth. Cut notices are compared as exact strings, so a changed limit or wording fails
 * here.
 */
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/runtime/timeline_action_labels.h"
#include "app/runtime/timeline_text_safety.h"
#include "engine/text.h"
#include "engine/json.h"

namespace kelto {
namespace {

Json j(const char* text) { return parseJson(std::string_view(text)); }
// fromUtf8 drops one leading byte-order mark and turns malformed bytes into U+FFFD, so the QString
// may differ from the literal's bytes.
QString u(const char* text) { return QString::fromUtf8(text); }

TEST(TimelineTextSafety, Rules) {
    enum Fn { redact, strip, narration };
    struct Case {
        Fn fn;
        QString in;
        QString out;
    };
    const QString a12000(12000, QLatin1Char('a'));
    // The emoji takes two UTF-16 units, at indexes 11999 and 12000, so a cut at 12000 units would
    // fall between its surrogates.
    const QString emojiAtCut = QString(11999, QLatin1Char('a')) + u("😀") + u("tail");
    // The first row passes through two rules: the bearer rule gives "Authorization: Bearer
    // [redacted]", then the key rule takes the word Bearer as the value, up to the space, which
    // leaves "Authorization=[redacted] [redacted]". For provider keys, "sk-abcdefghijkl" has
    // exactly the 12 characters needed after the dash, while "sk-short" has five and "ask-" has no
    // word boundary before the s. The strip rows show that a text without markup keeps even its
    // outer spaces, whereas one with markup is also trimmed and has its blank lines reduced.
    const Case cases[] = {
        {redact, u("Authorization: Bearer abc.def"), u("Authorization=[redacted] [redacted]")},
        {redact, u("curl -H x bearer   tok123 -d 1"), u("curl -H x Bearer [redacted] -d 1")},
        {redact, u("url?API-KEY = value&page=2"), u("url?API-KEY=[redacted]&page=2")},
        {redact, u("{password:'p4ss',x}"), u("{password=[redacted]',x}")},
        {redact, u("refresh_token=\"abc\" next"), u("refresh_token=[redacted]\" next")},
        {redact, u("key sk-abcdefghijkl and sk-short and ask-abcdefghijklmnop"),
         u("key [redacted] and sk-short and ask-abcdefghijklmnop")},
        {redact, u("SK-ABCDEFGHIJKLMNOP"), u("SK-ABCDEFGHIJKLMNOP")},
        {redact, a12000, a12000},
        {redact, a12000 + u("b"), a12000 + u("\n[内容过长，已截断]")},
        // A cut inside an emoji keeps the pair whole and stops one unit short.
        {redact, emojiAtCut, QString(11999, QLatin1Char('a')) + u("\n[内容过长，已截断]")},
        {strip, u("  keep  me \n"), u("  keep  me \n")},
        {strip, u("one <｜｜tool_call｜｜ x> two  \n\n\n\nend  "), u("one  two\n\nend")},
        {strip, u("a< ｜｜ bad name｜｜>b"), u("a< ｜｜ bad name｜｜>b")},
        {narration, u("  token: <｜｜ END ｜｜>secret=x  "), u("token: secret=[redacted]")},
    };
    for (const auto& c : cases) {
        const QString got = c.fn == redact  ? timelineRedact(c.in)
                            : c.fn == strip ? stripProviderMarkup(c.in)
                                            : timelineNarration(c.in);
        // The failure message is limited to 80 characters because some inputs are 12000 long.
        EXPECT_EQ(got, c.out) << c.in.left(80).toStdString();
    }
}

// Recent results are reused: texts of one length that differ only in their
// case or their secret, more of them than are kept, and each asked again,
// still read as their own.
TEST(TimelineTextSafety, RepeatedRedactionsStayExact) {
    struct Case {
        QString in;
        QString out;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 12; ++i) {
        // Padding to two digits gives v00 to v11, so the secrets have one length and a reused
        // result can't be told apart by size alone.
        const QString secret = QStringLiteral("v%1").arg(i, 2, 10, QLatin1Char('0'));
        cases.push_back({u("api_key=") + secret + u(" x"), u("api_key=[redacted] x")});
        cases.push_back({u("API_KEY=") + secret + u(" x"), u("API_KEY=[redacted] x")});
        // The X is neither a dash nor an underscore, so this key is no secret name and the text
        // must come back whole. It has the same length as its two siblings, which are redacted, so
        // mixing up their results would either leak the value or hide plain text.
        cases.push_back({u("apiXkey=") + secret + u(" x"), u("apiXkey=") + secret + u(" x")});
    }
    cases.push_back({u("中 password=p1"), u("中 password=[redacted]")});
    // The leading 中 makes this pair non-ASCII, so the case-only difference is also tried on texts
    // that can't take the ASCII road.
    cases.push_back({u("中 PASSWORD=p1"), u("中 PASSWORD=[redacted]")});
    // Both as a text and as a value's member.
    const auto expectSafe = [](const Case& c) {
        EXPECT_EQ(timelineRedact(c.in), c.out) << c.in.toStdString();
        EXPECT_EQ(timelineSafeValue(Json(c.in.toStdString())), Json(c.out.toStdString())) << c.in.toStdString();
    };
    // Later rounds meet whatever the earlier ones left behind, so an answer has to be right both
    // when first worked out and when asked for again.
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) expectSafe(c);
        // Going backwards asks for the last texts again at once and for the first ones after all
        // the others, so the gap between two requests for a text varies.
        for (auto it = cases.rbegin(); it != cases.rend(); ++it) expectSafe(*it);
        // These three share the secret v00 and one length: api_key, API_KEY and apiXkey.
        // Alternating them asks for a text again after just one or two others.
        for (int i : {0, 1, 0, 2, 1}) expectSafe(cases[std::size_t(i)]);
    }
}

// The patterns run only where a cheap search finds what they need; their
// results must be those of running them always, case folding included.
TEST(TimelineTextSafety, ShortcutsAgreeWithThePatterns) {
    // The reference result: each pattern runs on every text, with no search beforehand. It has no
    // length limit, so texts over 12000 units need the cut added by the caller.
    const auto always = [](QString text) {
        static const QRegularExpression bearer(
            QStringLiteral("\\bBearer[" KELTO_ECMA_SPACE "]+[^" KELTO_ECMA_SPACE "\"']+"),
            QRegularExpression::CaseInsensitiveOption);
        // The value ends at a space, quote, ampersand, comma or closing brace. An opening quote is
        // swallowed with the separator but a closing one is not, so password:'p4ss' becomes
        // password=[redacted]' with the last quote left over.
        static const QRegularExpression keyValue(
            QStringLiteral(
                "(api[_-]?key|access[_-]?token|refresh[_-]?token|password|secret|authorization)[" KELTO_ECMA_SPACE
                "]*[=:][" KELTO_ECMA_SPACE "]*[\"']?[^" KELTO_ECMA_SPACE "\"'&,}]+"),
            QRegularExpression::CaseInsensitiveOption);
        // Bearer has to go first. In "authorization=Bearer abc" the key rule stops at the space,
        // so running it first would replace the word Bearer and leave abc readable with nothing
        // before it to match.
        text.replace(bearer, QStringLiteral("Bearer [redacted]"));
        // The key name keeps its own spelling through the capture, but the separator and the
        // spaces around it become a single equals sign: "PASSWORD : p" reads
        // "PASSWORD=[redacted]".
        text.replace(keyValue, QStringLiteral("\\1=[redacted]"));
        // Unlike the other two, this pattern is case-sensitive, so "Sk-abcdefghijklmnop" stays as
        // it is.
        static const QRegularExpression providerKey(QStringLiteral("\\bsk-[A-Za-z0-9_-]{12,}"));
        text.replace(providerKey, QStringLiteral("[redacted]"));
        return text;
    };
    const char* texts[] = {
        "plain words",
        "读取配置文件",
        "path: /w/a.txt",
        "a=b",
        "BEARER xyz",
        "x beaRer\ty",
        "PASSWORD : p",
        "\u017Fecret=abc",
        "api\u212Aey=abc",
        "ACCESS-TOKEN='t'",
        "Secret:\u00A0s",
        "配置 token：x",
        "key=1",
        "sk-abcdefghijklm",
        "xsk-abcdefghijklm",
        "authorization=Bearer abc",
        "api_key:",
        "pass word=1",
        "Bearer key=abc",
        "Bearer a sk-abcdefghijklmnop",
        "Sk-abcdefghijklmnop",
        "TO\u212AEN: t",
        "\u212Aey",
        "sk-",
    };
    for (const char* raw : texts) {
        const QString text = u(raw);
        EXPECT_EQ(timelineRedact(text), always(text)) << raw;
        // Strings of safe values take the same road, ASCII or not.
        EXPECT_EQ(timelineSafeValue(Json(raw)), Json(always(text).toStdString())) << raw;
    }
    // ASCII texts take a hand-written road: texts made of the patterns'
    // pieces, many of them near misses, read as the patterns read them.
    const char* pieces[] = {
        "bearer", "Bearer", "BeArEr", " ",       "\t",   "\n",       "=",      ":",      "\"",
        "'",      "&",      ",",      "}",       "api",  "_",        "-",      "key",    "KEY",
        "access", "token",  "Token",  "refresh", "pass", "password", "secret", "SECRET", "authorization",
        "sk-",    "Sk-",    "abcdef", "ghijkl",  "x",    "7",        "/",      ".",      "\x0B",
        "\x1F",   "\x7F"};
    // The fixed seed gives the same texts on every run with one standard library, so a failure can
    // be repeated. The same generator feeds the later loops too, so an extra draw here changes the
    // texts they see.
    std::mt19937 random(19);
    // The upper bound is inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 10);
    for (int n = 0; n < 20000; ++n) {
        std::string raw;
        // Names and keys arise across piece borders: "sk-" with "abcdef" and "ghijkl" reaches the
        // 12 characters a provider key needs, while either half alone falls six short.
        for (int k = length(random); k > 0; --k) raw += pieces[pick(random)];
        const QString text = QString::fromLatin1(raw);
        ASSERT_EQ(timelineRedact(text), always(text)) << raw;
    }
    // Texts told safe from their UTF-8 bytes alone read back unchanged, and
    // the plain ones among them are told safe.
    const char* utf8Pieces[] = {"bearer",
                                "BEARER",
                                " ",
                                "=",
                                ":",
                                "key",
                                "KeY",
                                "token",
                                "secret",
                                "sk-",
                                "Sk-",
                                "password",
                                "api_",
                                "authorization",
                                "x",
                                "\u212A",
                                "ey",
                                "\u017F",
                                "ecret",
                                "｜｜",
                                "<",
                                ">",
                                "中文",
                                "é",
                                "\xEF\xBB\xBF",
                                "\n",
                                "\u00A0",
                                "，",
                                "abcdefghijklm"};
    std::uniform_int_distribution<std::size_t> pickUtf8(0, std::size(utf8Pieces) - 1);
    int told = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string raw;
        for (int k = length(random); k > 0; --k) raw += utf8Pieces[pickUtf8(random)];
        // The promise is one-sided. A yes means that the text needs no change; a no may also be
        // given for a harmless text, so those are skipped rather than counted as errors.
        if (!timelineTextIsSafe(raw)) continue;
        ++told;
        const QString text = u(raw.c_str());
        ASSERT_EQ(always(text), text) << raw;
        ASSERT_EQ(timelineRedact(text), text) << raw;
        // A yes must cover provider markup as well as secrets, which is why the stripper is
        // checked beside the redactor.
        ASSERT_EQ(stripProviderMarkup(text), text) << raw;
    }
    // Without this floor, a check that answered no to everything would pass the loop above with
    // nothing compared.
    EXPECT_GT(told, 2000);
    for (const char* plain : {"plain words", "读取配置文件", "path: /w/a.txt", "a=b", "Step 3: done"}) {
        EXPECT_TRUE(timelineTextIsSafe(plain)) << plain;
    }
    // For ASCII, bytes and UTF-16 units are the same number, so the limit can be tried exactly:
    // 12000 is still accepted and 12001 is not.
    EXPECT_FALSE(timelineTextIsSafe(std::string(12001, 'x')));
    EXPECT_TRUE(timelineTextIsSafe(std::string(12000, 'x')));

    // Ten characters 1300 times make 13000, which is 1000 over the limit. A bare "token" is not
    // among the key names for free text, so the patterns leave it alone and just the cut changes
    // the result.
    const QString longText = QStringLiteral("token=abc ").repeated(1300);
    EXPECT_EQ(timelineRedact(longText),
              text::cutUtf16(always(longText), 12000) + QStringLiteral("\n[内容过长，已截断]"));

    // Secret names, without their pattern where the name is ASCII.
    const QRegularExpression secretKey(QStringLiteral("password|secret|token|api.?key|authorization|cookie|^env$"),
                                       QRegularExpression::CaseInsensitiveOption);
    // Line breaks matter because of the dot and the dollar sign: the dollar also matches just
    // before a final newline, so "env\n" counts as secret though "envs" does not. "apiXXkey" has
    // two characters where the pattern allows at most one.
    const char* keys[] = {"path",          "Cookie",   "ENV",         "env\n",       "env\r",     "envs",
                          "apikey",        "API-KEY",  "api\nkey",    "api\rkey",    "apiXXkey",  "my_token",
                          "AUTHORIZATION", "\u212Aey", "api\u212Aey", "\u017Fecret", "pass_word", "密码"};
    for (const char* key : keys) {
        const Json safe = timelineSafeValue(Json{{key, "v"}});
        // The expected answer comes from the pattern itself, so a new key can be added to the list
        // without working out its result by hand.
        const bool redacted = secretKey.match(u(key)).hasMatch();
        EXPECT_EQ(safe.at(key), redacted ? "[redacted]" : "v") << key;
    }
    // Pairs such as "tok" and "en" or "author" and "ization" form a secret name only when joined,
    // and a stray "x" or line break between them spoils it.
    const char* keyPieces[] = {"api",    "API",    "key",      "Key",    "_",   "-",  "\n",    "x",
                               "pass",   "word",   "password", "secret", "tok", "en", "token", "cookie",
                               "COOKIE", "author", "ization",  "env",    "ENV", "\r"};
    std::uniform_int_distribution<std::size_t> pickKey(0, std::size(keyPieces) - 1);
    std::uniform_int_distribution<int> keyLength(1, 4);
    for (int n = 0; n < 5000; ++n) {
        std::string key;
        for (int k = keyLength(random); k > 0; --k) key += keyPieces[pickKey(random)];
        const Json safe = timelineSafeValue(Json{{key, "v"}});
        const bool redacted = secretKey.match(u(key.c_str())).hasMatch();
        ASSERT_EQ(safe.at(key), redacted ? "[redacted]" : "v") << key;
    }
}

TEST(TimelineTextSafety, SafeValues) {
    // The member name is judged before the value, so ENV loses its whole object. "environment" is
    // not the exact name env, so its text stays and just the password inside is hidden. Numbers,
    // booleans and null pass unchanged.
    EXPECT_EQ(
        dumpJson(timelineSafeValue(
            j(R"({"Cookie":"c","ENV":{"A":1},"environment":"x password=1","n":1.5,"b":true,"z":null})"))),
        R"({"Cookie":"[redacted]","ENV":"[redacted]","environment":"x password=[redacted]","n":1.5,"b":true,"z":null})");
    Json fifty = Json::array();
    for (int i = 0; i < 50; ++i) fifty.push_back(i);
    // Arrays and objects share one width limit of 40 entries: 50 elements and 45 members both come
    // back as 40.
    EXPECT_EQ(timelineSafeValue(fifty).size(), 40u);
    Json wide = Json::object();
    for (int i = 0; i < 45; ++i) wide["k" + std::to_string(i)] = i;
    EXPECT_EQ(timelineSafeValue(wide).size(), 40u);
    // Inside six arrays even the plain number gives way to the notice, though the arrays
    // themselves remain. Inside five, on the next line, it is kept.
    EXPECT_EQ(dumpJson(timelineSafeValue(j("[[[[[[1]]]]]]"))), R"([[[[[["[内容已截断]"]]]]]])");
    EXPECT_EQ(dumpJson(timelineSafeValue(j("[[[[[1]]]]]"))), "[[[[[1]]]]]");
    // Texts that do not read back as themselves are never kept as they are,
    // alone or inside a value that is otherwise safe.
    const std::string bom = "\xEF\xBB\xBF中文";
    // The literal is split because a hex escape takes every hex digit that follows, so \xC3b would
    // be read as one escape. The byte C3 opens a two-byte sequence that b can't finish, so it
    // reads back as U+FFFD.
    const std::string broken =
        "a\xC3"
        "b中";
    EXPECT_EQ(timelineSafeValue(Json(bom)), Json("中文"));
    EXPECT_EQ(timelineSafeValue(Json(broken)), Json("a\uFFFDb中"));
    EXPECT_EQ(timelineSafeValue(Json{{"a", bom}, {"b", Json::array({broken})}}),
              (Json{{"a", "中文"}, {"b", Json::array({"a\uFFFDb中"})}}));
    // The counterpart to the damaged texts: a value that needs no cleaning comes back equal to its
    // input.
    EXPECT_EQ(timelineSafeValue(Json{{"a", "中文"}, {"b", Json::array({1, "x"})}}),
              (Json{{"a", "中文"}, {"b", Json::array({1, "x"})}}));
}

TEST(TimelineTextSafety, ResultStatus) {
    struct Case {
        const char* status;
        const char* error;
        const char* out;
    };
    // A telling error outranks the status, so "ok" with "command_timeout" is timed_out. The word
    // blocked depends on where it stands: in a permission error it means denied, as a bare status
    // waiting. An unknown status gives unknown, but failed once there is an error such as E1.
    const Case cases[] = {
        {"ok", "command_timeout", "timed_out"},
        {"success", "aborted", "cancelled"},
        {"ok", "x_permission_blocked", "denied"},
        {"denied", "", "denied"},
        {"done", "", "completed"},
        {"aborted", "", "cancelled"},
        {"running", "", "running"},
        {"started", "", "running"},
        {"waiting_for_user", "", "waiting"},
        {"blocked", "", "waiting"},
        {"error", "", "failed"},
        {"mystery", "", "unknown"},
        {"mystery", "E1", "failed"},
        {"", "", "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timelineResultStatus(u(c.status), u(c.error)), u(c.out)) << c.status << "/" << c.error;
    }
}

TEST(TimelineActionLabels, Labels) {
    struct Case {
        const char* tool;
        const char* args;
        const char* out;
    };
    // Argument words are matched loosely: " Usage " is trimmed and lowercased, and "Right-Click"
    // reads as right_click. Types still count, so a capture_id of 7 gets the ordinary label where
    // "c1" gets the screenshot one. When operation and action are both present, operation decides.
    // An unknown tool is shown with its name, an empty one without.
    const Case cases[] = {
        {"file_tree_summary", R"({"mode":"usage"})", "统计目录占用"},
        {"file_tree_summary", R"({})", "检查文件结构"},
        {"image_vision", R"({"expect":{"text":"OK"}})", "核验截图文字条件"},
        {"image_vision", R"({"expect":"OK"})", "分析截图"},
        {"image_generation", R"({"op":" Usage "})", "查询生图额度"},
        {"image_generation", R"({})", "生成图片"},
        {"desktop_action", R"({"action":"Right-Click","delivery_mode":"foreground"})", "前台控制 · 打开应用上下文菜单"},
        {"desktop_action", R"({"action":"right_click","grounding":"vision","capture_id":"c1"})", "按截图定位右击"},
        {"desktop_action", R"({"action":"right_click","grounding":"vision","capture_id":7})", "打开应用上下文菜单"},
        {"desktop_action", R"({"action":"type_text"})", "输入文本"},
        {"desktop_action", R"({"action":"open"})", "启动或连接应用"},
        {"desktop_action", R"({"action":"dance"})", "操作应用"},
        {"desktop_action", R"({"operation":"inspect","action":"click"})", "读取应用元素"},
        {"browser_action", R"({"action":"verify-page"})", "验证网页结果"},
        {"browser_action", R"({})", "操作浏览器"},
        {"invoke_mcp_tool", R"({})", "调用外部工具 · MCP"},
        {"invoke_mcp_tool", R"({"tool_name":"fetch"})", "调用外部工具 · fetch"},
        {"invoke_skill_script", R"({"skill":"pdf"})", "执行技能 · pdf"},
        {"invoke_skill_script", R"({})", "执行技能 · 脚本"},
        {"git_status", R"({})", "检查 Git 状态"},
        {"", R"({})", "调用工具"},
        {"frobnicate", R"({})", "调用工具 · frobnicate"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timelineOperationLabel(u(c.tool), j(c.args)), u(c.out)) << c.tool << " " << c.args;
    }
    // This lookup goes by name alone, with no arguments to refine the label.
    EXPECT_EQ(timelineActionLabel(u("detect_package_manager")), u("检测包管理器"));
}

}  // namespace
}  // namespace kelto
