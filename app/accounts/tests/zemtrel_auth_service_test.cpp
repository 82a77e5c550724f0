/*
 * Runs the account client against a scripted test server and a fake keychain, so sign-in, refresh,
 * sign-out and request errors go through the client's own request path. A test scripts a reply for
 * a path, then calls the service, then checks the returned session or failure, the keychain item
 * and the server's request log. The script has to be set before the call that uses it. Coroutine
 * results are awaited through the event loop, and failures are caught as exception pointers so
 * that type and text can be checked separately. A sign-in without a script still gets a usable
 * session from the test server.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>

#include "app/accounts/account_error_messages.h"
#include "app/accounts/account_http.h"
#include "app/accounts/auth_exception.h"
#include "app/accounts/tests/account_service_standin.h"
#include "app/accounts/tests/fake_keychain.h"
#include "app/accounts/zemtrel_auth_service.h"
#include "engine/clock.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// These paths both select the reply to script and filter the request log, so they must match what
// the client requests.
const char* kLogin = "/v1/auth/login";
const char* kToken = "/oauth/token";

// The body is raw text rather than Json, which lets a test send empty or malformed bodies. Tests
// add further keys such as "headers" or "headDelayMs" to the result.
Json reply(int status, const std::string& body) {
    Json r = Json::object();
    r["status"] = status;
    r["body"] = body;
    return r;
}

// Returns without a word when the limit passes, so a caller that depends on the condition has to
// check it afterwards. A condition that stays false turns this into a plain wait that keeps the
// event loop running.
template <typename T>
void spinUntil(const T& condition, int limitMs = 5'000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs `task` and answers the failure it ended with.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T>&& task) {
    try {
        test::await(std::move(task));
    } catch (...) {
        // The pointer keeps the exception alive after this handler ends, so the caller can rethrow
        // it to look at its type.
        return std::current_exception();
    }
    return nullptr;
}

// Handlers are tried in order, so Failure stands before std::exception to get toString(), whose
// text begins with the type name, as in "AuthException: bad". Null is answered first because
// rethrowing a null pointer is undefined.
QString messageOf(const std::exception_ptr& failure) {
    if (!failure) return QStringLiteral("<no failure>");
    try {
        std::rethrow_exception(failure);
    } catch (const Failure& f) {
        return f.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

struct AuthServiceTest : ::testing::Test {
    test::TempHome home;
    test::AccountServiceStandIn standIn;
    test::FakeKeychain keychain;
    // Declared after the server and the keychain because makeService() reads both, and members are
    // initialised in declaration order. Destruction runs the other way, so the service goes before
    // what it talks to.
    std::unique_ptr<ZemtrelAuthService> service = makeService();

    // Each call gives a new client over the same keychain and server, which is how a test plays an
    // application restart.
    std::unique_ptr<ZemtrelAuthService> makeService() {
        return std::make_unique<ZemtrelAuthService>(AuthStore(&keychain.messenger),
                                                    AccountServiceSettings::withBaseUrls(standIn.baseUrl()));
    }
    // Reads the keychain item directly, not the service's memory, so a test can tell a saved
    // session from one that is merely held.
    std::optional<AccountSession> stored() {
        if (!keychain.items.contains("account_session")) return std::nullopt;
        return AccountSession::fromJson(parseJson(keychain.items.value("account_session")));
    }
    AccountSession signIn(const char* email = "a@x.test") {
        return test::await(service->signInWithPassword(QString::fromUtf8(email), QStringLiteral("pw")));
    }
};

}  // namespace

TEST_F(AuthServiceTest, PasswordSignInStoresTheSessionAndInitRestoresIt) {
    int changes = 0;
    QObject::connect(service.get(), &AuthService::accountChanged, [&] { ++changes; });
    // Taken before the request, so the expiry is measured from slightly too early; the tolerance
    // below absorbs the time the sign-in takes.
    const qint64 before = Clock::current().epochMicros();
    const AccountSession session = signIn(" a@x.test ");
    EXPECT_EQ(session.accountId, "acct-a@x.test");
    EXPECT_EQ(session.email, "a@x.test");
    EXPECT_TRUE(session.zemtrelApiKey.has_value());
    EXPECT_EQ(session.serverBaseUrl, standIn.baseUrl());
    ASSERT_TRUE(session.expiresAt);
    // In microseconds: 3540 s is a 3600 s lifetime less a 60 s margin, with 5 s of tolerance.
    EXPECT_NEAR(double(session.expiresAt->epochMicros() - before), 3540e6, 5e6);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(stored() == session);

    const Json logins = standIn.requestsTo(kLogin);
    // Has to be an ASSERT: with an empty log, the indexing below would read past the end.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0]["body"]["email"] == "a@x.test");
    EXPECT_TRUE(logins[0]["body"]["password"] == "pw");
    EXPECT_TRUE(logins[0]["body"]["api_key_name"] == "Kelto 桌面端");
    EXPECT_TRUE(logins[0]["headers"]["user-agent"] == "WendrixFlutter/0.1");
    EXPECT_FALSE(logins[0]["headers"].contains("authorization"));

    // The new client holds no account until init() reads the keychain, so equality here shows that
    // the whole session survives being written and parsed.
    auto fresh = makeService();
    test::await(fresh->init());
    EXPECT_TRUE(fresh->currentAccount() == session);
    EXPECT_EQ(fresh->accessToken(), session.accessToken);
}

TEST_F(AuthServiceTest, TokenRepliesBecomeSessions) {
    // The key sits nested under data.api_key.secret and is trimmed from " k " to "k"; "sub" serves
    // as the account id. The reply names no scope, so the requested scopes are recorded.
    standIn.script(kLogin, reply(200, R"({"access_token":"t","expires_in":30,"data":{"api_key":{"secret":" k "}},)"
                                      R"("user":{"sub":"s1","name":"N"}})"));
    const qint64 before = Clock::current().epochMicros();
    const AccountSession s = signIn();
    EXPECT_EQ(s.zemtrelApiKey, "k");
    EXPECT_EQ(s.accountId, "s1");
    EXPECT_EQ(s.displayName, "N");
    EXPECT_EQ(s.scope, ZemtrelAuthService::kRequestedScopes);
    // A lifetime of 30 s less the 60 s margin would be negative, so the floor of 60 s applies.
    EXPECT_NEAR(double(s.expiresAt->epochMicros() - before), 60e6, 5e6);

    // Claims of an unsigned id_token stand in for a missing user.
    const QByteArray claims = QByteArray(R"({"sub":"c1","email":"c@x","name":"C"})")
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // The claims are the middle of three dot-separated parts, in unpadded Base64url as in a JWT.
    // The key comes under another accepted spelling, "apiKey".
    standIn.script(kLogin, reply(200, "{\"access_token\":\"t\",\"apiKey\":\"k2\",\"id_token\":\"h." +
                                          claims.toStdString() + ".sig\"}"));
    const AccountSession c = signIn();
    EXPECT_EQ(c.accountId, "c1");
    EXPECT_EQ(c.email, "c@x");

    // Counted before two replies that must be refused, one without an API key and one with an
    // empty access token. An unchanged count at the end shows that neither reached the keychain.
    const int writes = keychain.writes;
    standIn.script(kLogin, reply(200, R"({"access_token":"t","user":{"id":"u"}})"));
    EXPECT_EQ(messageOf(failureOf(service->signInWithPassword("a@x", "pw"))),
              "AuthException: 账号服务没有签发 Kelto API key，请重新登录或联系支持。");
    standIn.script(kLogin, reply(200, R"({"access_token":"","zemtrel_api_key":"k"})"));
    EXPECT_EQ(messageOf(failureOf(service->signInWithPassword("a@x", "pw"))),
              "AuthException: 账号服务没有返回 access token。");
    EXPECT_EQ(keychain.writes, writes);
}

TEST_F(AuthServiceTest, HugeAndNegativeLifetimesStayInRange) {
    // The cap in microseconds. The largest 64-bit count of seconds would overflow when multiplied
    // by 1'000'000, so the lifetime has to be limited before it is converted.
    const qint64 hundredYears = ZemtrelAuthService::kMaxTokenLifetimeSeconds * 1'000'000;
    const std::pair<const char*, qint64> cases[] = {
        {"9223372036854775807", hundredYears - 60'000'000},
        {"-9223372036854775808", 60'000'000},
        {"18446744073709551615", 3540'000'000},  // not a 64-bit integer: the default
    };
    for (const auto& [lifetime, ahead] : cases) {
        // The lifetime is pasted in as digits, so the client's JSON parser meets the exact number,
        // including the one that exceeds a signed 64-bit integer.
        standIn.script(kLogin,
                       reply(200, std::string(R"({"access_token":"t","zemtrel_api_key":"k","user":{"id":"u"},)") +
                                      R"("expires_in":)" + lifetime + "}"));
        const qint64 before = Clock::current().epochMicros();
        const AccountSession s = signIn();
        ASSERT_TRUE(s.expiresAt) << lifetime;
        EXPECT_NEAR(double(s.expiresAt->epochMicros() - before), double(ahead), 5e6) << lifetime;
        // Holds for the negative lifetime too, since the floor puts its expiry 60 s ahead.
        EXPECT_FALSE(s.isExpired()) << lifetime;
    }
}

TEST_F(AuthServiceTest, ServiceErrorsAndBadBodies) {
    // The text is compared as a prefix. An empty status means that the failure must not be an
    // AuthException, as with unreadable bodies and broken connections.
    struct Case {
        Json script;
        QString text;
        std::optional<int> status;
        std::optional<QString> code;
    };
    Json invalidUtf8 = Json::object();
    invalidUtf8["status"] = 200;
    // The byte 0xff cannot occur in UTF-8, so the body is handed over as Base64 instead of as a
    // JSON string.
    invalidUtf8["bodyBase64"] = QByteArray("{\"a\":\"\xff\"}").toBase64().toStdString();
    // The client must report the 302 itself as the failure and not follow the location.
    Json redirect = reply(302, "");
    redirect["headers"] = {{"location", "https://elsewhere.test/"}};
    // The full text would be valid JSON with a token and a key. Cut short, it has to surface as a
    // socket failure, not as a parse error.
    Json cutBody = reply(200, R"({"access_token":"t","zemtrel_api_key":"k","padding":"xxxxxxxxxxxxxxxxxxxx"})");
    cutBody["cut"] = "body";
    // The cases fix where message and code come from: error.message, a plain string error that
    // serves as both, or a top-level message beside a numeric code, where 7 becomes "7". With an
    // empty body the text falls back to the HTTP status.
    const Case cases[] = {
        {reply(400, R"({"error":{"message":"bad","code":"x"}})"), "AuthException: bad", 400, "x"},
        {reply(400, R"({"error":"invalid_grant"})"), "AuthException: invalid_grant", 400, "invalid_grant"},
        {reply(403, R"({"message":"top","error":{"code":7}})"), "AuthException: top", 403, "7"},
        {reply(502, ""), "AuthException: 账号服务请求失败：HTTP 502", 502, std::nullopt},
        {redirect, "AuthException: 账号服务请求失败：HTTP 302", 302, std::nullopt},
        {reply(200, "not json"), "FormatException", std::nullopt, std::nullopt},
        {invalidUtf8, "FormatException", std::nullopt, std::nullopt},
        {cutBody, "SocketException", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        standIn.script("/oauth/revoke", c.script);
        const auto failure = failureOf(service->requestJson("POST", "/oauth/revoke"));
        EXPECT_TRUE(messageOf(failure).startsWith(c.text)) << messageOf(failure).toStdString();
        try {
            std::rethrow_exception(failure);
        } catch (const AuthException& e) {
            EXPECT_EQ(e.httpStatus(), c.status);
            EXPECT_EQ(e.errorCode(), c.code);
        } catch (const std::exception&) {
            EXPECT_FALSE(c.status.has_value());
        }
    }
    // JSON that is not an object is wrapped under "value", and a body of white space becomes an
    // empty object, so callers can read fields in both cases.
    standIn.script("/oauth/revoke", reply(200, "[1,2]"));
    EXPECT_EQ(dumpJson(test::await(service->requestJson("POST", "/oauth/revoke")).body), R"({"value":[1,2]})");
    standIn.script("/oauth/revoke", reply(200, "  \n"));
    EXPECT_EQ(dumpJson(test::await(service->requestJson("POST", "/oauth/revoke")).body), "{}");
}

TEST_F(AuthServiceTest, TransportFailuresReadAsNetworkFailures) {
    const QString network = "暂时无法连接账号服务。请检查网络后重试，已有本地会话不会因此被删除。";
    Json slow = reply(200, "{}");
    slow["headDelayMs"] = 3000;
    standIn.script("/oauth/revoke", slow);
    // The last argument is the time limit in milliseconds; 300 runs out long before the reply's
    // 3000 ms delay and appears in the text as 0:00:00.300000.
    const auto timeout = failureOf(service->requestJson("POST", "/oauth/revoke", {}, std::nullopt, 300));
    EXPECT_TRUE(messageOf(timeout).startsWith("TimeoutException after 0:00:00.300000"))
        << messageOf(timeout).toStdString();
    EXPECT_EQ(safeAccountErrorMessage(timeout), network);

    // Listening without a port lets the system pick a free one; closing the server again leaves an
    // address that refuses connections.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    ZemtrelAuthService refused(AuthStore(&keychain.messenger),
                               AccountServiceSettings::withBaseUrls(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    const auto failure = failureOf(refused.requestJson("POST", "/oauth/revoke"));
    EXPECT_TRUE(messageOf(failure).contains("Connection refused")) << messageOf(failure).toStdString();
    EXPECT_EQ(safeAccountErrorMessage(failure), network);
}

TEST_F(AuthServiceTest, OnlyHttpsOrLoopbackAddressesAreUsed) {
    // Plain http to a remote host and ftp are both turned down, and each address falls back to its
    // own default.
    const auto settings = AccountServiceSettings::withBaseUrls("http://accounts.example.test", "ftp://x");
    EXPECT_EQ(settings.authBaseUrl, AccountServiceSettings::defaults().authBaseUrl);
    EXPECT_EQ(settings.apiBaseUrl, AccountServiceSettings::defaults().apiBaseUrl);
    EXPECT_TRUE(AccountServiceSettings::isAllowedBase("http://[::1]:8080/"));
    EXPECT_TRUE(AccountServiceSettings::isAllowedBase("http://LOCALHOST"));
    EXPECT_TRUE(AccountServiceSettings::isAllowedBase("https://a.test"));
    EXPECT_FALSE(AccountServiceSettings::isAllowedBase("http://127.0.0.2"));

    // Setting the field directly skips the fallback of withBaseUrls(), so this reaches the
    // client's own check, which fails the sign-in rather than the constructor.
    AccountServiceSettings insecure = AccountServiceSettings::defaults();
    insecure.authBaseUrl = "http://accounts.example.test";
    ZemtrelAuthService client(AuthStore(&keychain.messenger), insecure);
    EXPECT_TRUE(messageOf(failureOf(client.signInWithPassword("a@x", "pw"))).startsWith("Bad state:"));
}

TEST_F(AuthServiceTest, ApiPathsGoToTheApiBase) {
    // The default settings are needed here: with the fixture's, the auth and API bases are the
    // same address and the routing could not be seen.
    AccountServiceSettings maker = AccountServiceSettings::defaults();
    ZemtrelAuthService client(AuthStore(&keychain.messenger), maker);
    EXPECT_EQ(client.apiBaseUrl(), maker.makerApiBaseUrl);
    EXPECT_EQ(client.baseUrlForPath("/v1/notifications"), maker.makerApiBaseUrl);
    EXPECT_EQ(client.baseUrlForPath("/api/account/wendrix"), maker.makerApiBaseUrl);
    // One more segment sends the path to the auth base, so the notifications path is matched whole
    // and not as a prefix.
    EXPECT_EQ(client.baseUrlForPath("/v1/notifications/x"), client.authBaseUrl());
    EXPECT_EQ(service->apiBaseUrl(), standIn.baseUrl());
}

TEST_F(AuthServiceTest, OverlappingRefreshesSendOneRequest) {
    signIn();
    Json slow = reply(200, R"({"access_token":"t2","refresh_token":"r2","expires_in":600})");
    // Keeps the first refresh in flight while the second one starts.
    slow["headDelayMs"] = 200;
    standIn.script(kToken, slow);
    // QCoro tasks begin running when called, so both refreshes are under way before either is
    // awaited.
    auto first = service->refreshSession();
    auto second = service->refreshSession();
    const auto a = test::await(std::move(first));
    const auto b = test::await(std::move(second));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->accessToken, "t2");
    EXPECT_EQ(b->accessToken, "t2");
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->zemtrelApiKey, service->currentAccount()->zemtrelApiKey);
    const Json tokens = standIn.requestsTo(kToken);
    // Both callers got "t2" from this single request, so the second joined the first instead of
    // spending the refresh token again.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_TRUE(tokens[0]["body"]["grant_type"] == "refresh_token");
    EXPECT_TRUE(tokens[0]["body"]["client_id"] == AccountServiceSettings::defaults().clientId.toStdString());
    EXPECT_TRUE(stored() == *a);
}

TEST_F(AuthServiceTest, ARejectedRefreshSignsOutAndOtherFailuresKeepTheSession) {
    const AccountSession session = signIn();
    // A server error says nothing about the token, so the session must stay both in memory and in
    // the keychain.
    standIn.script(kToken, reply(500, R"({"error":"server"})"));
    EXPECT_EQ(messageOf(failureOf(service->refreshSession())), "AuthException: server");
    EXPECT_TRUE(service->currentAccount() == session);
    EXPECT_TRUE(stored() == session);

    // With invalid_grant the session is over: the caller gets a request to sign in again instead
    // of the server's text, and memory and keychain are both emptied.
    standIn.script(kToken, reply(400, R"({"error":"invalid_grant"})"));
    EXPECT_EQ(messageOf(failureOf(service->refreshSession())), "AuthException: 登录状态已失效，请重新登录并授权。");
    EXPECT_EQ(service->currentAccount(), std::nullopt);
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(AuthServiceTest, PrepareModelRequestRefreshesASessionAboutToExpire) {
    EXPECT_EQ(messageOf(failureOf(service->prepareModelRequest())), "AuthException: 请先登录 ZEMTREL Account。");
    // Built by hand because a sign-in cannot yield an expiry this near; its floor is 60 s. The
    // server address must match the client's, or init() would refuse the session.
    AccountSession soon;
    soon.accountId = "a";
    soon.accessToken = "old";
    soon.refreshToken = "r";
    soon.zemtrelApiKey = "k";
    soon.serverBaseUrl = standIn.baseUrl();
    // Still valid for 30 s, yet near enough to its end that preparing a request refreshes it
    // first.
    soon.expiresAt = DateTime::fromEpochMicros(Clock::current().epochMicros() + 30'000'000);
    keychain.items.insert("account_session", dumpJsonString(soon.toJson()));
    test::await(service->init());
    const AccountSession ready = test::await(service->prepareModelRequest());
    EXPECT_NE(ready.accessToken, "old");
    EXPECT_EQ(ready.zemtrelApiKey, "k");
    EXPECT_EQ(standIn.requestsTo(kToken).size(), 1u);
    EXPECT_EQ(test::await(service->prepareModelRequest()), ready);
    // The log is cumulative, so a count still at 1 shows that the second call reused the refreshed
    // session.
    EXPECT_EQ(standIn.requestsTo(kToken).size(), 1u);
}

TEST_F(AuthServiceTest, InitKeepsASessionOfAnotherServer) {
    const QString item =
        R"({"accountId":"a","accessToken":"t","provider":"zemtrel","serverBaseUrl":"https://other.test"})";
    keychain.items.insert("account_session", item);
    EXPECT_EQ(messageOf(failureOf(service->init())),
              "AuthException: 登录服务已变化，请重新登录。旧账号数据和凭证未删除。");
    // The item must stay exactly as it was, so that the other server's login is not lost, although
    // no account becomes current.
    EXPECT_EQ(keychain.items.value("account_session"), item);
    EXPECT_EQ(service->currentAccount(), std::nullopt);

    // A blank access token is different: nothing in the item is usable, so init() removes it and
    // completes without a failure.
    keychain.items.insert("account_session", R"({"accountId":"a","accessToken":" "})");
    test::await(service->init());
    EXPECT_FALSE(keychain.items.contains("account_session"));
}

TEST_F(AuthServiceTest, ANewerSignInSkipsTheStaleWrite) {
    // Three sign-ins overlap. The first is stopped inside its keychain write, A queues behind it
    // and B starts last, so B alone may succeed.
    keychain.holdNextWrite = true;
    auto earlier = service->signInWithPassword("z@x.test", "pw");
    spinUntil([&] { return keychain.writeHeld; });
    ASSERT_TRUE(keychain.writeHeld);

    auto a = service->signInWithPassword("a@x.test", "pw");
    spinUntil([&] { return standIn.requestsTo(kLogin).size() == 2; });
    spinUntil([] { return false; }, 300);  // A's reply arrives and waits behind the held write
    auto b = service->signInWithPassword("b@x.test", "pw");
    // Released only after B has started, so that A finds a newer sign-in when its turn to write
    // comes and skips the write.
    keychain.writeHeld = false;

    EXPECT_EQ(messageOf(failureOf(std::move(a))), "AuthException: 本次登录已取消，请重新发起登录。");
    const AccountSession bSession = test::await(std::move(b));
    // The first sign-in's write did go through, but a newer attempt had started meanwhile, so its
    // caller is told of a cancellation as well.
    EXPECT_EQ(messageOf(failureOf(std::move(earlier))), "AuthException: 本次登录已取消，请重新发起登录。");
    EXPECT_EQ(keychain.writes, 2);  // the held one and B's
    EXPECT_TRUE(stored() == bSession);
    EXPECT_EQ(bSession.email, "b@x.test");
    EXPECT_TRUE(service->currentAccount() == bSession);
}

TEST_F(AuthServiceTest, NoCookiesAreKeptBetweenAccounts) {
    Json withCookie = reply(200, R"({"access_token":"ta","refresh_token":"ra","zemtrel_api_key":"k",)"
                                 R"("user":{"id":"a"}})");
    // Path=/ covers every path on this host, so a client that kept cookies would send this one
    // with the requests that follow.
    withCookie["headers"] = {{"set-cookie", "sid=account-a; Path=/"}};
    standIn.script(kLogin, withCookie);
    signIn();
    // The reply still shows what the service set.
    standIn.script("/oauth/revoke", withCookie);
    const auto response = test::await(service->requestJson("POST", "/oauth/revoke"));
    EXPECT_EQ(response.setCookies, QList<QByteArray>{"sid=account-a; Path=/"});

    test::await(service->signOut());
    signIn("b@x.test");
    const Json requests = standIn.log();
    // Each sign-in with its billing and notices, the probe, two revocations.
    ASSERT_EQ(requests.size(), 9u);
    // The log runs from the first sign-in: 3 + 3 requests for two sign-ins, 1 probe and 2
    // revocations. Account b's requests matter most, as they would otherwise carry account a's
    // "sid".
    for (const Json& request : requests) {
        EXPECT_FALSE(request["headers"].contains("cookie")) << request["path"].get<std::string>();
    }
}

TEST_F(AuthServiceTest, SignOutClearsFirstAndRevokesBothTokens) {
    // Kept in a local because signing out clears the current account, and both tokens are compared
    // afterwards.
    const AccountSession session = signIn();
    test::await(service->signOut());
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(service->currentAccount(), std::nullopt);
    const Json revokes = standIn.requestsTo("/oauth/revoke");
    ASSERT_EQ(revokes.size(), 2u);
    // The order is fixed as well: the access token is revoked first, then the refresh token.
    EXPECT_TRUE(revokes[0]["body"]["token"] == session.accessToken.toStdString());
    EXPECT_TRUE(revokes[1]["body"]["token"] == session.refreshToken->toStdString());

    // A failing revocation changes nothing for the caller.
    signIn();
    // The local session has to go even when the service answers 500, and signOut() must not throw.
    standIn.script("/oauth/revoke", reply(500, ""));
    test::await(service->signOut());
    EXPECT_EQ(stored(), std::nullopt);
}
