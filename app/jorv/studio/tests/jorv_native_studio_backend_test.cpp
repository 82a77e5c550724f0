/*
 * Tests the native studio backend against a messenger whose native end is a lambda in the fixture.
 * A call goes out as a "request" message, the fixture records it, and what `reply` returns or
 * throws comes back as a value or a JorvFailure. In the other direction fromNative() sends
 * "notify" and "canClose", which are answered once install() has run; events are delivered later
 * from the event loop, hence spinEvents(). The last test puts a StudioChannel on top, with `reply`
 * relaying to a FakeStudioStore.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <string>
#include <vector>

#include "app/jorv/jorv_failure.h"
#include "app/jorv/studio/jorv_native_studio_backend.h"
#include "app/jorv/studio/studio_channel.h"
#include "app/jorv/studio/testing/studio_testing.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

const QString kChannel = QString::fromLatin1(JorvNativeStudioBackend::kChannel);

// The studio window's messenger with a native end the test scripts.
struct NativeFixture : ::testing::Test {
    Messenger messenger;
    // Declared after the messenger it points to, so that it is destroyed first.
    JorvNativeStudioBackend backend{&messenger};
    std::vector<Json> requests;
    // The native end's answer to "request"; throw for a channel error.
    std::function<Json(const Json& arguments)> reply = [](const Json&) { return Json{{"ok", true}}; };

    NativeFixture() { installHost(); }

    // Separate from the constructor so that a test can take the native end away and bring it back.
    void installHost() {
        messenger.setHandler(ChannelSide::Host, kChannel,
                             [this](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
                                 Json request = arguments;
                                 // The message name goes under "name", because the arguments have
                                 // a "method" key of their own, the studio method.
                                 request["name"] = method.toStdString();
                                 requests.push_back(request);
                                 // `reply` is looked up for each request, so a test can assign a
                                 // new one without installing the handler again.
                                 co_return reply(arguments);
                             });
    }
    // What the native end gets back from the interface.
    Json fromNative(const char* method, const Json& arguments = nullptr) {
        return test::await(messenger.send(ChannelSide::Host, kChannel, QString::fromLatin1(method), arguments));
    }
};

// Turns a value into its JSON text and a JorvFailure into "CODE: message", so one table column can
// hold either. Other exceptions pass through and fail the test.
QString outcomeOf(QCoro::Task<Json>&& task) {
    try {
        return QString::fromStdString(dumpJson(test::await(std::move(task))));
    } catch (const JorvFailure& failure) {
        return failure.toString();
    }
}

// Runs the event loop by hand so that delivery the backend has put off happens here. Several
// rounds give work queued by earlier work its turn.
void spinEvents() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace

// Success takes a boolean true in "ok"; the text "true" and the number 1 count as failures. Code
// and message fall back separately when missing, empty or not texts: a channel error with just a
// code gives "NATIVE_BUSY: 操作未完成", one with just a message gives "REQUEST_FAILED: 坏了".
TEST_F(NativeFixture, RepliesBecomeValuesOrFailuresWithTheirCodes) {
    struct Case {
        const char* name;
        std::function<Json(const Json&)> reply;
        const char* outcome;
    };
    // The lambda holds its own copy of the value, since the Json passed in is a temporary that is
    // gone when the reply is asked for.
    const auto answer = [](const Json& value) { return [value](const Json&) { return value; }; };
    const std::vector<Case> cases = {
        {"success", answer(Json{{"ok", true}, {"value", Json{{"a", 1}}}}), R"({"a":1})"},
        {"success without a value", answer(Json{{"ok", true}}), "null"},
        {"no ok", answer(Json{{"value", 1}}), "REQUEST_FAILED: 操作未完成"},
        {"ok as a text", answer(Json{{"ok", "true"}, {"value", 1}}), "REQUEST_FAILED: 操作未完成"},
        {"ok as a number", answer(Json{{"ok", 1}, {"value", 1}}), "REQUEST_FAILED: 操作未完成"},
        {"denied", answer(Json{{"ok", false}, {"error", Json{{"code", "METHOD_DENIED"}, {"message", "不允许"}}}}),
         "METHOD_DENIED: 不允许"},
        {"empty code and message", answer(Json{{"ok", false}, {"error", Json{{"code", ""}, {"message", ""}}}}),
         "REQUEST_FAILED: 操作未完成"},
        {"code and message not texts",
         answer(Json{{"ok", false}, {"error", Json{{"code", 7}, {"message", Json::array({"x"})}}}}),
         "REQUEST_FAILED: 操作未完成"},
        {"error not a map", answer(Json{{"ok", false}, {"error", "boom"}}), "REQUEST_FAILED: 操作未完成"},
        {"a reply that is not a map", answer(Json("ok")), "REQUEST_FAILED: 操作未完成"},
        {"no reply", answer(Json()), "REQUEST_FAILED: 操作未完成"},
        {"a channel error",
         [](const Json&) -> Json { throw ChannelError(QStringLiteral("STUDIO_CONFLICT"), QStringLiteral("冲突")); },
         "STUDIO_CONFLICT: 冲突"},
        {"a channel error without message",
         [](const Json&) -> Json { throw ChannelError(QStringLiteral("NATIVE_BUSY"), {}); }, "NATIVE_BUSY: 操作未完成"},
        {"a channel error without code", [](const Json&) -> Json { throw ChannelError({}, QStringLiteral("坏了")); },
         "REQUEST_FAILED: 坏了"},
    };
    for (const Case& c : cases) {
        reply = c.reply;
        EXPECT_EQ(outcomeOf(backend.call(QStringLiteral("studio.get"), Json{{"id", "d"}})), c.outcome) << c.name;
    }
    // One request for each case: a refused or malformed reply is not tried again.
    ASSERT_EQ(requests.size(), cases.size());
    EXPECT_EQ(dumpJson(requests[0]), R"({"method":"studio.get","params":{"id":"d"},"name":"request"})");

    // No native end at all.
    messenger.setHandler(ChannelSide::Host, kChannel, {});
    // With nobody to answer, the caller sees the same failure as for a malformed reply, not the
    // messenger's own exception.
    EXPECT_EQ(outcomeOf(backend.call(QStringLiteral("studio.list"))), "REQUEST_FAILED: 操作未完成");
    installHost();

    reply = answer(Json{{"ok", true}, {"value", Json{{"apps", Json::array()}}}});
    // The backend refreshes by asking the native end for a home snapshot; the value that comes
    // back has no way to the caller, as refresh() returns none.
    test::await(backend.refresh());
    EXPECT_EQ(dumpJson(requests.back()),
              R"({"method":"home.snapshot","params":{"renderer":"flutter"},"name":"request"})");
}

TEST_F(NativeFixture, NotifyAndCanCloseReachTheInstalledHandlers) {
    // Until the home installs its handler the interface answers nothing.
    EXPECT_THROW(fromNative("canClose"), MethodNotImplemented);

    std::vector<Json> events;
    std::vector<Json> notified;
    bool closable = false;
    QObject::connect(&backend, &StudioBackend::events, [&](const Json& e) { events.push_back(e); });
    // `closable` is captured by reference, so the change further down shows whether "canClose"
    // asks the handler afresh.
    backend.install([&](const Json& e) { notified.push_back(e); }, [&]() -> QCoro::Task<bool> { co_return closable; });

    const Json event{{"event", "workspace"}, {"projectId", "kuv-1"}, {"workspace", Json{{"running", true}}}};
    EXPECT_EQ(fromNative("notify", event), Json());
    EXPECT_TRUE(events.empty());  // not before the native end has its answer
    EXPECT_TRUE(notified.empty());
    // Now the one event arrives twice over: through the signal and through the installed handler.
    spinEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], event);
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0], event);

    // Anything but a map is answered and dropped.
    for (const Json& bad : {Json::array({event}), Json("account.changed"), Json()}) {
        EXPECT_EQ(fromNative("notify", bad), Json());
    }
    spinEvents();
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(notified.size(), 1u);

    EXPECT_EQ(fromNative("canClose"), Json(false));
    closable = true;
    EXPECT_EQ(fromNative("canClose"), Json(true));
    // Once handlers are installed, an unknown method gets a null answer instead of
    // MethodNotImplemented.
    EXPECT_EQ(fromNative("somethingElse", Json{{"x", 1}}), Json());

    // A notification already on its way when the backend goes is dropped too.
    EXPECT_EQ(fromNative("notify", event), Json());
    backend.dispose();
    spinEvents();
    EXPECT_EQ(events.size(), 1u);
    // dispose() takes the interface end off the messenger, so "canClose" fails as it did before
    // install().
    EXPECT_FALSE(messenger.hasHandler(ChannelSide::Interface, kChannel));
    EXPECT_THROW(fromNative("canClose"), MethodNotImplemented);
}

// The channel over the native backend, on a native end that relays to a
// design store as the main window's Jorv host would.
TEST_F(NativeFixture, TheChannelWorksOverTheNativeChannel) {
    test::FakeStudioStore store;
    bool snapshotFails = true;
    reply = [&](const Json& arguments) -> Json {
        const QString method = QString::fromStdString(arguments.value("method", ""));
        if (method == QLatin1String("home.snapshot")) {
            if (snapshotFails) return Json{{"ok", false}, {"error", Json{{"code", "SERVICE_CLOSED"}}}};
            return Json{{"ok", true}, {"value", Json::object()}};
        }
        // A JorvFailure cannot cross the channel as an exception of that type, so its code and
        // message travel in the "error" map and the backend makes a failure of them again.
        try {
            return Json{{"ok", true}, {"value", store.answer(method, arguments["params"])}};
        } catch (const JorvFailure& failure) {
            return Json{
                {"ok", false},
                {"error", Json{{"code", failure.code().toStdString()}, {"message", failure.message().toStdString()}}}};
        }
    };
    // Installed even with empty handlers, so that the "notify" at the end of this test is answered
    // and reaches the channel's signal.
    backend.install({}, {});
    StudioChannel channel(&backend);
    channel.edit(StudioDocument::blank().insert("main", "button", "b1"));

    // The preview has started although the home snapshot that follows fails.
    const auto preview = test::await(channel.preview());
    ASSERT_TRUE(preview.has_value());
    // The design was dirty, so the preview saved it first: new id "draft-1", revision 1, hence the
    // two parts of the instance id.
    EXPECT_EQ((*preview)["instanceId"], "preview-draft-1-1");
    EXPECT_EQ(channel.error(), std::nullopt);
    EXPECT_EQ(requests.back()["method"], "home.snapshot");

    // A stale save fails with the store's code.
    channel.edit(channel.document().insert("main", "text", "t1"));
    // The channel still expects revision 1, so the store answers its next save with
    // "STUDIO_CONFLICT".
    store.drafts[0]["revision"] = 5;
    EXPECT_FALSE(test::await(channel.save()));
    EXPECT_EQ(channel.error(), StudioChannel::conflictText());

    test::await(channel.load(QStringLiteral("draft-1")));
    EXPECT_EQ(channel.revision(), 5);
    // Loading replaces the local design. The store's document dates from the preview's save and
    // holds "b1" alone, so the unsaved "t1" is gone.
    EXPECT_EQ(channel.document().nodes().size(), 1u);

    EXPECT_EQ(fromNative("notify", Json{{"event", "account.changed"}}), Json());
    // The event has been answered but not yet delivered, so the session ends only when the event
    // loop runs.
    EXPECT_TRUE(channel.available());
    spinEvents();
    EXPECT_FALSE(channel.available());
    EXPECT_EQ(channel.error(), StudioChannel::unavailableText());
}
