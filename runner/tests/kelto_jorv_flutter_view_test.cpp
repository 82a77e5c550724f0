/*
 * Tests the view inside the test process by playing both of its neighbours. The test calls it as
 * the host through the bridge, and as the interface through a method channel on the view's
 * messenger. The recording host answers at once, so most outcomes can be read straight after the
 * call. "start" opens the session and "dispose" ends it, and what an interface call gets depends
 * on where it falls between the two.
 */
#include <gtest/gtest.h>

#include "engine/testing/test_support.h"
#include "runner/kelto_jorv_flutter_view.h"

namespace kelto {
namespace {

Json json(std::string_view text) { return parseJson(text); }

// A view on a recording host; the test speaks for the interface on its messenger.
struct NativeFixture {
    std::shared_ptr<JorvKuvBridge> bridge;
    std::vector<std::pair<QString, std::optional<Json>>> hostCalls;
    std::unique_ptr<KeltoJorvFlutterView> view;

    // The bridge's callback keeps `this`, so a fixture must stay where it was built. The view is
    // the last member and is destroyed first, while the list of calls still exists.
    explicit NativeFixture(const Json& arguments) {
        bridge = JorvKuvBridge::create(
            [this](const QString& method, const std::optional<Json>& argument, const JorvKuvReplyCallback& reply) {
                hostCalls.emplace_back(method, argument);
                reply(Json{{"ok", true}});
            });
        view = std::make_unique<KeltoJorvFlutterView>(bridge, arguments);
    }
    // Relies on the view answering before `receive` returns, since the callback writes to a local.
    // No answer looks the same as an empty one. "dispose" clears `receive`, so this cannot be used
    // after it.
    JorvKuvReply host(const QString& method, std::optional<Json> argument = {}) {
        std::optional<JorvKuvReply> answer;
        bridge->receive(method, std::move(argument), [&](JorvKuvReply reply) { answer = std::move(reply); });
        return answer.value_or(JorvKuvReply());
    }
    MethodChannel channel() const {
        return MethodChannel(QString::fromLatin1(KeltoJorvFlutterView::kChannel), view->messenger(),
                             ChannelSide::Interface);
    }
};

// What a call from the interface came to: its value, or its error as {code, message}.
struct Outcome {
    std::optional<Json> value;
    std::optional<Json> error;
    bool done = false;
};

// The parameters are taken by value because the coroutine can outlive its caller while it waits;
// references would then dangle. The shared outcome lets the test look at it later.
QCoro::Task<> callInto(MethodChannel channel, QString method, Json arguments, std::shared_ptr<Outcome> outcome) {
    try {
        auto task = channel.invokeMethod(method, arguments);
        outcome->value = co_await task;
    } catch (const ChannelError& error) {
        outcome->error = Json{{"code", error.code().toStdString()}, {"message", error.message().toStdString()}};
    } catch (const MethodNotImplemented&) {
        outcome->error = "not implemented";
    }
    outcome->done = true;
}

std::shared_ptr<Outcome> call(const NativeFixture& f, const char* method, Json arguments = nullptr) {
    auto outcome = std::make_shared<Outcome>();
    // A QCoro task runs at once up to its first real wait and goes on after the task object is
    // destroyed. The returned outcome may therefore still be open, which `done` tells.
    auto task = callInto(f.channel(), QString::fromLatin1(method), std::move(arguments), outcome);
    return outcome;
}

const Json kArguments = json(R"({"sessionId":"s1","package":{"assets":{}}})");

TEST(KeltoJorvFlutterView, InitializeWaitsForStartAndCallsMustBelongToTheSession) {
    NativeFixture f(kArguments);
    const auto first = call(f, "initialize");
    EXPECT_FALSE(first->done);
    EXPECT_EQ(call(f, "initialize")->error, json(R"({"code":"ALREADY_INITIALIZING","message":""})"));
    // Before "start" nothing belongs to the session.
    EXPECT_EQ(call(f, "ready", json(R"({"sessionId":"s1"})"))->error,
              json(R"({"code":"SESSION_MISMATCH","message":""})"));
    EXPECT_EQ(f.host(QStringLiteral("start")), JorvKuvReply());
    ASSERT_TRUE(first->done);
    EXPECT_EQ(first->value, kArguments);
    EXPECT_EQ(call(f, "initialize")->value, kArguments);
    EXPECT_EQ(f.host(QStringLiteral("start")),
              JorvKuvReply(JorvKuvFailure{QStringLiteral("SESSION_UNAVAILABLE"), QStringLiteral("应用会话不可用")}));

    // Only the first row is accepted. The others have a foreign session, an unknown backend, no
    // session, and a list in place of a map.
    const std::vector<std::pair<Json, bool>> materials = {
        {json(R"({"sessionId":"s1","backend":"briselFlutter"})"), true},
        {json(R"({"sessionId":"s2","backend":"standardMaterial"})"), false},
        {json(R"({"sessionId":"s1","backend":"glass"})"), false},
        {json(R"({"backend":"standardMaterial"})"), false},
        {json("[1]"), false},
    };
    for (const auto& [arguments, accepted] : materials) {
        const auto outcome = call(f, "materialState", arguments);
        EXPECT_EQ(outcome->error.has_value(), !accepted) << dumpJson(arguments);
        // The accepted backend has to survive each refused call unchanged.
        EXPECT_EQ(f.view->materialBackend(), "briselFlutter");
    }
    EXPECT_EQ(call(f, "request", json(R"({"sessionId":"s2","request":{"id":1}})"))->error,
              json(R"({"code":"SESSION_MISMATCH","message":""})"));
    // The refused request and the material reports were all dealt with in the view; the host has
    // heard nothing yet.
    EXPECT_TRUE(f.hostCalls.empty());
    EXPECT_EQ(call(f, "request", json(R"({"sessionId":"s1","request":{"id":1}})"))->value, json(R"({"ok":true})"));
    ASSERT_EQ(f.hostCalls.size(), 1u);
    EXPECT_EQ(f.hostCalls[0].second, json(R"({"sessionId":"s1","request":{"id":1}})"));
    EXPECT_EQ(call(f, "reload")->error, Json("not implemented"));
    EXPECT_EQ(f.host(QStringLiteral("reload")),
              JorvKuvReply(JorvKuvFailure{QStringLiteral("UNSUPPORTED_METHOD"), QStringLiteral("不支持的视图操作")}));
}

TEST(KeltoJorvFlutterView, DisposeEndsAWaitingInitializeAndEveryLaterCall) {
    NativeFixture f(json(R"({"sessionId":"","package":{}})"));
    const auto waiting = call(f, "initialize");
    // An empty session id cannot be started, yet the refusal leaves the waiting "initialize" open.
    // Only "dispose" ends it.
    EXPECT_EQ(f.host(QStringLiteral("start")),
              JorvKuvReply(JorvKuvFailure{QStringLiteral("SESSION_UNAVAILABLE"), QStringLiteral("应用会话不可用")}));
    EXPECT_FALSE(waiting->done);
    // Copied first, because "dispose" clears the bridge's own handler and the late call below
    // needs one.
    const JorvKuvCall receive = f.bridge->receive;
    EXPECT_EQ(f.host(QStringLiteral("dispose")), JorvKuvReply());
    ASSERT_TRUE(waiting->done);
    EXPECT_EQ(waiting->error, json(R"({"code":"SESSION_CLOSED","message":""})"));
    EXPECT_FALSE(f.bridge->receive);
    EXPECT_FALSE(f.view->isActive());
    std::optional<JorvKuvReply> late;
    receive(QStringLiteral("notify"), Json::object(), [&](const JorvKuvReply& reply) { late = reply; });
    EXPECT_EQ(late, JorvKuvReply(JorvKuvFailure{QStringLiteral("SESSION_CLOSED"), QStringLiteral("应用已关闭")}));
    // The handler is gone from the messenger, which itself goes on the next turn.
    EXPECT_EQ(call(f, "initialize")->error, Json("not implemented"));
    // The messenger is released by the event loop and not inside "dispose", so the loop has to run
    // before the check.
    test::spinFor(50);
    EXPECT_EQ(f.view->messenger(), nullptr);
}

}  // namespace
}  // namespace kelto
