/*
 * Drives a LoopbackHttpServer over real sockets, with server and test sharing one event loop.
 * EchoServer supplies the server and a default handler that records and echoes requests; curl,
 * RawHttpClient and PosixClient play the clients, from ordinary to one that never closes its side.
 * Tests of time-outs install a manual clock before the server is built, since the server picks its
 * clock at construction. They then alternate spinFor(), which lets real socket traffic arrive,
 * with advance(), which moves the server's time. Connection counts are mostly awaited with
 * spinUntil(), because a client can see the end before the server has dropped its entry.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/failure.h"
#include "engine/http/loopback_http_server.h"
#include "engine/http/testing/http_test_client.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

using test::parseResponse;
using test::RawHttpClient;
using test::runCurl;
using test::spinFor;
using test::spinUntil;

QString url(const LoopbackHttpServer& server, const QString& path = QStringLiteral("/echo")) {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(path);
}

// The file goes away with `dir`, so the caller keeps `dir` in scope until curl has read it.
QString writeTemp(QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QString path = dir.filePath(name);
    test::writeFile(path, bytes);
    return path;
}

// Answers with what it received, so tests can see the parsed request.
struct EchoServer {
    explicit EchoServer(LoopbackHttpServerConfig config = {}, LoopbackHttpHooks hooks = {}) {
        // A test that brings its own handler replaces the echo, and `handled` and `last` then stay
        // untouched.
        if (!hooks.handler) {
            // The handler captures `this`, so an EchoServer has to stay where it was constructed.
            hooks.handler = [this](HttpRequest request) -> QCoro::Task<HttpResponse> {
                ++handled;
                last = request;
                HttpResponse response = HttpResponse::text(200, request.body);
                response.withHeader("X-Method", request.method).withHeader("X-Path", request.path());
                co_return response;
            };
        }
        server = std::make_unique<LoopbackHttpServer>(config, std::move(hooks));
        EXPECT_TRUE(server->listen()) << server->errorString().toStdString();
    }
    int handled = 0;
    HttpRequest last;
    // Declared last and therefore destroyed first, while the `handled` and `last` that the handler
    // writes to still exist.
    std::unique_ptr<LoopbackHttpServer> server;
};

// Builds a complete head including the blank line. It adds no Content-Length, so a test that sends
// a body states the framing itself and appends the bytes.
QByteArray head(const QByteArray& method, const QByteArray& target, const QList<QByteArray>& headers) {
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& h : headers) out += h + "\r\n";
    return out + "\r\n";
}

TEST(LoopbackHttpServer, ListensOnTheIpv4LoopbackOnly) {
    EchoServer echo;
    EXPECT_EQ(echo.server->address(), QHostAddress(QHostAddress::LocalHost));
    // The configured port is 0, so a non-zero value here is the one the system chose.
    EXPECT_NE(echo.server->port(), 0);
}

TEST(LoopbackHttpServer, AnswersOneRequestPerConnection) {
    EchoServer echo;
    const auto reply = runCurl({QStringLiteral("--data-binary"), QStringLiteral("hello"),
                                url(*echo.server, QStringLiteral("/echo/path?x=1&y=2"))});
    EXPECT_EQ(reply.exitCode, 0) << reply.err.toStdString();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "hello");
    EXPECT_EQ(reply.header("Connection"), QByteArray("close"));
    EXPECT_EQ(reply.header("X-Method"), QByteArray("POST"));
    EXPECT_EQ(reply.header("X-Path"), QByteArray("/echo/path"));
    // `target` keeps the query as sent, while path() ends before the question mark and query()
    // starts after it.
    EXPECT_EQ(echo.last.target, "/echo/path?x=1&y=2");
    EXPECT_EQ(echo.last.query(), "x=1&y=2");
    ASSERT_TRUE(spinUntil([&] { return echo.server->connectionCount() == 0; }));
}

TEST(LoopbackHttpServer, KeepsHeadersAsSentWithDuplicates) {
    EchoServer echo;
    RawHttpClient client(echo.server->port());
    // The two spellings of one name must come back as two values in the order sent. The upgrade
    // headers check that an offer of another protocol is still answered as a plain request.
    client.send(head("GET", "/h",
                     {"X-Twice: one", "x-twice: two", "X-Spaces:   padded  ", "Upgrade: h2c", "Connection: Upgrade"}));
    ASSERT_TRUE(client.waitForClose());
    const auto parsed = parseResponse(client.received());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->status, 200);
    EXPECT_EQ(echo.last.headerValues("X-TWICE"), (QList<QByteArray>{"one", "two"}));
    // Leading white space goes, trailing stays: callers compare exactly.
    EXPECT_EQ(echo.last.header("x-spaces"), QByteArray("padded  "));
    EXPECT_FALSE(client.reset());
}

TEST(LoopbackHttpServer, HeadersHookRefusesBeforeTheBody) {
    LoopbackHttpHooks hooks;
    hooks.headersReceived = [](const HttpRequest& head) -> std::optional<HttpResponse> {
        if (head.hasHeader("X-Refuse")) return HttpResponse::empty(403);
        return std::nullopt;
    };
    EchoServer echo({}, std::move(hooks));
    RawHttpClient client(echo.server->port());
    // The head promises 100 bytes that are never sent, so the 403 can arrive only if the server
    // does not wait for the body.
    client.send(head("POST", "/echo", {"X-Refuse: 1", "Content-Length: 100", "Expect: 100-continue"}));
    ASSERT_TRUE(client.waitForClose());
    const auto parsed = parseResponse(client.received());
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->interim.isEmpty()) << "no 100 Continue for a refused request";
    EXPECT_EQ(parsed->status, 403);
    EXPECT_EQ(parsed->body, "");
    EXPECT_EQ(echo.handled, 0);
}

TEST(LoopbackHttpServer, SendsContinueOnceTheHeadPasses) {
    EchoServer echo;
    RawHttpClient client(echo.server->port());
    client.send(head("POST", "/echo", {"Content-Length: 5", "Expect: 100-continue"}));
    const QByteArray expected = "HTTP/1.1 100 Continue\r\n\r\n";
    // The body is held back until the interim reply is in. A server that waited for the body first
    // would leave both sides waiting, and this would time out.
    ASSERT_TRUE(client.waitForBytes(expected.size()));
    EXPECT_EQ(client.received(), expected);
    client.send("abcde");
    ASSERT_TRUE(client.waitForClose());
    const auto parsed = parseResponse(client.received());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->interim, QList<int>{100});
    EXPECT_EQ(parsed->status, 200);
    EXPECT_EQ(parsed->body, "abcde");
}

TEST(LoopbackHttpServer, CurlGetsContinueWithoutWaitingForItsTimer) {
    EchoServer echo;
    QTemporaryDir dir;
    const QByteArray body(20000, 'b');
    const QString file = writeTemp(dir, QStringLiteral("body"), body);
    QElapsedTimer elapsed;
    elapsed.start();
    // curl asks for 100-continue on bodies over 1 KiB and waits 1 s for it.
    const auto reply = runCurl({QStringLiteral("-v"), QStringLiteral("--expect100-timeout"), QStringLiteral("5"),
                                QStringLiteral("-H"), QStringLiteral("Expect: 100-continue"),
                                QStringLiteral("--data-binary"), QLatin1Char('@') + file, url(*echo.server)});
    // curl's own wait for the interim reply is raised to 5 s, so finishing within 4 s means it did
    // not sit that timer out.
    EXPECT_LT(elapsed.elapsed(), 4000);
    EXPECT_EQ(reply.status, 200);
    // The interim reply shows up in the error output because `-v` makes curl log received header
    // lines there.
    EXPECT_TRUE(reply.err.contains("< HTTP/1.1 100 Continue")) << reply.err.toStdString();
    EXPECT_EQ(reply.body, body);
}

TEST(LoopbackHttpServer, BodyOfExactlyTheLimitPassesOneMoreFails) {
    LoopbackHttpServerConfig config;
    config.maxBodyBytes = 1000;
    EchoServer echo(config);
    QTemporaryDir dir;
    const QString exact = writeTemp(dir, QStringLiteral("exact"), QByteArray(1000, 'x'));
    const QString over = writeTemp(dir, QStringLiteral("over"), QByteArray(1001, 'x'));
    // The two rounds reach the limit by different routes: a plain upload declares 1001 bytes in
    // its head, while a chunked one declares nothing and must be counted as it arrives.
    for (const bool chunked : {false, true}) {
        QStringList extra;
        if (chunked) extra << QStringLiteral("-H") << QStringLiteral("Transfer-Encoding: chunked");
        const auto ok =
            runCurl(extra + QStringList{QStringLiteral("--data-binary"), QLatin1Char('@') + exact, url(*echo.server)});
        EXPECT_EQ(ok.status, 200) << "chunked " << chunked;
        EXPECT_EQ(ok.body.size(), 1000);
        const auto refused =
            runCurl(extra + QStringList{QStringLiteral("--data-binary"), QLatin1Char('@') + over, url(*echo.server)});
        EXPECT_EQ(refused.status, 413) << "chunked " << chunked;
        // Exit code 0 matters beside the 413: curl also has to finish the exchange without a
        // transfer error.
        EXPECT_EQ(refused.exitCode, 0) << refused.err.toStdString();
    }
    // One accepted upload for each round; the refused ones never reach the handler.
    EXPECT_EQ(echo.handled, 2);
}

TEST(LoopbackHttpServer, RefusalMidBodyStillReachesAClientThatKeepsSending) {
    LoopbackHttpServerConfig config;
    config.maxBodyBytes = qint64{64} * 1024;
    LoopbackHttpHooks hooks;
    hooks.bodyFailed = [](const HttpRequest&, HttpBodyFailure failure) {
        // A status of 400 instead of the default 413 shows that the hook's reply was the one sent.
        return HttpResponse::json(400, failure == HttpBodyFailure::TooLarge ? R"({"error":"too large"})" : "{}");
    };
    EchoServer echo(config, std::move(hooks));
    QTemporaryDir dir;
    // 3 MiB is far above the 64 KiB body limit but below the default 4 MiB drain limit, so the
    // server can swallow the rest and curl still gets to read the reply.
    const QString big = writeTemp(dir, QStringLiteral("big"), QByteArray(qsizetype{3} * 1024 * 1024, 'y'));
    for (const bool chunked : {false, true}) {
        // "Expect:" turns curl's 100-continue off: the body follows the head at once.
        QStringList args{QStringLiteral("-H"), QStringLiteral("Expect:")};
        if (chunked) args << QStringLiteral("-H") << QStringLiteral("Transfer-Encoding: chunked");
        args << QStringLiteral("--data-binary") << QLatin1Char('@') + big << url(*echo.server);
        const auto reply = runCurl(args);
        EXPECT_EQ(reply.status, 400) << "chunked " << chunked << ": " << reply.err.toStdString();
        EXPECT_EQ(reply.body, R"({"error":"too large"})");
    }
    EXPECT_EQ(echo.handled, 0);
    ASSERT_TRUE(spinUntil([&] { return echo.server->connectionCount() == 0; }));
}

TEST(LoopbackHttpServer, RawClientStillSendingGetsTheReplyAndAnOrderlyClose) {
    LoopbackHttpServerConfig config;
    config.maxBodyBytes = 1024;
    EchoServer echo(config);
    RawHttpClient client(echo.server->port());
    client.send(head("POST", "/echo", {"Transfer-Encoding: chunked"}));
    // The chunk size is written in hexadecimal, so 4096 becomes "1000". The first chunk alone
    // passes the limit of 1024.
    const QByteArray chunk = QByteArray::number(4096, 16) + "\r\n" + QByteArray(4096, 'z') + "\r\n";
    // Sends 32 chunks, 131072 bytes of data, without looking for a reply in between.
    for (int i = 0; i < 32; ++i) client.send(chunk);
    ASSERT_TRUE(client.waitForClose());
    const auto parsed = parseResponse(client.received());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->status, 413);
    // Closing a socket that still has unread input can make TCP send a reset, which may destroy a
    // reply in flight. The drain after the refusal is there to prevent that.
    EXPECT_FALSE(client.reset());
}

TEST(LoopbackHttpServer, HeaderPhaseIdleTimeoutClosesWithoutAReply) {
    test::ScopedManualClock clock;
    EchoServer echo;
    RawHttpClient client(echo.server->port());
    client.send("POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // The bytes must reach the server before its clock moves, or the idle time would be counted
    // from the later moment.
    spinFor(50);
    clock->advance(4999);
    spinFor(50);
    EXPECT_FALSE(client.closed());
    client.send("X-Slow: still typing\r\n");
    spinFor(50);
    clock->advance(4999);  // each byte restarts the idle bound
    spinFor(50);
    EXPECT_FALSE(client.closed());
    // Now 5000 ms have passed since the last byte, though 9999 ms since the first. The bound is on
    // silence, not on the length of the whole header phase.
    clock->advance(1);
    ASSERT_TRUE(client.waitForClose());
    EXPECT_TRUE(client.received().isEmpty());
    EXPECT_EQ(echo.handled, 0);
    ASSERT_TRUE(spinUntil([&] { return echo.server->connectionCount() == 0; }));
}

TEST(LoopbackHttpServer, SilentConnectionIsClosedAfterTheHeaderIdleTimeout) {
    test::ScopedManualClock clock;
    EchoServer echo;
    RawHttpClient client(echo.server->port());
    // Nothing is sent, so the accepted connection is the sign that its idle wait can have begun
    // before the clock jumps.
    ASSERT_TRUE(spinUntil([&] { return echo.server->connectionCount() == 1; }));
    clock->advance(5000);
    ASSERT_TRUE(client.waitForClose());
    EXPECT_TRUE(client.received().isEmpty());
}

TEST(LoopbackHttpServer, HeadOverItsBoundIsClosedWithoutAReply) {
    EchoServer echo;
    {
        RawHttpClient client(echo.server->port());
        // 15 KiB plus the request line and the other header stays under the default bound of 16
        // KiB; the 17 KiB header below passes it by itself.
        client.send(head("GET", "/echo", {"X-Big: " + QByteArray(qsizetype{15} * 1024, 'h')}));
        ASSERT_TRUE(client.waitForClose());
        const auto parsed = parseResponse(client.received());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->status, 200);
    }
    {
        RawHttpClient client(echo.server->port());
        client.send(head("GET", "/echo", {"X-Big: " + QByteArray(qsizetype{17} * 1024, 'h')}));
        ASSERT_TRUE(client.waitForClose());
        EXPECT_TRUE(client.received().isEmpty());
    }
    {
        // Many small headers count the same.
        QList<QByteArray> many;
        for (int i = 0; i < 2000; ++i) many << "X-" + QByteArray::number(i) + ": v";
        // These lines run from 8 bytes ("X-0: v" and its line end) to 11 bytes and add up to
        // 20890, above the bound of 16384, although each one is tiny.
        RawHttpClient client(echo.server->port());
        client.send(head("GET", "/echo", many));
        ASSERT_TRUE(client.waitForClose());
        EXPECT_TRUE(client.received().isEmpty());
    }
    // Only the 15 KiB head was answered; the other two never became requests.
    EXPECT_EQ(echo.handled, 1);
}

TEST(LoopbackHttpServer, BodyIdleTimeoutIsWordedByTheHook) {
    test::ScopedManualClock clock;
    LoopbackHttpHooks hooks;
    hooks.bodyFailed = [](const HttpRequest& head, HttpBodyFailure failure) {
        return HttpResponse::text(400, failure == HttpBodyFailure::IdleTimeout ? "idle " + head.path() : "other");
    };
    EchoServer echo({}, std::move(hooks));
    RawHttpClient client(echo.server->port());
    // Three of the ten declared bytes arrive, so the head is complete and the body's idle bound
    // applies. Unlike a silent header phase, this one ends with a reply.
    client.send(head("POST", "/slow", {"Content-Length: 10"}) + "abc");
    spinFor(50);
    clock->advance(4999);
    spinFor(50);
    EXPECT_FALSE(client.closed());
    clock->advance(1);
    ASSERT_TRUE(client.waitForClose());
    const auto parsed = parseResponse(client.received());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->status, 400);
    EXPECT_EQ(parsed->body, "idle /slow");
    EXPECT_EQ(echo.handled, 0);

    // A fresh request shows that the server still serves after a connection ended in a time-out.
    const auto reply = runCurl({QStringLiteral("--data-binary"), QStringLiteral("next"), url(*echo.server)});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "next");
}

TEST(LoopbackHttpServer, BadInputNeverCrashesNorLeaksAConnection) {
    EchoServer echo;
    // Covers broken request lines and headers, contradictory or overflowing lengths, bad chunk
    // sizes and heads without an end. In the chunked entries with a bad size the head itself is
    // well formed and the error lies in the body; the server must close without a reply there too.
    QList<QByteArray> inputs = {
        "GARBAGE\r\n\r\n",
        "GET\r\n\r\n",
        "GET / HTTP/1.1 extra\r\n\r\n",
        "GET  HTTP/1.1\r\n\r\n",
        "get / HTTP/1.1\r\n\r\n",
        "GET / HTTP/12.1\r\n\r\n",
        "GET / FTP/1.1\r\n\r\n",
        QByteArray("GET /\0 HTTP/1.1\r\n\r\n", 20),
        "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
        "GET / HTTP/1.1\r\n: empty name\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
        "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nZZZ\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\nQQ\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
        QByteArray(300, '\xff'),
        QByteArray(20000, 'A'),
        "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03",  // the start of a TLS hello
    };
    // A fixed seed gives the same 40 random inputs on each run, so a failure can be repeated.
    // Their lengths range from 1 to 3999 bytes, as the upper bound is exclusive.
    QRandomGenerator seeded(20240611);
    auto* random = &seeded;
    for (int i = 0; i < 40; ++i) {
        QByteArray bytes(int(random->bounded(1, 4000)), Qt::Uninitialized);
        for (auto& b : bytes) b = char(random->bounded(256));
        inputs << bytes;
    }
    for (const auto& input : inputs) {
        RawHttpClient client(echo.server->port());
        client.send(input);
        // Malformed input is refused as soon as it is seen, not by a time-out.
        ASSERT_TRUE(client.waitForClose(1000)) << input.left(40).toStdString();
        // The real clock runs here and the idle time-out is 5 s, so the one-second wait above
        // cannot be met by that time-out.
        EXPECT_TRUE(client.received().isEmpty())
            << input.left(40).toStdString() << " got " << client.received().left(80).toStdString();
    }
    EXPECT_EQ(echo.handled, 0);
    ASSERT_TRUE(spinUntil([&] { return echo.server->connectionCount() == 0; }));

    // Many at once, closed by the clients half-way through their heads.
    {
        std::vector<std::unique_ptr<RawHttpClient>> clients;
        // Twenty stays below the default limit of 32 connections, so none of these is turned away
        // for the count.
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<RawHttpClient>(echo.server->port()));
            clients.back()->send("POST /echo HTTP/1.1\r\nContent-Len");
        }
        // Lets the server accept the clients and read their partial heads before the end of the
        // block destroys them and aborts their sockets.
        spinFor(50);
    }
    ASSERT_TRUE(spinUntil([&] { return echo.server->connectionCount() == 0; }));

    const auto reply = runCurl({QStringLiteral("--data-binary"), QStringLiteral("still here"), url(*echo.server)});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "still here");
}

TEST(LoopbackHttpServer, ConnectionsBeyondTheBoundAreClosedAtOnce) {
    LoopbackHttpServerConfig config;
    config.maxConnections = 2;
    EchoServer echo(config);
    // Held by pointer so that the test can end this client early and free its place.
    auto first = std::make_unique<RawHttpClient>(echo.server->port());
    RawHttpClient second(echo.server->port());
    // Both places must be counted as taken before the third client comes, or that one might be let
    // in.
    ASSERT_TRUE(spinUntil([&] { return echo.server->connectionCount() == 2; }));
    RawHttpClient third(echo.server->port());
    ASSERT_TRUE(third.waitForClose());
    // This is the pointer's reset(): it destroys the client, whose destructor aborts the socket.
    // It is not the query RawHttpClient::reset().
    first.reset();
    ASSERT_TRUE(spinUntil([&] { return echo.server->connectionCount() == 1; }));
    const auto reply = runCurl({QStringLiteral("--data-binary"), QStringLiteral("ok"), url(*echo.server)});
    EXPECT_EQ(reply.status, 200);
}

TEST(LoopbackHttpServer, HandlerFailureGivesAnEmpty500) {
    LoopbackHttpHooks hooks;
    hooks.handler = [](HttpRequest) -> QCoro::Task<HttpResponse> {
        throw StateError(QStringLiteral("nope"));
        // Never reached, but a co_return is what makes the lambda a coroutine. The exception then
        // travels in the returned task, where a plain function would throw from the call itself.
        co_return HttpResponse::empty(200);
    };
    EchoServer echo({}, std::move(hooks));
    const auto reply = runCurl({url(*echo.server)});
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "");
}

TEST(LoopbackHttpServer, CloseDropsOpenConnectionsAndAHandlerAnswerGoesNowhere) {
    test::ScopedManualClock clock;
    bool handlerDone = false;
    LoopbackHttpHooks hooks;
    hooks.handler = [&](HttpRequest) -> QCoro::Task<HttpResponse> {
        // The wait runs on the manual clock, so the handler stays suspended until the test
        // advances it.
        co_await sleepFor(1000);
        handlerDone = true;
        co_return HttpResponse::empty(200);
    };
    EchoServer echo({}, std::move(hooks));
    RawHttpClient busy(echo.server->port());
    busy.send(head("GET", "/wait", {}));
    RawHttpClient idle(echo.server->port());
    ASSERT_TRUE(spinUntil([&] { return echo.server->connectionCount() == 2; }));
    // Gives the server time to read the head and enter the handler, so that close() hits one
    // connection with a handler at work and one that has sent nothing.
    spinFor(50);
    echo.server->close();
    EXPECT_FALSE(echo.server->isListening());
    ASSERT_TRUE(busy.waitForClose());
    ASSERT_TRUE(idle.waitForClose());
    EXPECT_TRUE(busy.received().isEmpty());
    // Closing does not cancel the handler. It resumes here with its connection already dropped and
    // runs to its end, and its answer must be discarded without harm.
    clock->advance(1000);
    EXPECT_TRUE(handlerDone);
    EXPECT_EQ(echo.server->connectionCount(), 0);
}

TEST(LoopbackHttpServer, ReplyFinishedTellsWhetherTheHandlersReplyWentOut) {
    test::ScopedManualClock clock;
    // Declared before the server, because the hook writes to it by reference and may still be
    // called while the server is being closed.
    QList<std::pair<QByteArray, bool>> told;
    LoopbackHttpHooks hooks;
    hooks.handler = [](HttpRequest request) -> QCoro::Task<HttpResponse> {
        if (request.path() == "/slow") co_await sleepFor(1000);
        co_return HttpResponse::text(200, "done");
    };
    hooks.replyFinished = [&](const HttpRequest& head, bool written) { told.append({head.target, written}); };
    LoopbackHttpServerConfig config;
    // Small enough that the ten-byte body further down is refused before the handler.
    config.maxBodyBytes = 4;
    EchoServer echo(config, std::move(hooks));

    RawHttpClient fast(echo.server->port());
    fast.send(head("GET", "/fast?x=1", {}));
    ASSERT_TRUE(fast.waitForClose());
    EXPECT_TRUE(parseResponse(fast.received()).has_value());
    // The client may see the close before the hook has run, so the entry is awaited.
    ASSERT_TRUE(spinUntil([&] { return told.size() == 1; }));
    EXPECT_EQ(told[0], std::make_pair(QByteArray("/fast?x=1"), true));

    // A refusal never reached the handler: nothing to tell.
    RawHttpClient large(echo.server->port());
    large.send(head("POST", "/large", {"Content-Length: 10"}) + "0123456789");
    ASSERT_TRUE(large.waitForClose());
    EXPECT_EQ(told.size(), 1);

    // The connection goes while the handler still works.
    RawHttpClient slow(echo.server->port());
    slow.send(head("GET", "/slow", {}));
    ASSERT_TRUE(spinUntil([&] { return echo.server->connectionCount() == 1; }));
    // The handler must have started before close(), since the hook reports only requests that
    // reached it.
    spinFor(50);
    echo.server->close();
    // No spinning before this check: the hook has to be called from within close().
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1], std::make_pair(QByteArray("/slow"), false));
    clock->advance(1000);
    // The handler finishes late, but its request was already reported as not written and must not
    // be reported again.
    EXPECT_EQ(told.size(), 2);
}

// A plain socket that, unlike QTcpSocket, keeps its side open after the
// server's half-close, as a client that never finishes would.
class PosixClient {
public:
    // connect() may block here although the server shares this thread, because the system
    // completes the handshake for a listening socket before the server accepts it. Non-blocking
    // mode is set only afterwards, so that later sends cannot stall the shared event loop.
    explicit PosixClient(quint16 port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~PosixClient() { ::close(m_fd); }
    // Sends what the socket takes now; the count sent, or -1 once it failed.
    qint64 trySend(const QByteArray& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the default
        // would be a SIGPIPE that ends the test process.
        const auto n = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        // A full send buffer is no failure: it counts as 0 bytes sent and the caller may try
        // again.
        if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        return n;
    }
    // Reads what has arrived; `eof` once the server closed its side.
    void poll() {
        char buffer[4096];
        // Reads until nothing is waiting. An empty socket returns with neither flag set, an
        // orderly end sets `eof`, and other errors, such as a reset, set `failed`.
        while (true) {
            const auto n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                received.append(buffer, n);
                continue;
            }
            if (n == 0) eof = true;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) failed = true;
            return;
        }
    }
    QByteArray received;
    bool eof = false;
    bool failed = false;

private:
    int m_fd = -1;
};

TEST(LoopbackHttpServer, DrainIsBoundedInTimeForAClientThatNeverCloses) {
    test::ScopedManualClock clock;
    LoopbackHttpServerConfig config;
    config.maxBodyBytes = 10;
    EchoServer echo(config);
    PosixClient client(echo.server->port());
    // Comparing with the full length makes sure the whole head went out in one call, as trySend()
    // may send less.
    ASSERT_EQ(client.trySend(head("POST", "/echo", {"Content-Length: 100"})),
              qint64(head("POST", "/echo", {"Content-Length: 100"}).size()));
    ASSERT_TRUE(spinUntil([&] {
        client.poll();
        // The end of input comes from the server's half-close after the reply; this client's own
        // side remains open.
        return client.eof;
    }));
    const auto parsed = parseResponse(client.received);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->status, 413);
    spinFor(50);
    EXPECT_EQ(echo.server->connectionCount(), 1);  // half-closed, waiting for the client
    // The default drain time is 2000 ms: at 1999 the connection must still be there, and one more
    // millisecond ends it.
    clock->advance(1999);
    spinFor(20);
    EXPECT_EQ(echo.server->connectionCount(), 1);
    clock->advance(1);
    ASSERT_TRUE(spinUntil([&] { return echo.server->connectionCount() == 0; }));
}

TEST(LoopbackHttpServer, DrainIsBoundedInBytes) {
    LoopbackHttpServerConfig config;
    config.maxBodyBytes = 10;
    config.maxDrainBytes = qint64{256} * 1024;
    EchoServer echo(config);
    PosixClient client(echo.server->port());
    // The declared length is far over the limit of 10, so the request is refused from its head and
    // the blocks sent below are drain input.
    client.trySend(head("POST", "/echo", {"Content-Length: 100000000"}));
    const QByteArray block(qsizetype{64} * 1024, 'd');
    // Counts what the system's socket buffers took, which can be well above the 256 KiB the server
    // agrees to read.
    qint64 sent = 0;
    const bool cut = spinUntil(
        [&] {
            const qint64 n = client.trySend(block);
            if (n < 0) return true;
            sent += n;
            client.poll();
            // The cap of 64 MiB ends the loop if the server never cuts the connection; the check
            // on `sent` below then fails.
            return client.failed || sent > qint64{64} * 1024 * 1024;
        },
        10000);
    EXPECT_TRUE(cut);
    EXPECT_LT(sent, 64 * 1024 * 1024);
    ASSERT_TRUE(spinUntil([&] { return echo.server->connectionCount() == 0; }));
}

}  // namespace
}  // namespace kelto
