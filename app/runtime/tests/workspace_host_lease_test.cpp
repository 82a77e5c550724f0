/*
 * Drives a workspace host lease over loopback HTTP and checks which requests reach a command
 * handler and how the others are answered. A request first passes checks on its head, which refuse
 * with an empty 403 or 409 before the body is read. The body is then read under a size limit and
 * an idle time-out, checked against the run's folder, and routed by the run's scope to one of
 * three fake handlers. Failures from there on come back as a 400 with a JSON error. Clients are
 * child processes, and tests about time-outs or overlapping requests use a manual clock.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#include "app/runtime/tests/workspace_test_fixtures.h"
#include "app/runtime/workspace_command_handler_fakes.h"
#include "app/runtime/workspace_host_lease.h"
#include "app/runtime/workspace_run_router.h"
#include "engine/failure.h"
#include "engine/http/testing/http_test_client.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

using test::spinFor;
using test::spinUntil;

using namespace workspacetest;

// The same reply is expected whether the excess shows in the declared length or only while a
// chunked body is read.
const QByteArray kTooLarge = R"({"ok":false,"error":"FormatException: workspace_request_too_large"})";

// This scope accepts the office_document action, refuses open_file, and has a larger body limit
// than an ordinary run.
WorkspaceRunScope slideRun() {
    WorkspaceRunScope scope;
    scope.officeRun = true;
    scope.officeDocument = true;
    scope.slideRedesign = true;
    return scope;
}

// A request body for the run's folder with the given extra members.
QByteArray command(const char* action, const char* extra = nullptr) {
    Json j = Json::object();
    j["workspace_root"] = qStringToJson(kFolder);
    j["action"] = action;
    if (extra) {
        const Json members = parseJson(std::string_view(extra));
        // Members are assigned by key, so an extra member named action or workspace_root would
        // replace the one set above.
        for (const auto& [key, value] : members.items()) j[key] = value;
    }
    return dumpJsonBytes(j);
}

// A command padded with a "pad" member to exactly `size` bytes.
QByteArray commandOfSize(const char* action, qsizetype size) {
    const QByteArray empty = command(action, R"({"pad":""})");
    QByteArray body = empty;
    // The empty form ends in a quote and a brace, so two bytes from the end lies between the
    // quotes of the pad value. With an empty form of 80 bytes and a size of 100, 20 letters go in
    // there. This needs pad to be the last member and size to be no less than the empty form.
    body.insert(body.size() - 2, QByteArray(size - empty.size(), 'p'));
    return body;
}

// Describes how a request departs from a correct one. An unset authorization sends the lease's own
// token, while a set but empty one sends no Authorization header at all.
struct Post {
    std::optional<QByteArray> authorization;  // default: the right bearer
    QStringList extra;
    QString path = QStringLiteral("/workspace");
};

Post withAuthorization(QByteArray value) {
    Post p;
    p.authorization = std::move(value);
    return p;
}
Post withArguments(QStringList extra) {
    Post p;
    p.extra = std::move(extra);
    return p;
}
Post withPath(QString path) {
    Post p;
    p.path = std::move(path);
    return p;
}

// Opens leases on the shared fake handlers and talks to them through child processes. The fakes
// belong to the fixture and not to a lease, so their recorded calls add up over all leases a test
// opens.
class WorkspaceHostLeaseTest : public ::testing::Test {
protected:
    std::unique_ptr<WorkspaceHostLease> open(WorkspaceRunScope scope = {}, std::function<bool()> isActive = {}) {
        auto lease =
            WorkspaceHostLease::openForRun({kProject, kFolder, std::move(scope), handlers.all(), std::move(isActive)});
        // The port must be known as soon as the lease is open, since the clients build their URL
        // from it.
        EXPECT_NE(lease->port(), 0);
        return lease;
    }

    // Blocks until curl has ended. Tests that must act while a request is pending use startPost
    // instead.
    test::CurlReply post(const WorkspaceHostLease& lease, const QByteArray& body, const Post& how = {}) {
        const QString file = m_dir.filePath(QStringLiteral("body-%1").arg(++m_files));
        test::writeFile(file, body);
        return test::runCurl(curlArguments(lease, file, how));
    }

    std::unique_ptr<test::Child> startPost(const WorkspaceHostLease& lease, const QByteArray& body,
                                           const Post& how = {}) {
        // Each request gets a body file of its own, because an earlier curl started with startPost
        // may still be reading its file.
        const QString file = m_dir.filePath(QStringLiteral("body-%1").arg(++m_files));
        test::writeFile(file, body);
        // The -q option must come first for curl to skip its config file, and --noproxy keeps
        // loopback requests away from a proxy set in the environment. The -w format appends the
        // status on a line of its own, so output ends in a newline and 200, or 000 if no reply
        // came.
        QStringList args{QStringLiteral("-q"), QStringLiteral("-sS"), QStringLiteral("--noproxy"),
                         QStringLiteral("*"),  QStringLiteral("-w"),  QStringLiteral("\n%{http_code}")};
        return std::make_unique<test::Child>(QStringLiteral("curl"), args + curlArguments(lease, file, how));
    }

    // The raw client in tests/clients, run with node.
    std::unique_ptr<test::Child> startRaw(const WorkspaceHostLease& lease, Json steps, qint64 holdMs = 3000) {
        Json plan = Json::object();
        plan["port"] = lease.port();
        plan["steps"] = std::move(steps);
        plan["holdMs"] = holdMs;
        const QString script = test::sourceDir() + QStringLiteral("/app/runtime/tests/clients/raw_http_client.js");
        return std::make_unique<test::Child>(QStringLiteral("node"), QStringList{script, dumpJsonString(plan)});
    }

    // The client's summary is the last line it prints; lines before it can be marks. The child
    // must have ended, or the last line may be something else.
    static Json doneLine(const test::ChildResult& result) {
        const auto lines = result.out.trimmed().split('\n');
        return parseJson(lines.last());
    }

    static bool marked(const test::Child& child, const char* name) {
        // Compares raw text, so it relies on the client printing the mark's members in this order
        // and without spaces. For the name head it looks for "mark","name":"head".
        return child.output().contains(QByteArray(R"("mark","name":")") + name + '"');
    }

    // The declared length is independent of what the test sends afterwards, so a test can announce
    // a body and hold it back. Extra headers are given without line ends; the blank line that
    // closes the head is added last.
    QByteArray head(const WorkspaceHostLease& lease, qsizetype contentLength, const QList<QByteArray>& extra = {}) {
        QByteArray out =
            "POST /workspace HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + lease.token().toLatin1() +
            "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(contentLength) + "\r\n";
        for (const auto& h : extra) out += h + "\r\n";
        return out + "\r\n";
    }

    Handlers handlers;

private:
    QStringList curlArguments(const WorkspaceHostLease& lease, const QString& file, const Post& how) const {
        QStringList args;
        const QByteArray authorization = how.authorization.value_or("Bearer " + lease.token().toLatin1());
        // An empty value means that the header is left out, not sent empty.
        if (!authorization.isEmpty())
            args << QStringLiteral("-H") << QStringLiteral("Authorization: ") + QString::fromLatin1(authorization);
        // With --data-binary curl sends a POST by default. A -X among the extra arguments changes
        // only the method, and the body is still sent.
        args << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json") << how.extra
             << QStringLiteral("--data-binary") << QLatin1Char('@') + file
             << QStringLiteral("http://127.0.0.1:%1%2").arg(lease.port()).arg(how.path);
        return args;
    }

    QTemporaryDir m_dir;
    int m_files = 0;
};

Json steps(std::initializer_list<Json> list) { return Json(list); }
Json send(const QByteArray& bytes) {
    Json j = Json::object();
    j["send"] = bytes.toStdString();
    return j;
}
Json mark(const char* name) {
    Json j = Json::object();
    j["mark"] = name;
    return j;
}
// Makes the client pause until the test writes the file, which lets the test decide when the
// remaining bytes are sent.
Json waitForFile(const QString& path) {
    Json j = Json::object();
    j["waitForFile"] = qStringToJson(path);
    return j;
}

TEST_F(WorkspaceHostLeaseTest, TokenEndpointAndEnvironment) {
    auto first = open();
    auto second = open();
    // The pattern fits 32 bytes in URL-safe base64: 256 bits at 6 bits a character need 43
    // characters, and one = pads the text to 44.
    static const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]{43}=$"));
    EXPECT_TRUE(urlSafe.match(first->token()).hasMatch()) << first->token().toStdString();
    EXPECT_NE(first->token(), second->token());
    // Both leases are still listening here, so they cannot share a port.
    EXPECT_NE(first->port(), second->port());
    EXPECT_EQ(first->endpoint(), QStringLiteral("http://127.0.0.1:%1/workspace").arg(first->port()));
    const auto environment = first->environment();
    ASSERT_EQ(environment.size(), 2);
    EXPECT_EQ(environment[0], std::pair(QStringLiteral("KELTO_WORKSPACE_ENDPOINT"), first->endpoint()));
    EXPECT_EQ(environment[1], std::pair(QStringLiteral("KELTO_WORKSPACE_TOKEN"), first->token()));
}

TEST_F(WorkspaceHostLeaseTest, RoutesByTheKindOfRun) {
    // One request and its expected answer. A null reached means that no handler at all may be
    // called.
    struct Row {
        const char* name;
        WorkspaceRunScope scope;
        QByteArray body;
        int status;
        QByteArray reply;
        FakeCommandScript* reached;
    };
    // A matching binding lets the command through, but one more key inside it is refused, so the
    // binding is compared as a whole. An ordinary run answers both the jorv_ and the extension_
    // prefix with the same error text.
    const Row rows[] = {
        {"ordinary run",
         {},
         command("open_file"),
         200,
         R"({"ok":true,"result":{"handled":"open_file"}})",
         handlers.workspace.get()},
        {"extension run, matching binding", extensionRun(),
         command("extension_install",
                 R"({"extension_authoring":{"leaseRef":"creator_abc","skillRoot":"/skills/abc"}})"),
         200, R"({"ok":true,"result":{"handled":"extension_install"}})", handlers.extension.get()},
        {"Jorv run, matching binding", jorvRun(),
         command("jorv_deliver", R"({"jorv_authoring":{"appId":"app-1","contractRef":"contract-9"}})"), 200,
         R"({"ok":true,"result":{"handled":"jorv_deliver"}})", handlers.jorv.get()},
        {"extension run, third scope key", extensionRun(),
         command("extension_install",
                 R"({"extension_authoring":{"leaseRef":"creator_abc","skillRoot":"/skills/abc","more":1}})"),
         400, R"({"ok":false,"error":"Bad state: extension_authoring_scope_denied"})", nullptr},
        {"Jorv run, third scope key", jorvRun(),
         command("jorv_check", R"({"jorv_authoring":{"appId":"app-1","contractRef":"contract-9","more":1}})"), 400,
         R"({"ok":false,"error":"Bad state: jorv_authoring_scope_denied"})", nullptr},
        {"Jorv run, extension prefix", jorvRun(),
         command("extension_check", R"({"jorv_authoring":{"appId":"app-1","contractRef":"contract-9"}})"), 400,
         R"({"ok":false,"error":"Bad state: jorv_authoring_scope_denied"})", nullptr},
        {"ordinary run, jorv_ prefix",
         {},
         command("jorv_check"),
         400,
         R"({"ok":false,"error":"Bad state: jorv_authoring_profile_required"})",
         nullptr},
        {"ordinary run, extension_ prefix",
         {},
         command("extension_inspect"),
         400,
         R"({"ok":false,"error":"Bad state: jorv_authoring_profile_required"})",
         nullptr},
        {"slide run, other action", slideRun(), command("open_file"), 400,
         R"({"ok":false,"error":"Bad state: office_document_scope_denied"})", nullptr},
    };
    for (const auto& row : rows) {
        for (auto* fake : {static_cast<FakeCommandScript*>(handlers.workspace.get()),
                           static_cast<FakeCommandScript*>(handlers.extension.get()),
                           static_cast<FakeCommandScript*>(handlers.jorv.get())}) {
            // The fakes keep their calls from row to row, so without this the sum below would
            // count earlier rows too.
            fake->calls.clear();
        }
        auto lease = open(row.scope);
        const auto reply = post(*lease, row.body);
        EXPECT_EQ(reply.status, row.status) << row.name;
        EXPECT_EQ(reply.body, row.reply) << row.name;
        EXPECT_EQ(reply.header("Content-Type"), QByteArray("application/json; charset=utf-8")) << row.name;
        const int reached =
            int(handlers.workspace->calls.size() + handlers.extension->calls.size() + handlers.jorv->calls.size());
        // Summing over all three fakes also catches a command that reaches a second handler
        // besides the right one.
        EXPECT_EQ(reached, row.reached ? 1 : 0) << row.name;
        if (row.reached) {
            ASSERT_EQ(row.reached->calls.size(), 1) << row.name;
            EXPECT_EQ(row.reached->calls[0].projectId, kProject);
            EXPECT_EQ(row.reached->calls[0].workspaceFolder, kFolder);
            // The request must still count as current at the moment the handler answers; the
            // time-out and close tests check the opposite.
            EXPECT_TRUE(row.reached->calls[0].currentWhenAnswering) << row.name;
        }
    }
}

TEST_F(WorkspaceHostLeaseTest, BodyOfExactlyTheLimitPassesOneByteMoreIsTooLarge) {
    // The limits are 64 * 1024 = 65,536 bytes for an ordinary run and 1400 * 1024 = 1,433,600 for
    // a slide run.
    for (const auto& [scope, limit] :
         {std::pair{WorkspaceRunScope{}, qsizetype(65'536)}, std::pair{slideRun(), qsizetype(1'433'600)}}) {
        auto lease = open(scope);
        // Each scope needs an action it permits, or the request at the limit would be refused for
        // its action instead of passing.
        const char* action = scope.slideRedesign ? "office_document" : "open_file";
        const QByteArray atLimit = commandOfSize(action, limit);
        // Guards the padding helper: if it were one byte off, both halves of this test would check
        // the wrong side of the limit.
        ASSERT_EQ(atLimit.size(), limit);
        const auto ok = post(*lease, atLimit);
        EXPECT_EQ(ok.status, 200) << limit;
        EXPECT_TRUE(ok.body.startsWith(R"({"ok":true)")) << ok.body.left(200).toStdString();

        const QByteArray over = commandOfSize(action, limit + 1);
        const auto refused = post(*lease, over);
        EXPECT_EQ(refused.status, 400) << limit;
        EXPECT_EQ(refused.body, kTooLarge);

        // Without a declared length the limit holds while the body is read.
        const auto chunked =
            post(*lease, over, withArguments({QStringLiteral("-H"), QStringLiteral("Transfer-Encoding: chunked")}));
        EXPECT_EQ(chunked.status, 400);
        EXPECT_EQ(chunked.body, kTooLarge);
    }
}

TEST_F(WorkspaceHostLeaseTest, RefusesWithAnEmpty403BeforeTheBody) {
    auto lease = open();
    const QByteArray token = lease->token().toLatin1();
    // Every row sends a valid body, so only the named change can cause the refusal. The wrong
    // token differs in its first character alone: A becomes B, and anything else becomes A, so the
    // length stays the same. In curl, a header written as "Origin;" is sent with an empty value.
    const struct {
        const char* name;
        Post how;
    } refusals[] = {
        {"wrong token",
         withAuthorization("Bearer " + QByteArray(token).replace(0, 1, token.startsWith('A') ? "B" : "A"))},
        {"lower-case bearer", withAuthorization("bearer " + token)},
        {"upper-case BEARER", withAuthorization("BEARER " + token)},
        {"trailing space", withAuthorization("Bearer " + token + " ")},
        {"token only", withAuthorization(token)},
        {"no Authorization", withAuthorization(QByteArray())},
        {"Origin with the right token",
         withArguments({QStringLiteral("-H"), QStringLiteral("Origin: http://127.0.0.1")})},
        {"empty Origin", withArguments({QStringLiteral("-H"), QStringLiteral("Origin;")})},
        {"GET", withArguments({QStringLiteral("-X"), QStringLiteral("GET")})},
        {"PUT", withArguments({QStringLiteral("-X"), QStringLiteral("PUT")})},
        {"other path", withPath(QStringLiteral("/workspace/x"))},
        {"root path", withPath(QStringLiteral("/"))},
    };
    for (const auto& refusal : refusals) {
        const auto reply = post(*lease, command("open_file"), refusal.how);
        EXPECT_EQ(reply.status, 403) << refusal.name;
        EXPECT_EQ(reply.body, "") << refusal.name;
        EXPECT_EQ(reply.header("Content-Length"), QByteArray("0")) << refusal.name;
    }
    // Checked once after the loop, since the calls of all the refused requests would have piled up
    // in the same fake.
    EXPECT_TRUE(handlers.workspace->calls.isEmpty());

    // The query is not part of the path.
    const auto withQuery = post(*lease, command("open_file"), withPath(QStringLiteral("/workspace?x=1")));
    EXPECT_EQ(withQuery.status, 200);
}

TEST_F(WorkspaceHostLeaseTest, DuplicateAuthorizationIsAWrongToken) {
    auto lease = open();
    const QByteArray bearer = "Authorization: Bearer " + lease->token().toLatin1();
    const QByteArray body = command("open_file");
    // The head already holds the right Authorization line and the extra one repeats it. Both
    // copies are correct, so it is the repetition that is refused.
    auto client = startRaw(*lease, steps({send(head(*lease, body.size(), {bearer}) + body)}));
    const auto done = doneLine(client->wait());
    EXPECT_EQ(done["status"], 403);
    EXPECT_EQ(done["body"], "");
    EXPECT_TRUE(handlers.workspace->calls.isEmpty());
}

TEST_F(WorkspaceHostLeaseTest, BodyChecksAfterReading) {
    auto lease = open();
    // These requests pass the head checks. A readable body that is no object or names another
    // folder gets the same empty 403 as a bad head, while an unreadable one gets a 400 with a
    // reason. The folder is compared exactly, so a trailing slash is a mismatch. Offset 19 is the
    // count of bytes before the bad one: a brace, 16 for the quoted key, a colon and a quote.
    const struct {
        const char* name;
        QByteArray body;
        int status;
        QByteArray reply;
    } rows[] = {
        {"not an object", "[1,2]", 403, ""},
        {"other workspace", R"({"workspace_root":"/elsewhere","action":"open_file"})", 403, ""},
        {"workspace with a trailing slash",
         (R"({"workspace_root":")" + kFolder + R"(/","action":"open_file"})").toUtf8(), 403, ""},
        {"no workspace_root", R"({"action":"open_file"})", 403, ""},
        {"not UTF-8", "{\"workspace_root\":\"\xff\"}", 400,
         R"x({"ok":false,"error":"FormatException: Invalid UTF-8 byte (at offset 19)"})x"},
    };
    for (const auto& row : rows) {
        const auto reply = post(*lease, row.body);
        EXPECT_EQ(reply.status, row.status) << row.name;
        EXPECT_EQ(reply.body, row.reply) << row.name;
    }
    const auto notJson = post(*lease, "{workspace_root:");
    EXPECT_EQ(notJson.status, 400);
    // Only the start is compared, as the rest is the parser's own wording.
    EXPECT_TRUE(notJson.body.startsWith(R"({"ok":false,"error":"FormatException: )")) << notJson.body.toStdString();
    EXPECT_TRUE(handlers.workspace->calls.isEmpty());
}

TEST_F(WorkspaceHostLeaseTest, SecondRequestWhileOneIsHandledGets409BeforeItsBody) {
    test::ScopedManualClock clock;
    // The delay runs on the manual clock, so the handler stays busy until the test advances it,
    // however long the clients take.
    handlers.workspace->delayMs = 1000;
    auto lease = open();
    auto first = startPost(*lease, command("open_file"));
    ASSERT_TRUE(spinUntil([&] { return handlers.workspace->running == 1; }));
    EXPECT_TRUE(lease->isBusy());

    // The head alone, announcing a body that never comes.
    auto second = startRaw(*lease, steps({send(head(*lease, 5000)), mark("head")}));
    const auto done = doneLine(second->wait());
    EXPECT_EQ(done["status"], 409);
    EXPECT_EQ(done["body"], "");
    // The server ends the connection itself, although the 5000 announced bytes are still
    // outstanding.
    EXPECT_EQ(done["closed"], "end");

    clock->advance(1000);
    const auto firstResult = first->wait();
    EXPECT_TRUE(firstResult.out.endsWith("\n200")) << firstResult.out.toStdString();
    EXPECT_FALSE(lease->isBusy());
    EXPECT_EQ(handlers.workspace->calls.size(), 1);
}

// The lease has to check for a busy handler twice: once at the head and again when the body is
// complete. Here the slow request passes the first check and fails the second.
TEST_F(WorkspaceHostLeaseTest, RequestThatFinishesItsBodyWhileAnotherIsBusyGets409) {
    test::ScopedManualClock clock;
    handlers.workspace->delayMs = 1000;
    auto lease = open();
    QTemporaryDir dir;
    const QString go = dir.filePath(QStringLiteral("go"));
    const QByteArray body = command("open_file");
    // Passes the head checks while the lease is idle, then holds its body back.
    auto slow = startRaw(*lease, steps({send(head(*lease, body.size()) + body.left(10)), mark("head"), waitForFile(go),
                                        send(body.mid(10))}));
    ASSERT_TRUE(spinUntil([&] { return marked(*slow, "head"); }));
    // The mark only tells that the client has sent the head. The pause lets the lease read it
    // while still idle; otherwise the request could get its 409 from the head check and the test
    // would prove nothing new.
    spinFor(50);
    auto fast = startPost(*lease, command("open_file"));
    ASSERT_TRUE(spinUntil([&] { return handlers.workspace->running == 1; }));
    test::writeFile(go, "go");
    const auto done = doneLine(slow->wait());
    EXPECT_EQ(done["status"], 409);
    EXPECT_EQ(done["body"], "");
    clock->advance(1000);
    EXPECT_TRUE(fast->wait().out.endsWith("\n200"));
    // The one call is the fast request's; the slow one was turned away before its handler.
    EXPECT_EQ(handlers.workspace->calls.size(), 1);
}

TEST_F(WorkspaceHostLeaseTest, ClientThatStopsMidBodyIsCutOffAndOthersAreServed) {
    test::ScopedManualClock clock;
    auto lease = open();
    const QByteArray body = command("open_file");
    auto stalled = startRaw(*lease, steps({send(head(*lease, body.size()) + body.left(12)), mark("stalled")}));
    ASSERT_TRUE(spinUntil([&] { return marked(*stalled, "stalled"); }));
    // The lease must have begun waiting for the rest of the body before the clock moves, or the
    // time-out would be counted from a later moment.
    spinFor(50);

    // Meanwhile another client is served.
    const auto other = post(*lease, command("open_file"));
    EXPECT_EQ(other.status, 200);

    clock->advance(4999);
    // Gives a time-out that fires too early the time to reach the client. At 4999 ms the request
    // must still be open, and one more millisecond completes the 5 seconds.
    spinFor(50);
    EXPECT_FALSE(stalled->isDone());
    clock->advance(1);
    const auto done = doneLine(stalled->wait());
    EXPECT_EQ(done["status"], 400);
    EXPECT_EQ(done["body"], R"({"ok":false,"error":"TimeoutException after 0:00:05.000000: No stream event"})");
    EXPECT_EQ(done["closed"], "end");
    EXPECT_FALSE(lease->isBusy());
    ASSERT_TRUE(spinUntil([&] { return lease->connectionCount() == 0; }));

    const auto after = post(*lease, command("open_file"));
    EXPECT_EQ(after.status, 200);
    // The two calls are those served during and after the stall; the stalled request never reached
    // the handler.
    EXPECT_EQ(handlers.workspace->calls.size(), 2);
}

TEST_F(WorkspaceHostLeaseTest, HandlerTimeOutAnswers400AndTheLateResultIsDropped) {
    test::ScopedManualClock clock;
    // Longer than the 40 second time-out, so the handler finishes only after its request was
    // answered: 39,999 + 1 ms brings the time-out, and another 10,000 ms reaches the 50,000 of the
    // delay.
    handlers.workspace->delayMs = 50'000;
    auto lease = open();
    auto pending = startPost(*lease, command("open_file"));
    ASSERT_TRUE(spinUntil([&] { return handlers.workspace->running == 1; }));
    clock->advance(39'999);
    spinFor(50);
    EXPECT_FALSE(pending->isDone());
    clock->advance(1);
    const auto result = pending->wait();
    EXPECT_EQ(result.out, R"({"ok":false,"error":"TimeoutException after 0:00:40.000000: Future not completed"})"
                          "\n400");
    // The lease is free again at the time-out, although the fake handler still has 10 seconds of
    // its delay to go.
    EXPECT_FALSE(lease->isBusy());
    clock->advance(10'000);
    ASSERT_EQ(handlers.workspace->calls.size(), 1);
    EXPECT_FALSE(handlers.workspace->calls[0].currentWhenAnswering);
    EXPECT_FALSE(handlers.workspace->calls[0].isCurrent());
}

TEST_F(WorkspaceHostLeaseTest, JorvAuthoringRunWaitsLongerForItsHandler) {
    test::ScopedManualClock clock;
    handlers.jorv->delayMs = 400'000;
    auto lease = open(jorvRun());
    auto pending =
        startPost(*lease, command("jorv_check", R"({"jorv_authoring":{"appId":"app-1","contractRef":"contract-9"}})"));
    ASSERT_TRUE(spinUntil([&] { return handlers.jorv->running == 1; }));
    // This scope waits 330,000 ms, which is the 5 minutes 30 seconds in the reply, against 40
    // seconds in an ordinary run.
    clock->advance(329'999);
    spinFor(50);
    EXPECT_FALSE(pending->isDone());
    clock->advance(1);
    EXPECT_EQ(pending->wait().out,
              R"({"ok":false,"error":"TimeoutException after 0:05:30.000000: Future not completed"})"
              "\n400");
    // Brings the clock to 430,000 ms, past the handler's delay of 400,000, so that the late result
    // also arrives within the test.
    clock->advance(100'000);
}

TEST_F(WorkspaceHostLeaseTest, HandlerFailureBecomesA400WithItsText) {
    // The reply carries the error's text behind the "Bad state: " prefix, and the lease must be
    // free again after a throw just as after a result.
    handlers.workspace->fail = [] { throw StateError(QStringLiteral("browser_unavailable")); };
    auto lease = open();
    const auto reply = post(*lease, command("browser_open"));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, R"({"ok":false,"error":"Bad state: browser_unavailable"})");
    EXPECT_FALSE(lease->isBusy());
}

TEST_F(WorkspaceHostLeaseTest, RunThatEndsRefusesAndExpiresItsRequests) {
    test::ScopedManualClock clock;
    // The lease's callback reads this by reference, so it is declared before the lease and
    // outlives it.
    bool active = true;
    handlers.workspace->delayMs = 1000;
    auto lease = open({}, [&] { return active; });
    auto pending = startPost(*lease, command("open_file"));
    ASSERT_TRUE(spinUntil([&] { return handlers.workspace->running == 1; }));
    // The run ends after its request was accepted. The handler still completes at 1000 ms, but its
    // result is replaced by the expired error, which shows that the run's state is asked again
    // before answering.
    active = false;
    clock->advance(1000);
    EXPECT_EQ(pending->wait().out, R"({"ok":false,"error":"Bad state: workspace_session_expired"})"
                                   "\n400");
    EXPECT_FALSE(handlers.workspace->calls[0].currentWhenAnswering);

    // After the run ended every request is refused before its body.
    const auto refused = post(*lease, command("open_file"));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "");
    EXPECT_EQ(handlers.workspace->calls.size(), 1);
}

TEST_F(WorkspaceHostLeaseTest, CloseDropsTheRequestInFlightAndStopsListening) {
    test::ScopedManualClock clock;
    handlers.workspace->delayMs = 1000;
    auto lease = open();
    // Kept aside to try the address after closing, and to check that the lease still reports the
    // same port then.
    const quint16 port = lease->port();
    auto pending = startPost(*lease, command("open_file"));
    ASSERT_TRUE(spinUntil([&] { return handlers.workspace->running == 1; }));
    lease->close();
    EXPECT_TRUE(lease->isClosed());
    const auto dropped = pending->wait();
    EXPECT_TRUE(dropped.out.endsWith("\n000")) << dropped.out.toStdString();  // no reply at all
    // Lets the handler finish after the close, when there is no connection left to answer; it must
    // find its request no longer current.
    clock->advance(1000);
    EXPECT_FALSE(handlers.workspace->calls[0].currentWhenAnswering);

    const auto refused = test::runCurl({QStringLiteral("--data-binary"), QStringLiteral("{}"),
                                        QStringLiteral("http://127.0.0.1:%1/workspace").arg(port)});
    // Exit code 7 is curl's code for a failed connection, unlike an HTTP refusal, which would
    // still give a status.
    EXPECT_EQ(refused.exitCode, 7) << "nothing listens after close";
    EXPECT_EQ(lease->port(), port);
}

TEST_F(WorkspaceHostLeaseTest, BadInputNeverCrashesNorLeaksAConnection) {
    auto lease = open();
    // The list covers bad request lines, an unknown method, a header of 20 * 1024 = 20,480 bytes,
    // a negative length, a bad chunk size and plain noise. The chunk case carries the right token,
    // so that it gets as far as the body reader.
    const QList<QByteArray> inputs = {
        "POST\r\n\r\n",
        "POST /workspace HTTP/1.1 trailing\r\n\r\n",
        "POST /workspace HTTP/9\r\n\r\n",
        "BREW /workspace HTTP/1.1\r\n\r\n",
        "POST /workspace HTTP/1.1\r\nX-Big: " + QByteArray(qsizetype{20} * 1024, 'h') + "\r\n\r\n",
        "POST /workspace HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        // Past the head checks, then a chunk size that is not hexadecimal.
        "POST /workspace HTTP/1.1\r\nAuthorization: Bearer " + lease->token().toLatin1() +
            "\r\nTransfer-Encoding: chunked\r\n\r\nnothex\r\n",
        "\x01\x02\x03\x04\xff\xfe garbage \x00\x00",
    };
    for (const auto& input : inputs) {
        auto client = startRaw(*lease, steps({send(input)}));
        const auto done = doneLine(client->wait());
        EXPECT_EQ(done["status"], 0) << input.left(40).toStdString();
        // No byte may come back for any of these inputs, and the connection must be ended by the
        // lease before the client gives up.
        EXPECT_EQ(done["rawBase64"], "") << input.left(40).toStdString();
        EXPECT_NE(done["closed"], "timeout") << input.left(40).toStdString();
    }
    // Connections must be released as well as closed, and the valid request after this shows that
    // the lease still serves.
    ASSERT_TRUE(spinUntil([&] { return lease->connectionCount() == 0; }));
    const auto reply = post(*lease, command("open_file"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(handlers.workspace->calls.size() == 1);
}

TEST_F(WorkspaceHostLeaseTest, ExpectContinueIsAnsweredOnlyAfterTheChecks) {
    auto lease = open();
    const QByteArray body = command("open_file");
    auto accepted =
        startRaw(*lease, steps({send(head(*lease, body.size(), {"Expect: 100-continue"})), mark("head")}), 500);
    auto done = doneLine(accepted->wait());
    EXPECT_EQ(done["interim"], Json::array({100}));
    // The body never came: the idle time-out (5 s) is not waited for here.
    EXPECT_EQ(done["closed"], "timeout");

    QByteArray wrong = head(*lease, body.size(), {"Expect: 100-continue"});
    // Breaks only the case of the scheme, which the head check refuses. The client must then see
    // the 403 without an interim 100, so it is never invited to send its body.
    wrong.replace("Bearer ", "bearer ");
    auto refused = startRaw(*lease, steps({send(wrong)}));
    done = doneLine(refused->wait());
    EXPECT_EQ(done["interim"], Json::array());
    EXPECT_EQ(done["status"], 403);
}

}  // namespace
}  // namespace kelto
