/*
 * Sends calls between the two sides of a method channel that share one Messenger and checks what
 * the caller gets back. A call is awaited on one side while the handler set on the other side
 * replies, throws a ChannelError or reports the method as unknown. Where no handler is set, the
 * caller gets MethodNotImplemented.
 */
#include <gtest/gtest.h>

#include "engine/method_channel.h"
#include "engine/testing/test_support.h"

using namespace kelto;

TEST(MethodChannel, CallsReachTheOtherSidesHandler) {
    Messenger messenger;
    MethodChannel host("kelto/test", &messenger, ChannelSide::Host);
    MethodChannel ui("kelto/test", &messenger, ChannelSide::Interface);
    // The handler is a coroutine, so what it throws is kept in its task and comes out where the
    // caller awaits the call.
    host.setMethodCallHandler([](const QString& method, const Json& args) -> QCoro::Task<Json> {
        if (method == "echo") co_return Json{{"got", args}};
        if (method == "fail") throw ChannelError("bad_thing", "坏了", Json{{"step", 2}});
        throw MethodNotImplemented("kelto/test", method);
    });
    const Json r = test::await(ui.invokeMethod("echo", Json{{"a", 1}}));
    EXPECT_EQ(dumpJson(r), R"({"got":{"a":1}})");

    try {
        test::await(ui.invokeMethod("fail"));
        FAIL();
    } catch (const ChannelError& e) {
        // Code, message and details arrive as the handler gave them.
        EXPECT_EQ(e.code(), "bad_thing");
        EXPECT_EQ(e.message(), "坏了");
        EXPECT_EQ(e.details()["step"], 2);
        EXPECT_EQ(e.toString(), R"(PlatformException(bad_thing, 坏了, {"step":2}, null))");
    }
    EXPECT_THROW(test::await(ui.invokeMethod("other")), MethodNotImplemented);
    // The interface side has no handler: the host's call is not implemented.
    EXPECT_THROW(test::await(host.invokeMethod("x")), MethodNotImplemented);
    EXPECT_EQ(messenger.channels(ChannelSide::Host), QStringList{"kelto/test"});
}

TEST(MethodChannel, UnknownChannelAndRemovedHandlerAreNotImplemented) {
    // Declared before the channels that hold its address, the messenger is destroyed after them.
    Messenger messenger;
    MethodChannel ui("kelto/none", &messenger, ChannelSide::Interface);
    EXPECT_THROW(test::await(ui.invokeMethod("x")), MethodNotImplemented);
    MethodChannel host("kelto/none", &messenger, ChannelSide::Host);
    host.setMethodCallHandler([](const QString&, const Json&) -> QCoro::Task<Json> { co_return Json(); });
    // A null reply is a valid answer and differs from having no handler, which throws.
    EXPECT_TRUE(test::await(ui.invokeMethod("x")).is_null());
    // The host channel still exists, but without its handler a call fails as it did before the
    // channel was made.
    host.setMethodCallHandler(nullptr);
    EXPECT_THROW(test::await(ui.invokeMethod("x")), MethodNotImplemented);
}
