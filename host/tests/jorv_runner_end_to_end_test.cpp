// The window host with real runners on an X server of the test's own: the
// scripted runner for the relay in both directions, the web runner for its
// window.

#include <gtest/gtest.h>

#include "engine/testing/test_support.h"
#include "host/kelto_jorv_runner_process.h"
#include "host/kelto_jorv_window_host.h"
#include "host/tests/channel_test_support.h"
#include "host/tests/jorv_host_fixture.h"
#include "runner/testing/jorv_runner_driver.h"

namespace kelto {
namespace {

// The host's own channel. The test calls it as the interface, and the host reports back on it with
// events such as "app.closed".
const QString kWindows = QStringLiteral("kelto/jorv_windows");
// The number at the end is the window id, so it has to match the one in openArguments; a call to
// another id would not reach this app.
const QString kGuest = QStringLiteral("kelto/kuv/1000000");

Json openArguments(const Json& package) {
    Json arguments = Json::object();
    arguments["windowId"] = 1000000;
    arguments["sessionId"] = "s";
    arguments["instanceId"] = "demo";
    arguments["title"] = "日历";
    arguments["package"] = package;
    return arguments;
}

// Runs the host against real runner programs. SetUp points the environment at the test's display
// before start() creates the host, because a runner connects to whatever display it is given at
// launch. The host is the last member, so the messenger it points to outlives it.
class JorvRunnerEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here makes gtest skip the test body but still run TearDown, where resetting
        // the empty host does nothing.
        ASSERT_TRUE(display.started());
        env.set("DISPLAY", display.name().toUtf8()).set("QT_QPA_PLATFORM", "xcb");
    }
    // The host has to go first, as its end is what makes its runners quit. The wait then keeps the
    // display and the temporary folders alive until the last runner has been reaped.
    void TearDown() override {
        host.reset();
        test::spinUntil([] { return KeltoJorvRunnerProcess::unreaped() == 0; }, 15000);
    }
    // Registers the given runner under the name "kelto-jorv-app", so a test picks the program
    // while the host's side stays the same. The runner has to be added before folders() is read
    // into the options.
    void start(const QString& runner) {
        folders.addRunner(QStringLiteral("kelto-jorv-app"), runner);
        KeltoJorvWindowHost::Options options;
        options.folders = folders.folders();
        host = std::make_unique<KeltoJorvWindowHost>(&messenger, options);
    }
    // Asks the X server itself instead of the host, so a hit means that a window really exists. A
    // search without a match prints nothing, so blank output counts as "not yet" and the search is
    // repeated for up to 15 seconds.
    bool windowTitled(const QString& title) {
        return test::spinUntil(
            [&] {
                const auto found = display.xdotool({QStringLiteral("search"), QStringLiteral("--name"), title});
                return found && !found->trimmed().isEmpty();
            },
            15000);
    }

    test::JorvTestDisplay display;
    test::TempHome home;
    test::ScopedEnv env;
    Messenger messenger;
    test::InterfaceRecorder events{messenger, kWindows};
    test::InterfaceRecorder guest{messenger, kGuest};
    test::JorvFolders folders;
    std::unique_ptr<KeltoJorvWindowHost> host;
};

TEST_F(JorvRunnerEndToEndTest, TheScriptedRunnerRelaysBothWays) {
    start(QStringLiteral("kelto-jorv-scripted-app"));
    // The interface's answer to each guest call, {"a":2}, which should turn up again in the
    // runner's record below.
    guest.answer = [](const QString&, const Json&) -> QCoro::Task<Json> {
        Json value = Json::object();
        value["a"] = 2;
        co_return value;
    };
    Json call = Json::object();
    call["method"] = "request";
    call["arguments"] = Json::object();
    call["arguments"]["sessionId"] = "s";
    call["arguments"]["request"] = Json::object();
    Json package = Json::object();
    package["script"] = Json::object();
    package["script"]["calls"] = Json::array({call});

    const auto opened = test::callChannel(messenger, kWindows, QStringLiteral("app.open"), openArguments(package));
    ASSERT_FALSE(opened.failed()) << test::describe(opened);
    EXPECT_TRUE(windowTitled(QStringLiteral("日历")));

    // The interface's "start" reaches the guest view as a control request.
    EXPECT_EQ(test::callChannel(messenger, kGuest, QStringLiteral("start")).value, Json(nullptr));
    // Its guest request reaches the interface, and the answer goes back.
    ASSERT_TRUE(test::spinUntil([&] { return !guest.of(QStringLiteral("request")).empty(); }, 15000));
    // The relay passes the arguments on unchanged, with the nested empty "request" object still in
    // place.
    EXPECT_EQ(guest.of(QStringLiteral("request"))[0].arguments, call["arguments"]);
    Json record;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            // Asks the runner for its record again on each round, since the reply to its guest
            // call may still be on the way. An answer without a value keeps the former record, and
            // is_object() comes first because a text key can't be looked up in other kinds of
            // JSON, such as an array.
            const auto answer = test::callChannel(messenger, kGuest, QStringLiteral("notify"), Json::object());
            if (answer.value) record = *answer.value;
            return record.is_object() && record["replies"].size() == 1 && record["replies"][0].is_object();
        },
        15000));
    // A successful answer is wrapped with its kind, so {"a":2} is recorded as
    // {"kind":"value","value":{"a":2}}.
    Json expected = Json::object();
    expected["kind"] = "value";
    expected["value"] = Json::object();
    expected["value"]["a"] = 2;
    EXPECT_EQ(record["replies"][0], expected);

    EXPECT_EQ(test::callChannel(messenger, kWindows, QStringLiteral("app.close"),
                                [] {
                                    Json a = Json::object();
                                    a["windowId"] = 1000000;
                                    return a;
                                }())
                  .value,
              Json(nullptr));
    // The clock is real here, so the runner has to end within the 15 seconds without help from the
    // test.
    EXPECT_TRUE(test::spinUntil([] { return KeltoJorvRunnerProcess::unreaped() == 0; }, 15000));
    EXPECT_TRUE(events.of(QStringLiteral("app.closed")).empty());
}

TEST_F(JorvRunnerEndToEndTest, TheWebRunnerShowsItsWindowAndItsWebGuestGetsReady) {
    start(QStringLiteral("kelto-jorv-app"));
    Json package = Json::object();
    package["assets"] = Json::object();
    package["assets"]["ui.js"] = "document.body.append('日历');";
    const auto opened = test::callChannel(messenger, kWindows, QStringLiteral("app.open"), openArguments(package));
    ASSERT_FALSE(opened.failed()) << test::describe(opened);
    EXPECT_TRUE(windowTitled(QStringLiteral("日历")));
    EXPECT_EQ(host->app(1000000)->state()["independentProcess"], Json(true));

    // The interface starts the guest; the runner's web view loads the page
    // and its "ready" comes back through the relay.
    const auto started = test::callChannel(messenger, kGuest, QStringLiteral("start"));
    ASSERT_FALSE(started.failed()) << test::describe(started);
    // Allows 60 seconds, as a web engine has to start and load the page first. On a timeout the
    // number of "failed" calls tells a page that broke from one that stayed silent.
    ASSERT_TRUE(test::spinUntil([&] { return !guest.of(QStringLiteral("ready")).empty(); }, 60000))
        << "failed: " << guest.of(QStringLiteral("failed")).size();
    // The session id comes from openArguments and has made the whole way through the runner and
    // its page.
    EXPECT_EQ(guest.of(QStringLiteral("ready"))[0].arguments["sessionId"], Json("s"));
    EXPECT_TRUE(guest.of(QStringLiteral("failed")).empty());
}

}  // namespace
}  // namespace kelto
