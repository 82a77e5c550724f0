#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

#include "app/accounts/auth_exception.h"
#include "app/accounts/tests/account_service_standin.h"
#include "app/accounts/tests/account_test_support.h"
#include "app/accounts/tests/fake_keychain.h"
#include "app/accounts/zemtrel_auth_service.h"
#include "engine/clock.h"
#include "engine/http/testing/http_test_client.h"
#include "engine/testing/test_support.h"

using namespace kelto;
using test::failureOf;
using test::messageOf;
using test::standInReply;

namespace {

const char* kStart = "/v1/auth/cli/start";
const char* kExchange = "/v1/auth/cli/exchange";

// What the browser did: curl following the start page's redirect to the
// loopback call-back, as a real child process.
struct Browser {
    // Holds the files curl writes. Their names are the same for each visit, so a visit has to be
    // finished before the next one starts.
    QTemporaryDir dir;
    QString startUrl;
    std::unique_ptr<test::Child> curl;

    // The returned function captures this Browser, which must therefore stay where it is and
    // outlive the service that holds the opener.
    ZemtrelAuthService::UrlOpener opener() {
        return [this](QString url) -> QCoro::Task<void> {
            startUrl = url;
            // Returns without waiting for curl, because the sign-in has to go on and answer the
            // call-back while curl is running. -q skips the user's curl configuration and
            // --noproxy keeps loopback traffic direct. One redirect is allowed, from the start
            // page to the call-back. -w prints the last response's status on standard output,
            // where finish() reads it.
            curl = std::make_unique<test::Child>(
                QStringLiteral("curl"),
                QStringList{"-q", "-sS", "--noproxy", "*", "-L", "--max-redirs", "1", "-D", dir.filePath("headers"),
                            "-o", dir.filePath("body"), "-w", "%{http_code}", "--max-time", "20", url});
            co_return;
        };
    }
    struct Visit {
        // Stays 0 when no browser was started or curl printed no number, so it cannot be mistaken
        // for an HTTP status.
        int status = 0;
        QByteArray headers;
        QByteArray body;
    };
    // Waits for curl to end before reading its files, which may be incomplete until then.
    Visit finish() {
        Visit visit;
        if (!curl) return visit;
        const test::ChildResult result = curl->wait(20'000);
        visit.status = result.out.trimmed().toInt();
        visit.headers = test::readFile(dir.filePath("headers"));
        visit.body = test::readFile(dir.filePath("body"));
        return visit;
    }
};

// Whether no socket of this process listens on the port any more. Not by
// connecting to it: once closed, the port can go to another test's server
// in a parallel run, which would then take the probe for its call-back.
bool refusesConnections(quint16 port) {
    QSet<QByteArray> listening;  // socket inodes
    // IPv4 and IPv6 sockets are listed in separate tables, so both have to be searched.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const QList<QByteArray> rows = test::readFile(table).split('\n');
        // Starts at 1 because row 0 holds the column titles.
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const QList<QByteArray> f = rows[i].simplified().split(' ');
            // local address "ADDR:PORT" in hex, state 0A is LISTEN, inode tenth
            if (f.size() < 10 || f[3] != "0A") continue;
            // The port is the hex text after the last colon: "0100007F:1F90" gives 0x1F90, which
            // is 8080.
            if (f[1].mid(f[1].lastIndexOf(':') + 1).toUShort(nullptr, 16) == port) listening.insert(f[9]);
        }
    }
    // The tables also list sockets of other processes, so a matching inode counts only if one of
    // this process's own descriptors refers to it. The links lead to no real file, and QDir leaves
    // such entries out unless System is set.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget();
        // symLinkTarget() can put a folder in front of the link text, so the marker is searched
        // for instead of expected at the start. In "socket:[12345]" the 8 characters of the marker
        // are skipped and the closing bracket is chopped off, which leaves the inode.
        const qsizetype open = target.indexOf(QLatin1String("socket:["));
        if (open >= 0 && listening.contains(target.mid(open + 8).chopped(1).toLatin1())) return false;
    }
    return true;
}

QByteArray golden(const char* name) { return test::readFile(test::sourceDir() + "/app/accounts/tests/data/" + name); }

struct BrowserSignInTest : ::testing::Test {
    test::TempHome home;
    test::AccountServiceStandIn standIn;
    test::FakeKeychain keychain;
    Browser browser;
    int activations = 0;
    std::unique_ptr<ZemtrelAuthService> service = makeService();

    std::unique_ptr<ZemtrelAuthService> makeService() {
        auto s = std::make_unique<ZemtrelAuthService>(AuthStore(&keychain.messenger),
                                                      AccountServiceSettings::withBaseUrls(standIn.baseUrl()));
        s->setUrlOpener(browser.opener());
        s->setActivateApplication([this] { ++activations; });
        return s;
    }
    // Read from the start URL and not from the service, so the port is still known after the
    // service has closed it and reports 0. Valid only once an opener has recorded a URL.
    quint16 callbackPort() const { return quint16(QUrl(callbackUrl()).port()); }
    QString callbackUrl() const {
        return QUrlQuery(QUrl(browser.startUrl)).queryItemValue("callback_url", QUrl::FullyDecoded);
    }
};

}  // namespace

TEST_F(BrowserSignInTest, SignsInThroughTheBrowserAndTheLoopbackCallBack) {
    Json slowBilling = standInReply(200, R"({"service":{"name":"Kelto","quota":100}})");
    // The delay holds the sign-in open after the exchange. This gives the test time to see that
    // the port is already closed while the task is still unfinished.
    slowBilling["headDelayMs"] = 300;
    standIn.script("/api/account/wendrix", slowBilling);
    const qint64 before = Clock::current().epochMicros();
    auto signingIn = service->signInWithBrowser();
    // Answered: the call-back port is closed while the sign-in goes on.
    ASSERT_TRUE(test::spinUntil([&] { return !standIn.requestsTo("/api/account/wendrix").empty(); }));
    EXPECT_FALSE(signingIn.isReady());
    EXPECT_TRUE(refusesConnections(callbackPort()));
    const AccountSession session = test::await(std::move(signingIn));
    const Browser::Visit visit = browser.finish();

    // The start page's query: exactly these six, in this order.
    const QUrl start(browser.startUrl);
    EXPECT_EQ(start.toString(QUrl::RemoveQuery), standIn.baseUrl() + kStart);
    QStringList names;
    for (const auto& [name, value] : QUrlQuery(start).queryItems(QUrl::FullyDecoded)) names << name;
    EXPECT_EQ(names,
              (QStringList{"callback_url", "client_id", "scope", "state", "code_challenge", "code_challenge_method"}));
    const QUrlQuery query(start);
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");
    EXPECT_EQ(query.queryItemValue("client_id"), AccountServiceSettings::defaults().clientId);
    // QUrlQuery does not turn "+" into a space, so a scope list encoded that way is normalised
    // before the comparison.
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded).replace('+', ' '),
              ZemtrelAuthService::kRequestedScopes);
    EXPECT_EQ(query.queryItemValue("state").size(), 32);
    EXPECT_EQ(callbackUrl(), QStringLiteral("http://127.0.0.1:%1/callback").arg(callbackPort()));

    // The exchange: the verifier behind the challenge, the same redirect.
    const Json exchanges = standIn.requestsTo(kExchange);
    ASSERT_EQ(exchanges.size(), 1u);
    const Json& body = exchanges[0]["body"];
    EXPECT_TRUE(body["grant_type"] == "authorization_code");
    EXPECT_TRUE(body["redirect_uri"] == callbackUrl().toStdString());
    // PKCE allows verifiers of 43 to 128 characters.
    EXPECT_EQ(jsonToQString(body["code_verifier"].get<std::string>()).size(), 86);
    // Hashing the verifier that was sent must give the challenge from the start URL, which proves
    // that both belong to the same attempt.
    EXPECT_EQ(ZemtrelAuthService::s256Challenge(jsonToQString(body["code_verifier"].get<std::string>())),
              query.queryItemValue("code_challenge"));
    EXPECT_TRUE(body["state"] == query.queryItemValue("state").toStdString());
    EXPECT_TRUE(exchanges[0]["pkce"] == "verified");

    // The browser saw the success page, nothing else.
    EXPECT_EQ(visit.status, 200);
    EXPECT_EQ(visit.body, golden("callback_success.html"));
    // curl saved the headers of both responses, so the redirect's status appears along with those
    // of the final page.
    EXPECT_TRUE(visit.headers.contains("302"));
    EXPECT_TRUE(visit.headers.toLower().contains("content-type: text/html; charset=utf-8"));
    EXPECT_EQ(activations, 1);

    // The session of a token reply, stored; billing, then notices.
    EXPECT_EQ(session.accountId, "acct-browser");
    ASSERT_TRUE(session.zemtrelApiKey);
    EXPECT_TRUE(session.zemtrelApiKey->startsWith("zk-b"));
    ASSERT_TRUE(session.expiresAt);
    // The difference is in microseconds: 3540e6 is 59 minutes, and the tolerance of 10e6 allows 10
    // seconds for the run itself.
    EXPECT_NEAR(double(session.expiresAt->epochMicros() - before), 3540e6, 10e6);
    EXPECT_EQ(session.serverBaseUrl, standIn.baseUrl());
    EXPECT_TRUE(service->currentAccount() == session);
    ASSERT_TRUE(keychain.items.contains("account_session"));
    EXPECT_TRUE(AccountSession::fromJson(parseJson(keychain.items.value("account_session"))) == session);
    QStringList after;
    bool seenExchange = false;
    for (const Json& entry : standIn.log()) {
        const QString path = jsonToQString(entry["path"].get<std::string>());
        // The flag is tested before it is set, so the exchange itself is not listed. The query is
        // cut off to compare bare paths.
        if (seenExchange) after << path.section('?', 0, 0);
        if (path == kExchange) seenExchange = true;
    }
    EXPECT_EQ(after, (QStringList{"/api/account/wendrix", "/v1/services/kelto/notifications"}));
    EXPECT_TRUE(service->currentBilling().has_value());

    // 0 means that no sign-in is waiting for a call-back.
    EXPECT_EQ(service->browserCallbackPort(), 0);
    EXPECT_TRUE(refusesConnections(callbackPort()));
}

// Each case spoils one part of the call-back: its path, its state, an error in place of a code, or
// no code. The browser gets the same failure page in all four cases, while the specific reason
// goes to the caller.
TEST_F(BrowserSignInTest, BadCallBacksEndTheSignInAndChangeNothing) {
    const QString item = R"({"accountId":"old","accessToken":"t","provider":"zemtrel"})";
    struct Case {
        Json authorize;
        const char* message;
    };
    const Case cases[] = {
        {{{"path", "/favicon.ico"}}, "浏览器授权失败：回调路径无效。"},
        {{{"state", "not-the-state"}}, "浏览器授权失败：登录状态校验不一致。"},
        {{{"error", "access_denied"}}, "浏览器授权失败：access_denied"},
        {{{"code", false}}, "浏览器授权失败：没有收到授权码。"},
    };
    for (const Case& c : cases) {
        // Planted again for each case, so a change made in one round cannot carry over into the
        // next.
        keychain.items.insert("account_session", item);
        Json script = Json::object();
        script["authorize"] = c.authorize;
        standIn.script(kStart, script);
        const auto failure = failureOf(service->signInWithBrowser());
        const Browser::Visit visit = browser.finish();
        EXPECT_EQ(messageOf(failure), QStringLiteral("AuthException: ") + c.message);
        EXPECT_EQ(visit.status, 400) << c.message;
        EXPECT_EQ(visit.body, golden("callback_failure.html")) << c.message;
        EXPECT_EQ(keychain.items.value("account_session"), item);
        EXPECT_EQ(service->currentAccount(), std::nullopt);
        EXPECT_TRUE(refusesConnections(callbackPort())) << c.message;
    }
    EXPECT_EQ(activations, 0);
    // No case got as far as the exchange, so the call-back is checked before a code is sent on.
    EXPECT_TRUE(standIn.requestsTo(kExchange).empty());
}

// Here the call-back is good and the failure comes later: first an error status, then a 200 reply
// with tokens but without the API key. The second shows that a successful status alone is not
// enough to store a session.
TEST_F(BrowserSignInTest, RefusedExchangesStoreNothing) {
    const QString item = R"({"accountId":"old","accessToken":"t","provider":"zemtrel"})";
    struct Case {
        Json reply;
        const char* message;
    };
    const Case cases[] = {
        {standInReply(400, R"({"error":"invalid_grant"})"), "invalid_grant"},
        {standInReply(200, R"({"access_token":"t","refresh_token":"r","user":{"id":"u"}})"),
         "账号服务没有签发 Kelto API key，请重新登录或联系支持。"},
    };
    for (const Case& c : cases) {
        keychain.items.insert("account_session", item);
        standIn.script(kExchange, c.reply);
        const auto failure = failureOf(service->signInWithBrowser());
        EXPECT_EQ(browser.finish().status, 200);  // the call-back itself was sound
        EXPECT_EQ(messageOf(failure), QStringLiteral("AuthException: ") + c.message);
        EXPECT_EQ(keychain.items.value("account_session"), item);
        EXPECT_EQ(service->currentAccount(), std::nullopt);
        EXPECT_TRUE(refusesConnections(callbackPort()));
    }

    // The stand-in itself refuses a replayed code and a wrong verifier.
    test::await(service->signInWithBrowser());
    // The last recorded exchange belongs to the sign-in that has just succeeded, so its code has
    // been used.
    const Json exchange = standIn.requestsTo(kExchange).back();
    for (const char* verifier : {"", "wrong-verifier"}) {
        Json body = exchange["body"];
        // An empty entry leaves the recorded body as it was and so replays the used code; a
        // non-empty one replaces the verifier as well.
        if (*verifier) body["code_verifier"] = verifier;
        QTemporaryDir dir;
        test::writeFile(dir.filePath("body"), dumpJsonBytes(body));
        const test::CurlReply replay =
            test::runCurl({"-X", "POST", "-H", "content-type: application/json", "--data-binary",
                           "@" + dir.filePath("body"), standIn.baseUrl() + kExchange});
        EXPECT_EQ(replay.status, 400);
        EXPECT_EQ(replay.body, R"({"error":"invalid_grant"})");
    }
}

TEST_F(BrowserSignInTest, TimeOutAndCancelFreeThePort) {
    // Time moves only when the test advances it, so the time-out can be checked to the millisecond
    // without waiting.
    test::ScopedManualClock clock;
    quint16 port = 0;
    // Notes the URL and the port but visits nothing, so no call-back arrives and the sign-in stays
    // pending.
    service->setUrlOpener([&](QString url) -> QCoro::Task<void> {
        browser.startUrl = url;
        port = callbackPort();
        co_return;
    });
    keychain.items.insert("account_session", "{}");

    auto waiting = service->signInWithBrowser();
    // QCoro tasks start running when called, so the opener has already run here and the port is
    // known before anything is awaited.
    ASSERT_NE(port, 0);
    EXPECT_EQ(service->browserCallbackPort(), port);
    EXPECT_FALSE(refusesConnections(port));
    // One millisecond before the limit the task must still wait; the next step reaches the limit
    // exactly.
    clock->advance(ZemtrelAuthService::kBrowserCallbackTimeoutMs - 1);
    EXPECT_FALSE(waiting.isReady());
    clock->advance(1);
    EXPECT_EQ(messageOf(failureOf(std::move(waiting))),
              "AuthException: 浏览器授权超时：请在浏览器里的 ZEMTREL 授权页点击“授权访问”。"
              "如果页面显示了错误账号，请先点击“切换”后重新登录。");
    EXPECT_TRUE(refusesConnections(port));

    auto cancelled = service->signInWithBrowser();
    // The opener has overwritten the shared variable with the second attempt's port.
    const quint16 second = port;
    test::await(service->cancelBrowserSignIn());
    EXPECT_EQ(messageOf(failureOf(std::move(cancelled))), "AuthException: 本次登录已取消，请重新发起登录。");
    EXPECT_TRUE(refusesConnections(second));
    EXPECT_EQ(service->browserCallbackPort(), 0);
    // Nothing waits: cancelling again does nothing.
    test::await(service->cancelBrowserSignIn());
    EXPECT_EQ(keychain.items.value("account_session"), "{}");
    // The opener never fetched the URL, and the service does not request the start page itself.
    EXPECT_TRUE(standIn.requestsTo(kStart).empty());
}

TEST_F(BrowserSignInTest, OnlyTheFirstRequestDecides) {
    quint16 port = 0;
    service->setUrlOpener([&](QString url) -> QCoro::Task<void> {
        browser.startUrl = url;
        port = callbackPort();
        co_return;
    });
    auto waiting = service->signInWithBrowser();
    ASSERT_NE(port, 0);
    // A malformed request is dropped and the wait goes on.
    test::RawHttpClient garbage(port);
    // It gets no reply at all, just a closed connection, and must not use up the one call-back
    // that decides the sign-in.
    garbage.send("NOT HTTP\r\n\r\n");
    ASSERT_TRUE(garbage.waitForClose());
    EXPECT_TRUE(garbage.received().isEmpty());
    EXPECT_FALSE(waiting.isReady());
    // A second connection, still sending its head, goes with the close.
    test::RawHttpClient slow(port);
    // The blank line that ends a request head is missing, so this is not yet a complete request
    // and its code must not count.
    slow.send("GET /callback?code=x HTTP/1.1\r\n");
    const QString state = QUrlQuery(QUrl(browser.startUrl)).queryItemValue("state");
    // The state is the right one, so the error parameter alone ends the sign-in. "%3Cb%3E"
    // survives arg() because only two values are filled in, for %1 and %2; a third arg() call
    // would replace both "%3" parts and break the encoding.
    const test::CurlReply first =
        test::runCurl({QStringLiteral("http://127.0.0.1:%1/callback?error=%3Cb%3Ex&state=%2").arg(port).arg(state)});
    EXPECT_EQ(first.status, 400);
    EXPECT_EQ(first.body, golden("callback_failure.html"));  // nothing echoed
    // The exception carries the decoded text, while the page sent to the browser is the fixed one.
    EXPECT_EQ(messageOf(failureOf(std::move(waiting))), "AuthException: 浏览器授权失败：<b>x");
    ASSERT_TRUE(slow.waitForClose());
    EXPECT_TRUE(slow.received().isEmpty());
}
