/*
 * Drives a client over the scripted transport and checks what a call writes, how replies find
 * their call and how calls end. A call writes its line at once and stays pending until a reply
 * with its string id, a time-out, a stream error or a close settles it. Events take a separate
 * path: they are emitted later from the event loop and settle no call. Tests start a call, act on
 * the wire, then await the result.
 */
#include <gtest/gtest.h>

#include "app/jorv/jorv_client.h"
#include "app/jorv/testing/jorv_testing.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

struct ClientFixture : ::testing::Test {
    // Declared before the client, so it is in place when the client starts its first timer and is
    // removed after the client is gone.
    test::ScopedManualClock clock;
    std::shared_ptr<test::FakeJorvWire> wire = std::make_shared<test::FakeJorvWire>();
    JorvClient client{std::make_unique<test::FakeJorvTransport>(wire)};
    std::vector<Json> events;

    ClientFixture() {
        QObject::connect(&client, &JorvClient::event, [this](const Json& e) { events.push_back(e); });
    }
};

// The failure a call ends with, as "code|message".
QString failureOf(QCoro::Task<Json>&& task) {
    try {
        test::await(std::move(task));
    } catch (const JorvFailure& failure) {
        return failure.code() + QLatin1Char('|') + failure.message();
    }
    return QStringLiteral("(no failure)");
}

}  // namespace

TEST_F(ClientFixture, RequestLinesCountIdsAndRepliesCarryTheValue) {
    // A QCoro task runs at once up to its first suspension, so two request lines are on the wire
    // before anything is awaited.
    auto first = client.call(QStringLiteral("apps.list"), Json{{"includeArchived", true}});
    auto second = client.call(QStringLiteral("apps.open"));
    ASSERT_EQ(wire->sent.size(), 2u);
    EXPECT_EQ(dumpJson(wire->sent[0]), R"({"id":"1","method":"apps.list","params":{"includeArchived":true}})");
    EXPECT_EQ(dumpJson(wire->sent[1]), R"({"id":"2","method":"apps.open","params":{}})");
    wire->push(Json{{"id", "2"}, {"ok", true}});  // replies in any order; no value is null
    wire->push(Json{{"id", "1"}, {"ok", true}, {"value", Json::array({1, 2})}});
    EXPECT_EQ(dumpJson(test::await(std::move(first))), "[1,2]");
    EXPECT_TRUE(test::await(std::move(second)).is_null());
    EXPECT_EQ(client.pendingCount(), 0);
}

TEST_F(ClientFixture, FailedRepliesBecomeJorvFailures) {
    struct Case {
        Json reply;
        QString expected;
    };
    // An error that is missing or not an object gives SERVICE_ERROR with no message, and a numeric
    // code such as 7 becomes the text "7".
    const std::vector<Case> cases = {
        {Json{{"ok", false}}, "SERVICE_ERROR|"},
        {Json{{"ok", 1}, {"value", 2}}, "SERVICE_ERROR|"},  // "ok" must be exactly true
        {Json{{"ok", false}, {"error", "boom"}}, "SERVICE_ERROR|"},
        {Json{{"ok", false}, {"error", {{"message", "坏了"}}}}, "SERVICE_ERROR|坏了"},
        {Json{{"ok", false}, {"error", {{"code", "STUDIO_CONFLICT"}, {"message", "冲突"}}}}, "STUDIO_CONFLICT|冲突"},
        {Json{{"ok", false}, {"error", {{"code", 7}}}}, "7|"},
    };
    for (const auto& c : cases) {
        auto call = client.call(QStringLiteral("x"));
        Json reply = c.reply;
        // Ids go up with each call, so the reply takes its id from the line just sent.
        reply["id"] = wire->sent.back()["id"];
        wire->push(reply);
        EXPECT_EQ(failureOf(std::move(call)), c.expected) << dumpJson(c.reply);
    }
    EXPECT_EQ(JorvFailure("A").toString(), "A");
    EXPECT_EQ(JorvFailure::notBundled().toString(), "JORV_NOT_BUNDLED: 当前应用包未包含 JORV 运行服务。");
}

TEST_F(ClientFixture, EventsComeLaterInOrderAndCompleteNothing) {
    auto call = client.call(QStringLiteral("x"));
    // Looks like a good reply to call "1" on purpose: the "event" member must win over "id" and
    // "ok".
    wire->push(Json{{"event", "changed"}, {"id", "1"}, {"ok", true}});
    wire->push(Json{{"event", "session.closed"}, {"sessionId", "s"}});
    EXPECT_TRUE(events.empty());  // not inside the read
    ASSERT_TRUE(test::spinUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0]["event"], "changed");
    EXPECT_EQ(events[1]["event"], "session.closed");
    EXPECT_EQ(client.pendingCount(), 1);
    // A numeric id matches nothing; the call ends with the time-out.
    wire->push(Json{{"id", 1}, {"ok", true}, {"value", 5}});
    // Stops one millisecond short of the limit, so the next step pins the exact moment of the
    // time-out.
    clock->advance(JorvClient::kDefaultTimeoutMs - 1);
    EXPECT_EQ(client.pendingCount(), 1);
    clock->advance(1);
    EXPECT_EQ(failureOf(std::move(call)), "RESULT_UNKNOWN|请求结果尚未确认，请重新查询。");
    EXPECT_EQ(client.pendingCount(), 0);
    wire->push(Json{{"id", "1"}, {"ok", true}});  // late: ignored
}

TEST_F(ClientFixture, AtMost128CallsArePending) {
    std::vector<QCoro::Task<Json>> calls;
    calls.reserve(JorvClient::kMaxPending);
    for (int i = 0; i < JorvClient::kMaxPending; ++i) calls.push_back(client.call(QStringLiteral("x")));
    // The refused call sends no line and uses up no id: 128 lines are on the wire, and the next
    // accepted call gets "129".
    EXPECT_EQ(failureOf(client.call(QStringLiteral("x"))), "REQUEST_LIMIT|");
    EXPECT_EQ(wire->sent.size(), 128u);
    // Ids start at 1, so "128" belongs to the last call in the list, and its reply frees one
    // place.
    wire->push(Json{{"id", "128"}, {"ok", true}});
    test::await(std::move(calls.back()));
    calls.pop_back();
    auto more = client.call(QStringLiteral("x"));
    EXPECT_EQ(wire->sent.back()["id"], "129");
    test::await(client.close());
    for (auto& call : calls) EXPECT_EQ(failureOf(std::move(call)), "SERVICE_CLOSED|");
    EXPECT_EQ(failureOf(std::move(more)), "SERVICE_CLOSED|");
}

TEST_F(ClientFixture, AStreamErrorFailsEveryCallAndTheClient) {
    auto call = client.call(QStringLiteral("x"));
    wire->error();
    EXPECT_EQ(failureOf(std::move(call)), "SERVICE_FAILED|");
    // The call that was pending learns of the failure itself; a later one just finds the client
    // closed.
    EXPECT_EQ(failureOf(client.call(QStringLiteral("y"))), "SERVICE_CLOSED|");
    ASSERT_TRUE(test::spinUntil([&] { return wire->closed; }));
    ASSERT_TRUE(test::spinUntil([&] { return !events.empty(); }));
    EXPECT_EQ(dumpJson(events[0]), R"({"event":"service.failed","code":"SERVICE_FAILED"})");
}

TEST_F(ClientFixture, TheEndOfOutputClosesAndCloseAsksForShutdownOnce) {
    auto call = client.call(QStringLiteral("x"));
    wire->end();
    EXPECT_EQ(failureOf(std::move(call)), "SERVICE_CLOSED|");
    // The end of output has already begun the close, so these two calls must add neither a second
    // shutdown line nor a second transport close.
    test::await(client.close());
    test::await(client.close());
    EXPECT_EQ(wire->closeCalls, 1);
    const auto shutdown = wire->requests(QStringLiteral("service.shutdown"));
    ASSERT_EQ(shutdown.size(), 1u);
    // The shutdown line has a fixed id and takes no number from the count.
    EXPECT_EQ(dumpJson(shutdown[0]), R"({"id":"shutdown","method":"service.shutdown","params":{}})");
    ASSERT_TRUE(test::spinUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0]["code"], "SERVICE_CLOSED");
}

TEST_F(ClientFixture, AShutdownWriteThatHangsIsGivenOneSecond) {
    // Set before the close, so the shutdown line is recorded and its write then hangs.
    wire->holdSends.emplace();
    auto closing = client.close();
    ASSERT_EQ(wire->requests(QStringLiteral("service.shutdown")).size(), 1u);
    // Real time passes here but the manual clock stands still, so the transport must stay open.
    test::spinFor(20);
    EXPECT_FALSE(wire->closed);
    clock->advance(JorvClient::kShutdownReplyMs);
    test::await(std::move(closing));
    EXPECT_TRUE(wire->closed);
    wire->holdSends->complete(true);  // the hung write ends with the test
}
