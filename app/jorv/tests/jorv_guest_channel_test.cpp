/*
 * Checks the channel between a guest interface and its service session. Requests from the guest
 * become "guest.call" lines, and their outcome returns in an envelope with "ok" and a value or an
 * error; service events travel the other way as "notify" calls. Nothing flows before the guest is
 * attached, and a failed guest or a failed start stops the channel and closes the session. The
 * fixture plays the guest's native end on the messenger and the service on the wire.
 */
#include <gtest/gtest.h>

#include "app/jorv/jorv_guest_channel.h"
#include "app/jorv/testing/jorv_testing.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// A ready controller on the fake service and a guest's native end on
// "kelto/kuv/7" that records what the interface invokes.
struct GuestFixture : ::testing::Test {
    // Built first, so the vault that activation creates lands in a temporary home.
    test::TempHome home;
    Messenger messenger;
    test::FakeJorvService service;
    std::unique_ptr<JorvServiceController> controller;
    std::vector<Json> guestCalls;
    bool startFails = false;

    GuestFixture() {
        messenger.setHandler(
            ChannelSide::Host, "kelto/jorv_keys", [](const QString&, const Json&) -> QCoro::Task<Json> {
                // Activation needs a key of 32 bytes and a device id that is not empty.
                co_return Json{{"key", QByteArray(32, 'k').toBase64().toStdString()}, {"deviceId", "d"}};
            });
        messenger.setHandler(ChannelSide::Host, "kelto/kuv/7",
                             [this](const QString& method, const Json& args) -> QCoro::Task<Json> {
                                 // Recorded before the throw, so a start that fails still shows up
                                 // among the calls.
                                 guestCalls.push_back(Json{{"method", method.toStdString()}, {"args", args}});
                                 if (method == QLatin1String("start") && startFails)
                                     throw ChannelError("load_failed", {});
                                 co_return Json();
                             });
        controller =
            std::make_unique<JorvServiceController>(&messenger, JorvServiceController::Options{service.launcher(), {}});
        // Finished before the test body begins, because a controller that is not ready refuses
        // calls.
        test::await(controller->activate(AccountStorageIdentity("a", "zemtrel", "https://account.zemtrel.com"), 1));
    }
    // Sending from the host side reaches the handler the channel registered on the interface side.
    // The host handler above serves the opposite direction.
    Json fromGuest(const char* method, Json args) {
        return test::await(
            messenger.send(ChannelSide::Host, "kelto/kuv/7", QString::fromLatin1(method), std::move(args)));
    }
    // Tells three outcomes apart: a channel error gives its code, an unknown method gives "not
    // implemented", and a normal answer gives "(no failure)".
    QString failureOf(const char* method, Json args) {
        try {
            fromGuest(method, std::move(args));
        } catch (const ChannelError& error) {
            return error.code();
        } catch (const MethodNotImplemented&) {
            return QStringLiteral("not implemented");
        }
        return QStringLiteral("(no failure)");
    }
    QStringList guestMethods() const {
        QStringList names;
        for (const Json& call : guestCalls) names << QString::fromStdString(call["method"].get<std::string>());
        return names;
    }
};

}  // namespace

TEST_F(GuestFixture, RequestsGoToTheServiceInTheirEnvelope) {
    JorvGuestChannel guest("inst", controller.get(), "s1", &messenger);
    guest.attach("7");
    guest.attach("8");  // ignored
    // The start call goes out from the event loop, so it has to be waited for.
    ASSERT_TRUE(test::spinUntil([&] { return !guestCalls.empty(); }));
    EXPECT_EQ(guestMethods(), QStringList{"start"});
    EXPECT_FALSE(messenger.hasHandler(ChannelSide::Interface, "kelto/kuv/8"));

    fromGuest("ready", Json{{"sessionId", "s1"}});
    EXPECT_TRUE(guest.ready());

    // Replaces the fake's own answers, which is fine by now: "initialize" and "apps.list" were
    // answered during activation.
    service.wire->onSend = [&](const Json& line) {
        if (line["method"] == "guest.call") service.reply(line, Json{{"echo", line["params"]}});
    };
    const Json request = Json{{"id", 1}, {"method", "query"}, {"input", Json::object()}};
    EXPECT_EQ(dumpJson(fromGuest("request", Json{{"sessionId", "s1"}, {"request", request}})),
              R"({"ok":true,"value":{"echo":{"sessionId":"s1","request":{"id":1,"method":"query","input":{}}}}})");

    service.wire->onSend = [&](const Json& line) {
        if (line["method"] == "guest.call")
            service.wire->push(Json{{"id", line["id"]}, {"ok", false}, {"error", {{"code", "DENIED"}}}});
    };
    // A refusal by the service is still a normal answer on the channel, with "ok" false and a
    // missing message filled in as an empty string.
    EXPECT_EQ(dumpJson(fromGuest("request", Json{{"sessionId", "s1"}, {"request", request}})),
              R"({"ok":false,"error":{"code":"DENIED","message":""}})");

    // Taken before the refused requests, to show that none of them reaches the service.
    const size_t calls = service.wire->requests("guest.call").size();
    EXPECT_EQ(failureOf("request", Json{{"sessionId", "other"}, {"request", request}}), "session_mismatch");
    // Null arguments carry no session id and count as a mismatch.
    EXPECT_EQ(failureOf("request", nullptr), "session_mismatch");
    EXPECT_EQ(failureOf("resize", Json{{"sessionId", "s1"}}), "not implemented");
    EXPECT_EQ(service.wire->requests("guest.call").size(), calls);
}

TEST_F(GuestFixture, AFailedGuestStopsClosesItsSessionOnceAndRefusesMore) {
    JorvGuestChannel guest("inst", controller.get(), "s1", &messenger);
    int changes = 0;
    QObject::connect(&guest, &JorvGuestChannel::changed, [&] { ++changes; });
    guest.attach("7");
    fromGuest("failed", Json{{"sessionId", "s1"}, {"code", "crash"}});
    EXPECT_TRUE(guest.stopped());
    EXPECT_EQ(guest.failure(), "应用界面已停止。关闭后可重新打开，已提交的数据仍保留。");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(failureOf("request", Json{{"sessionId", "s1"}, {"request", Json::object()}}), "session_closed");
    // The second report is refused like the request before it, so the session is closed just once.
    EXPECT_EQ(failureOf("failed", Json{{"sessionId", "s1"}}), "session_closed");
    const auto closes = service.wire->requests("session.close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(dumpJson(closes[0]["params"]), R"({"sessionId":"s1"})");
}

TEST_F(GuestFixture, AStartThatFailsStopsTheGuest) {
    // Must be set before attach, which is what triggers the start call.
    startFails = true;
    JorvGuestChannel guest("inst", controller.get(), "s1", &messenger);
    guest.attach("7");
    ASSERT_TRUE(test::spinUntil([&] { return guest.stopped(); }));
    EXPECT_EQ(guest.failure(), "无法打开应用容器。");
    EXPECT_EQ(service.wire->requests("session.close").size(), 1u);
}

TEST_F(GuestFixture, OnlyTheSessionsEventsReachTheGuest) {
    JorvGuestChannel guest("inst", controller.get(), "s1", &messenger);
    service.wire->push(Json{{"event", "early"}});  // before attach: not forwarded
    // Events are handed over later, so without this pause the early one could arrive after the
    // attach and be forwarded.
    test::spinFor(20);
    guest.attach("7");
    for (const Json& event :
         {Json{{"event", "data.changed"}, {"sessionId", "s1"}}, Json{{"event", "data.changed"}, {"sessionId", "s2"}},
          Json{{"event", "changed"}, {"instanceId", "other"}},
          Json{{"event", "changed"}, {"instanceId", "inst"}, {"sessionId", "s1"}}, Json{{"event", "last"}}})
        service.wire->push(event);
    // One start and three notifications. Of the five events, the one for session "s2" and the one
    // for instance "other" are dropped; "last" names neither and passes.
    ASSERT_TRUE(test::spinUntil([&] { return guestMethods().size() == 4; }));
    EXPECT_EQ(guestMethods(), (QStringList{"start", "notify", "notify", "notify"}));
    EXPECT_EQ(guestCalls[1]["args"]["sessionId"], "s1");
    EXPECT_EQ(guestCalls[2]["args"]["instanceId"], "inst");
    EXPECT_EQ(guestCalls[3]["args"]["event"], "last");
    guest.dispose();
    // Read without spinning: the dispose call is made before dispose returns.
    EXPECT_EQ(guestMethods().back(), "dispose");
    EXPECT_FALSE(messenger.hasHandler(ChannelSide::Interface, "kelto/kuv/7"));
}
