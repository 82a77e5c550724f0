#include <gtest/gtest.h>

#include <memory>

#include "app/accounts/auth_exception.h"
#include "app/accounts/tests/account_service_standin.h"
#include "app/accounts/tests/account_test_support.h"
#include "app/accounts/tests/fake_keychain.h"
#include "app/accounts/zemtrel_auth_service.h"
#include "engine/clock.h"
#include "engine/testing/test_support.h"

using namespace kelto;
using test::failureOf;
using test::messageOf;
using test::standInReply;

namespace {

const char* kNotices = "/v1/services/kelto/notifications";
const char* kBilling = "/api/account/wendrix";
const QString kExpired = "AuthException: 登录状态已失效，请重新登录并授权。";

struct NoticesAndBillingTest : ::testing::Test {
    test::TempHome home;
    test::AccountServiceStandIn standIn;
    test::FakeKeychain keychain;
    ZemtrelAuthService service{AuthStore(&keychain.messenger), AccountServiceSettings::withBaseUrls(standIn.baseUrl())};

    AccountSession restore(std::optional<QString> apiKey, qint64 expiresInMs = 3'600'000) {
        AccountSession s;
        s.accountId = "acct-1";
        s.accessToken = "access-1";
        s.zemtrelApiKey = std::move(apiKey);
        s.refreshToken = "refresh-1";
        s.serverBaseUrl = standIn.baseUrl();
        s.expiresAt = DateTime::fromEpochMicros(Clock::current().epochMicros() + expiresInMs * 1000);
        keychain.items.insert("account_session", dumpJsonString(s.toJson()));
        test::await(service.init());
        return s;
    }
    // Paths of the requests so far, without queries.
    QStringList paths() {
        QStringList out;
        for (const Json& entry : standIn.log())
            out << jsonToQString(entry["path"].get<std::string>()).section('?', 0, 0);
        return out;
    }
    // The bearer of the last request to `path` (query aside). A token: compare
    // it, never print it.
    std::string bearerOf(const char* path) {
        std::string bearer;
        for (const Json& entry : standIn.log()) {
            if (jsonToQString(entry["path"].get<std::string>()).section('?', 0, 0) == path) {
                bearer = entry["headers"].value("authorization", std::string());
            }
        }
        return bearer;
    }
};

}  // namespace

TEST_F(NoticesAndBillingTest, NoticesUseTheApiKeyAndBillingTheAccessToken) {
    restore(QStringLiteral("zk-1"));
    test::await(service.refreshNotifications());
    test::await(service.refreshBilling());
    const Json notices = standIn.log()[0];
    EXPECT_TRUE(notices["path"] == "/v1/services/kelto/notifications?surface=kelto&placements=toast,modal");
    EXPECT_TRUE(notices["method"] == "GET");
    EXPECT_TRUE(bearerOf(kNotices) == "Bearer zk-1");
    EXPECT_TRUE(bearerOf(kBilling) == "Bearer access-1");
    ASSERT_TRUE(service.currentBilling());
    EXPECT_EQ(service.currentBilling()->service.remaining, 100);

    standIn.script(kNotices, standInReply(200, "{}"));
    restore(std::nullopt);
    test::await(service.refreshNotifications());
    EXPECT_TRUE(bearerOf(kNotices) == "Bearer access-1");
}

TEST_F(NoticesAndBillingTest, OnlyBannersWithAnIdAreKept) {
    restore(QStringLiteral("zk-1"));
    standIn.script(kNotices, standInReply(200, R"({"notifications":[
        {"id":"a","placements":["toast"]}, {"placements":["modal"]}, {"id":"b","placements":["inline"]},
        7, "text", null, {"id":"c","placements":["inline","modal"],"title":"T"}, {"id":"d"}]})"));
    int changes = 0;
    QObject::connect(&service, &AuthService::notificationsChanged, [&] { ++changes; });
    const QList<KeltoNotification> kept = test::await(service.refreshNotifications());
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].id, "a");
    EXPECT_EQ(kept[1].id, "c");
    EXPECT_EQ(kept[1].title, "T");
    EXPECT_EQ(service.currentNotifications(), kept);
    EXPECT_EQ(changes, 1);

    // Not a list: none.
    standIn.script(kNotices, standInReply(200, R"({"notifications":{"id":"a"}})"));
    EXPECT_TRUE(test::await(service.refreshNotifications()).isEmpty());
}

TEST_F(NoticesAndBillingTest, ARejectedLoginSignsOutButAServiceHiccupDoesNot) {
    struct Case {
        int status;
        const char* body;
        bool signsOut;
    };
    const Case cases[] = {
        {401, R"({"error":{"message":"unauthorized"}})", true},
        {401, "", true},                                  // "账号服务请求失败：HTTP 401"
        {401, R"({"error":{"message":"nope"}})", false},  // the text decides, as for every status
        {400, R"({"error":"token invalid"})", true},
        {403, R"({"message":"session expired"})", true},
        {503, R"({"error":{"message":"invalid upstream"}})", false},
        {500, R"({"message":"expired cache"})", false},
        {429, R"({"error":"invalid rate"})", false},
        {502, "", false},
        {403, R"({"message":"forbidden"})", false},
    };
    for (const char* path : {kNotices, kBilling}) {
        for (const Case& c : cases) {
            const AccountSession session = restore(QStringLiteral("zk-1"));
            standIn.script(path, standInReply(c.status, c.body));
            const auto failure =
                path == kNotices ? failureOf(service.refreshNotifications()) : failureOf(service.refreshBilling());
            const std::string label = std::string(path) + " " + std::to_string(c.status) + " " + c.body;
            if (c.signsOut) {
                EXPECT_EQ(messageOf(failure), kExpired) << label;
                EXPECT_EQ(service.currentAccount(), std::nullopt) << label;
                EXPECT_FALSE(keychain.items.contains("account_session")) << label;
            } else {
                EXPECT_NE(messageOf(failure), kExpired) << label;
                EXPECT_TRUE(service.currentAccount() == session) << label;
                EXPECT_TRUE(keychain.items.contains("account_session")) << label;
            }
        }
    }
}

TEST_F(NoticesAndBillingTest, ASessionAboutToExpireIsRefreshedFirst) {
    restore(QStringLiteral("zk-1"), qint64{4} * 60'000);
    test::await(service.refreshBilling());
    EXPECT_EQ(paths(), (QStringList{"/oauth/token", kBilling}));
    EXPECT_TRUE(bearerOf(kBilling) != "Bearer access-1");
    EXPECT_TRUE(bearerOf(kBilling) == "Bearer " + service.currentAccount()->accessToken.toStdString());

    restore(QStringLiteral("zk-1"), qint64{4} * 60'000);
    test::await(service.refreshNotifications());
    EXPECT_EQ(paths().mid(2), (QStringList{"/oauth/token", kNotices}));

    // Six minutes left: no refresh.
    restore(QStringLiteral("zk-1"), qint64{6} * 60'000);
    test::await(service.refreshBilling());
    EXPECT_EQ(paths().mid(4), QStringList{kBilling});
}

TEST_F(NoticesAndBillingTest, WithoutAValidSessionNothingIsAsked) {
    EXPECT_EQ(test::await(service.refreshBilling()), std::nullopt);
    EXPECT_TRUE(test::await(service.refreshNotifications()).isEmpty());
    EXPECT_TRUE(standIn.log().empty());
}

TEST_F(NoticesAndBillingTest, ALateReplyForAnEarlierAccountChangesNothing) {
    restore(QStringLiteral("zk-1"));
    Json late = standInReply(200, R"({"service":{"name":"Plan A","quota":5}})");
    late["headDelayMs"] = 400;
    standIn.script(kBilling, late);
    Json lateNotices = standInReply(200, R"({"notifications":[{"id":"for-a","placements":["toast"]}]})");
    lateNotices["headDelayMs"] = 400;
    standIn.script(kNotices, lateNotices);
    auto billing = service.refreshBilling();
    auto notices = service.refreshNotifications();
    const AccountSession b = test::await(service.signInWithPassword(QStringLiteral("b@x.test"), QStringLiteral("pw")));
    test::await(std::move(billing));
    test::await(std::move(notices));
    EXPECT_TRUE(service.currentAccount() == b);
    ASSERT_TRUE(service.currentBilling());
    EXPECT_EQ(service.currentBilling()->service.displayName, "Kelto");
    EXPECT_TRUE(service.currentNotifications().isEmpty());
}
