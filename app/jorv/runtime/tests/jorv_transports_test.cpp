/*
 * Checks the two transports a runtime channel can run on. The first test plays the host end of an
 * in-memory Messenger and looks at the message shape, the numbering, the failure codes and the
 * events. The second launches a service process, activates the controller with a key handler in
 * place, opens an app session, and runs a whole JorvRuntimeChannel on it, with one lost reply
 * along the way. Time in the second test moves only when the manual clock is advanced.
 */
#include <gtest/gtest.h>

#include "app/jorv/jorv_failure.h"
#include "app/jorv/jorv_service_controller.h"
#include "app/jorv/process_jorv_transport.h"
#include "app/jorv/runtime/jorv_runner_transport.h"
#include "app/jorv/runtime/jorv_runtime_channel.h"
#include "app/jorv/runtime/jorv_session_transport.h"
#include "app/jorv/testing/jorv_testing.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// A task that succeeds gives a text that equals no expected code, so a missing failure shows up in
// the comparison. Exceptions of other types pass through to the test.
QString codeOf(QCoro::Task<Json>&& task) {
    try {
        test::await(std::move(task));
    } catch (const JorvFailure& failure) {
        return failure.toString();
    }
    return QStringLiteral("(no failure)");
}

}  // namespace

TEST(JorvRunnerTransport, RequestsCountUpAndFailuresKeepOnlyTheirCode) {
    Messenger messenger;
    std::vector<Json> seen;
    // The handler reads this by reference, so each assignment below decides the answer to the next
    // request.
    Json reply;
    messenger.setHandler(ChannelSide::Host, QString::fromLatin1(JorvRunnerTransport::kChannel),
                         [&](const QString& method, const Json& args) -> QCoro::Task<Json> {
                             Json call = args;
                             // The added top-level "method" is the channel's own, "request"; the
                             // caller's method, such as "query", sits inside the request object.
                             call["method"] = method.toStdString();
                             seen.push_back(call);
                             co_return reply;
                         });
    JorvRunnerTransport transport(&messenger, QStringLiteral("s1"));
    reply = Json{{"ok", true}, {"value", {{"n", 1}}}};
    EXPECT_EQ(dumpJson(test::await(transport.request(QStringLiteral("query")))), R"({"n":1})");
    reply = Json{{"ok", false}, {"error", {{"code", "DENIED"}, {"message", "不显示"}}}};
    EXPECT_EQ(codeOf(transport.request(QStringLiteral("dispatch"), Json{{"a", 1}})), "DENIED");
    // Only a boolean counts as ok, so the text "yes" is an unusable reply and gets the general
    // code.
    reply = Json{{"ok", "yes"}};
    EXPECT_EQ(codeOf(transport.request(QStringLiteral("x"))), "REQUEST_FAILED");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(dumpJson(seen[0]),
              R"({"sessionId":"s1","request":{"id":1,"method":"query","input":{}},"method":"request"})");
    // The number goes up by one per request, starting from 1.
    EXPECT_EQ(seen[1]["request"]["id"], 2);
    EXPECT_EQ(dumpJson(seen[1]["request"]["input"]), R"({"a":1})");

    std::vector<Json> events;
    QObject::connect(&transport, &JorvRuntimeTransport::event, [&](const Json& e) { events.push_back(e); });
    // Calls the transport from the host side, as the native end would.
    const auto notify = [&](const char* method, Json args) {
        return test::await(messenger.send(ChannelSide::Host, QString::fromLatin1(JorvRunnerTransport::kChannel),
                                          QString::fromLatin1(method), std::move(args)));
    };
    // All three calls are answered with null, but only the notify with an object raises an event.
    // The array and the unknown method are ignored.
    EXPECT_TRUE(notify("notify", Json{{"event", "data.changed"}}).is_null());
    EXPECT_TRUE(notify("notify", Json::array()).is_null());
    EXPECT_TRUE(notify("other", Json{{"event", "x"}}).is_null());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event"], "data.changed");
    // Closing takes the interface end's handler off the channel.
    transport.close();
    EXPECT_FALSE(messenger.hasHandler(ChannelSide::Interface, QString::fromLatin1(JorvRunnerTransport::kChannel)));
}

// The runtime channel on a session of the real stand-in.
TEST(JorvSessionTransport, SavesOnTheStandInAndRetriesADroppedReplyOnce) {
    test::TempHome home;
    test::ScopedManualClock clock;
    test::JorvRuntimeFolder runtime;
    Messenger messenger;
    // The controller gets its key over this channel: 32 bytes in Base64.
    messenger.setHandler(ChannelSide::Host, QStringLiteral("kelto/jorv_keys"),
                         [](const QString&, const Json&) -> QCoro::Task<Json> {
                             co_return Json{{"key", QByteArray(32, 'k').toBase64().toStdString()}, {"deviceId", "d"}};
                         });
    const QString path = runtime.path();
    JorvServiceController controller(&messenger, {[path] { return ProcessJorvTransport::launch(path); }, {}});
    test::await(controller.activate(AccountStorageIdentity("acct-1", "zemtrel", "https://account.zemtrel.com"), 1));
    ASSERT_EQ(controller.status(), "ready");
    // The session id in the reply ties the transport to this opened app.
    const Json opened = test::await(controller.call(QStringLiteral("apps.open"), Json{{"instanceId", "inst-1"}}));
    const QString session = QString::fromStdString(opened["sessionId"].get<std::string>());

    JorvSessionTransport transport(&controller, session);
    const JorvDocument doc(Json{
        {"spec", "jorv.studio/1"},
        {"title", "应用"},
        {"requirement", ""},
        {"layout", "single"},
        {"pages",
         Json::array({Json{
             {"id", "main"},
             {"title", "页"},
             {"nodes",
              Json::array({Json{
                  {"id", "name"}, {"kind", "input"}, {"label", "名称"}, {"action", "none"}, {"target", ""}}})}}})}});
    JorvRuntimeChannel channel(doc, &transport);
    test::await(channel.start());
    EXPECT_EQ(channel.status(), "ready");
    channel.input("name", "第一");
    EXPECT_EQ(channel.message(), "有未保存的修改");
    test::await(channel.save());
    EXPECT_EQ(channel.message(), "已保存");

    // The next dispatch is acted on but its reply never comes.
    runtime.control(Json{{"rules", {{"guest.call:dispatch", {{"mode", "drop"}, {"times", 1}}}}}});
    channel.input("name", "第二");
    auto saving = channel.save();
    // Five calls are the query and subscription of start(), the dispatch and query of the first
    // save, and the dispatch whose reply is dropped. The clock may move only once that last one
    // has arrived, so that the wait has begun and can time out.
    ASSERT_TRUE(test::spinUntil([&] { return runtime.logged("guest.call").size() == 5; }));
    clock->advance(JorvServiceController::kCallTimeoutMs);
    test::await(std::move(saving));
    EXPECT_EQ(channel.message(), "保存结果尚未确认。可重试同一次保存，或检查服务端内容。");
    // The retry repeats the pending dispatch; the rule above applied only once, so this reply
    // arrives.
    test::await(channel.save());
    EXPECT_EQ(channel.message(), "已保存");
    EXPECT_EQ(channel.values()["name"], "第二");

    std::vector<Json> dispatches;
    for (const Json& entry : runtime.logged("guest.call")) {
        if (entry["params"]["request"]["method"] == "dispatch") dispatches.push_back(entry["params"]["request"]);
    }
    // The first save, the dispatch with the lost reply, and its repeat.
    ASSERT_EQ(dispatches.size(), 3u);
    EXPECT_EQ(dumpJson(dispatches[1]["input"]),
              dumpJson(dispatches[2]["input"]));  // key, input, revision, epoch, digest
    // The request number belongs to the transport and is new for each call, while the key inside
    // the input stays the same for the same save.
    EXPECT_NE(dispatches[1]["id"], dispatches[2]["id"]);
    int commits = 0;
    for (const Json& entry : runtime.log()) commits += entry.contains("commit") ? 1 : 0;
    EXPECT_EQ(commits, 2);  // the first save and the retried one, once

    // The service ends the session: the channel retires.
    test::await(controller.call(
        QStringLiteral("standin.emit"),
        Json{{"events", Json::array({Json{{"event", "session.closed"}, {"sessionId", session.toStdString()}}})}}));
    ASSERT_TRUE(test::spinUntil([&] { return channel.retired(); }));
    // Ends the account's service and waits for it while the runtime folder and the clock still
    // exist.
    test::await(controller.activate(std::nullopt, 2));
}
