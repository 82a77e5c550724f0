/*
 * Pins how account data from storage and the server is read, and which sentence a failure turns
 * into. Most cases feed small JSON texts through a fromJson() and compare single fields; the
 * session is also written back, because its stored form must survive a round trip. The expected
 * Chinese sentences are compared whole, so rewording one in the code means changing it here too.
 */
#include <gtest/gtest.h>

#include "app/accounts/account_error_messages.h"
#include "app/accounts/account_http.h"
#include "app/accounts/account_session.h"
#include "app/accounts/auth_exception.h"
#include "app/accounts/kelto_billing_snapshot.h"
#include "app/accounts/kelto_notification.h"
#include "engine/method_channel.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {
Json json(const char* text) { return parseJson(std::string_view(text)); }
}  // namespace

TEST(AccountSession, ReadsAndWritesItsStoredForm) {
    // An account id of spaces is read as empty, which makes the session invalid even though it has
    // a token. The missing provider is filled in when written.
    const AccountSession blank = AccountSession::fromJson(json(R"({"accountId":"  ","accessToken":"t"})"));
    EXPECT_EQ(blank.accountId, "");
    EXPECT_FALSE(blank.isValid());
    EXPECT_EQ(dumpJson(blank.toJson()), R"({"accountId":"","accessToken":"t","provider":"zemtrel"})");

    // The snake_case key is accepted on reading but written back in camelCase. An expiry that
    // can't be parsed becomes none and is then left out of the output.
    const AccountSession legacyKey =
        AccountSession::fromJson(json(R"({"accountId":"a","accessToken":"t","zemtrel_api_key":"k","expiresAt":"x"})"));
    EXPECT_EQ(legacyKey.zemtrelApiKey, "k");
    EXPECT_EQ(legacyKey.expiresAt, std::nullopt);
    EXPECT_EQ(dumpJson(legacyKey.toJson()),
              R"({"accountId":"a","accessToken":"t","zemtrelApiKey":"k","provider":"zemtrel"})");

    const char* full = R"({"accountId":"a","email":"e@x","displayName":"E","accessToken":"t","zemtrelApiKey":"k",)"
                       R"("refreshToken":"r","expiresAt":"2026-01-02T03:04:05.678901Z","provider":"other",)"
                       R"("serverBaseUrl":"https://s","scope":"s1 s2"})";
    const AccountSession session = AccountSession::fromJson(json(full));
    // With all fields present the output must equal the input byte for byte, which fixes the key
    // order and the microseconds of the expiry.
    EXPECT_EQ(dumpJson(session.toJson()), full);
    EXPECT_EQ(AccountSession::fromJson(session.toJson()), session);
    EXPECT_EQ(qHash(AccountSession::fromJson(session.toJson())), qHash(session));
}

TEST(AccountSession, ExpiryFollowsTheClock) {
    test::ScopedManualClock clock;
    AccountSession s;
    // A session without an expiry neither is expired nor expires soon.
    EXPECT_FALSE(s.isExpired());
    EXPECT_FALSE(s.expiresWithin(1'000'000));
    // The expiry is set in microseconds, 30 seconds ahead, while expiresWithin() and advance()
    // take milliseconds. So 60'000 reaches past it, 20'000 doesn't, and advancing 31'000 leaves it
    // one second behind.
    s.expiresAt = DateTime::fromEpochMicros(clock->epochMicros() + 30'000'000);
    EXPECT_FALSE(s.isExpired());
    EXPECT_TRUE(s.expiresWithin(60'000));
    EXPECT_FALSE(s.expiresWithin(20'000));
    clock->advance(31'000);
    EXPECT_TRUE(s.isExpired());
}

TEST(KeltoServiceAccess, DerivesMissingFigures) {
    struct Case {
        const char* json;
        qint64 remaining, windowQuota, windowUsed, windowRemaining, windowHours;
    };
    // The remaining figure is quota minus used, not below zero, unless the JSON gives one: 100 -
    // 130 gives 0, and an explicit 5 beats 100 - 30. Numbers may be strings and fractions are cut
    // off, so 100.9 and "30" give 70. The daily figures fill the window ones, 50 - 10 = 40. A null
    // windowHours gives way to quotaWindowHours, and 24 applies when neither is there.
    const Case cases[] = {
        {R"({"quota":100,"used":130})", 0, 0, 0, 0, 24},
        {R"({"quota":100,"used":30})", 70, 0, 0, 0, 24},
        {R"({"quota":100,"used":30,"remaining":5})", 5, 0, 0, 0, 24},
        {R"({"quota":100.9,"used":"30","dailyQuota":50,"dailyUsed":10})", 70, 50, 10, 40, 24},
        {R"({"quota":-5,"used":1,"windowHours":null,"quotaWindowHours":"6"})", 0, 0, 0, 0, 6},
        {R"({"remaining":null,"windowHours":3})", 0, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        const auto a = KeltoServiceAccess::fromJson(json(c.json));
        EXPECT_EQ(a.remaining, c.remaining) << c.json;
        EXPECT_EQ(a.windowQuota, c.windowQuota) << c.json;
        EXPECT_EQ(a.windowUsed, c.windowUsed) << c.json;
        EXPECT_EQ(a.windowRemaining, c.windowRemaining) << c.json;
        EXPECT_EQ(a.windowHours, c.windowHours) << c.json;
    }
    // Names are trimmed and the earlier product name is replaced whatever its case; a blank name
    // falls back to the default.
    EXPECT_EQ(KeltoServiceAccess::fromJson(json(R"({"name":" WENDRIX "})")).displayName, "Kelto");
    EXPECT_EQ(KeltoServiceAccess::fromJson(json(R"({"name":"wendrix desktop"})")).displayName, "Kelto Desktop");
    EXPECT_EQ(KeltoServiceAccess::fromJson(json(R"({"name":"  "})")).displayName, "Kelto");
    EXPECT_EQ(KeltoServiceAccess::fromJson(json(R"({"name":" Pro "})")).displayName, "Pro");
    // An empty reset time counts as missing, so the second key is used. The string "true" doesn't
    // enable the service; this flag is stricter than the numbers above.
    const auto reset =
        KeltoServiceAccess::fromJson(json(R"({"quotaWindowResetAt":"","windowResetAt":"w","enabled":"true"})"));
    EXPECT_EQ(reset.windowResetAt, "w");
    EXPECT_FALSE(reset.enabled);
    // A service that is a list instead of an object reads as one with defaults.
    EXPECT_EQ(KeltoBillingSnapshot::fromJson(json(R"({"service":[1]})")).service.displayName, "Kelto");
}

TEST(KeltoNotification, ReadsLeniently) {
    // The number 3 is kept as text and null is dropped. A cta that isn't an object gives no action
    // label, without failing the whole notification.
    const auto toast = KeltoNotification::fromJson(json(R"({"id":"n1","placements":["toast",3,null],"cta":"x"})"));
    EXPECT_EQ(toast.placements, QStringList({"toast", "3"}));
    EXPECT_TRUE(toast.showsAsBanner());
    // The key joins id and update time with a colon, so a later update of the same notification
    // gets a different key.
    EXPECT_EQ(toast.dismissKey, "n1:");
    EXPECT_EQ(toast.title, "ZEMTREL 通知");
    EXPECT_EQ(toast.actionLabel, std::nullopt);
    const auto inline_ = KeltoNotification::fromJson(json(
        R"({"id":"n2","placements":["inline"],"updatedAt":"2026-01-01T00:00:00Z","cta":{"label":"Go","url":"u"}})"));
    EXPECT_FALSE(inline_.showsAsBanner());
    EXPECT_EQ(inline_.dismissKey, "n2:2026-01-01T00:00:00Z");
    EXPECT_EQ(inline_.actionLabel, "Go");
    ASSERT_TRUE(inline_.updatedAt);
}

TEST(SafeAccountErrorMessage, ChoosesTheSentence) {
    const QString network = "暂时无法连接账号服务。请检查网络后重试，已有本地会话不会因此被删除。";
    // The keychain code decides here although the message speaks of the network, so the code must
    // be looked at before the words.
    EXPECT_EQ(safeAccountErrorMessage(ChannelError("keychain_unavailable", "network is unreachable")),
              "无法读取系统钥匙串。你可以恢复已有登录，或重新登录。");
    // An AuthException shows its own message; its status 500 doesn't replace it with the general
    // service sentence.
    EXPECT_EQ(safeAccountErrorMessage(AuthException("浏览器授权失败：回调路径无效。", 500)),
              "浏览器授权失败：回调路径无效。");
    EXPECT_EQ(safeAccountErrorMessage(AccountTransportError("timeout", "TimeoutException after 0:00:15.000000: x")),
              network);
    EXPECT_EQ(safeAccountErrorMessage(AccountTransportError("x", "SocketException: Failed host lookup: 'h'")), network);
    // For these errors the choice comes from the message text: a status number or a word such as
    // "Unauthorized" is enough.
    EXPECT_EQ(safeAccountErrorMessage(ChannelError("other", "HTTP 403")),
              "当前账号没有 Kelto 授权，请在浏览器中完成授权。");
    EXPECT_EQ(safeAccountErrorMessage(ChannelError("other", "Unauthorized")), "登录状态已失效，请重新登录并授权。");
    EXPECT_EQ(safeAccountErrorMessage(StateError("429 too many")), "账号服务请求过于频繁，请稍后重试。");
    EXPECT_EQ(safeAccountErrorMessage(FormatError("Unexpected character")), "账号服务暂时不可用，请稍后重试。");
    // A failure may also arrive as an exception_ptr and must give the same kind of answer as the
    // object itself.
    EXPECT_EQ(safeAccountErrorMessage(std::make_exception_ptr(StateError("HTTP 503"))),
              "账号服务暂时不可用，请稍后重试。");
    EXPECT_EQ(durationText(15'000), "0:00:15.000000");
    // 3'723'004 ms is 3'600'000 + 120'000 + 3'000 + 4, hence 1 h, 2 min, 3 s and 4 ms.
    EXPECT_EQ(durationText(3'723'004), "1:02:03.004000");
}
