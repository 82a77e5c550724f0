/*
 * Pins down how the bridge passes calls to its send function and how replies are told apart. An
 * outgoing call reaches send with a method name, an optional argument and a reply callback, and a
 * reply is either absent, a value or a failure.
 */
#include <gtest/gtest.h>

#include "runner/jorv_kuv_bridge.h"

namespace kelto {
namespace {

TEST(JorvKuvBridge, StartsWithoutReceiveAndAHarmlessDetach) {
    auto bridge = JorvKuvBridge::create([](const QString&, const std::optional<Json>&, const JorvKuvReplyCallback&) {});
    EXPECT_FALSE(bridge->receive);
    bridge->detach();
}

TEST(JorvKuvBridge, InvokeMethodWithoutResultStillHandsSendACallback) {
    QString method;
    // Starts with a value, so the later check proves that send received an empty argument and not
    // that it was left untouched.
    std::optional<Json> argument = Json(1);
    bool replied = false;
    auto bridge =
        JorvKuvBridge::create([&](const QString& m, std::optional<Json> a, const JorvKuvReplyCallback& reply) {
            method = m;
            argument = std::move(a);
            ASSERT_TRUE(reply);
            reply(JorvKuvFailure{QStringLiteral("x"), QStringLiteral("y")});
            replied = true;
        });
    bridge->invokeMethod(QStringLiteral("ready"));
    EXPECT_EQ(method, QStringLiteral("ready"));
    EXPECT_FALSE(argument.has_value());
    EXPECT_TRUE(replied);
}

TEST(JorvKuvReply, KeepsAFailureApartFromAnObjectShapedLikeOne) {
    const JorvKuvReply failure(JorvKuvFailure{QStringLiteral("busy"), QStringLiteral("请求过多")});
    const JorvKuvReply object(parseJson(std::string_view(R"({"code":"busy","message":"请求过多"})")));
    EXPECT_TRUE(failure.isFailure());
    EXPECT_TRUE(object.isValue());
    EXPECT_NE(failure, object);
    EXPECT_TRUE(JorvKuvReply().isAbsent());
    // A JSON null is still a value, distinct from no reply.
    EXPECT_TRUE(JorvKuvReply(Json(nullptr)).isValue());
}

}  // namespace
}  // namespace kelto
