// The window host's registry and the relay of each app window's guest
// channel, with the fake runner on the real pipe.

#include <QRegularExpression>

#include <csignal>

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/testing/test_support.h"
#include "host/kelto_jorv_runner_process.h"
#include "host/kelto_jorv_window_host.h"
#include "host/tests/channel_test_support.h"
#include "host/tests/jorv_host_fixture.h"

namespace kelto {
namespace {

const QString kWindows = QStringLiteral("kelto/jorv_windows");
const QString kGuest = QStringLiteral("kelto/kuv/1000000");

// The "fake" object in the package tells the fake runner how to behave, and an empty one means a
// normal start. The instance id is derived from the window id, 7 giving "demo-7", so windows
// opened side by side don't share one.
Json openArguments(qint64 windowId = 1000000, const Json& fake = Json::object()) {
    Json package = Json::object();
    package["fake"] = fake;
    Json arguments = Json::object();
    arguments["windowId"] = windowId;
    arguments["sessionId"] = "s";
    arguments["instanceId"] = "demo-" + std::to_string(windowId);
    arguments["title"] = "日历";
    arguments["package"] = package;
    return arguments;
}

// Builds settings with a single key for the fake runner, such as {"silent":true}.
Json fakeWith(const char* key, Json value) {
    Json fake = Json::object();
    fake[key] = std::move(value);
    return fake;
}

// Serves as arguments for calls and also as the exact content expected of an "app.closed" event.
Json windowIdOnly(qint64 id) {
    Json arguments = Json::object();
    arguments["windowId"] = id;
    return arguments;
}

// Signal 0 sends nothing and just checks whether the process can be signalled. A child that has
// ended but not been reaped still exists for kill(), so true means more than "has exited": the
// host has collected it too.
bool processGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0; }

// Runs the host with the fake runner under a manual clock. The host's time limits pass when a test
// advances the clock, while spinUntil and spinFor wait in real time for the processes and pipes.
// The clock is declared first, so it is in place before the host exists and until after it is
// gone.
class JorvWindowHostTest : public ::testing::Test {
protected:
    JorvWindowHostTest() : events(messenger, kWindows) {
        folders.addRunner(QStringLiteral("kelto-jorv-app"), QStringLiteral("jorv-fake-runner"));
        KeltoJorvWindowHost::Options options;
        options.folders = folders.folders();
        host = std::make_unique<KeltoJorvWindowHost>(&messenger, options);
    }
    ~JorvWindowHostTest() override {
        host.reset();
        // Every runner of the test ends and is reaped before the next starts.
        test::spinUntil([] { return KeltoJorvRunnerProcess::unreaped() == 0; }, 10000);
        // A runner that ignores termination survives the first wait, because the manual clock
        // doesn't reach the kill time by itself. Moving it by the full grace period lets the kill
        // happen, and the second wait sees it reaped.
        clock->advance(KeltoJorvRunnerProcess::kTerminateGraceMs);
        test::spinUntil([] { return KeltoJorvRunnerProcess::unreaped() == 0; }, 10000);
    }

    test::ChannelAnswer call(const QString& method, const Json& arguments = nullptr) {
        return test::callChannel(messenger, kWindows, method, arguments);
    }
    // Compares the whole arguments, so an event with further keys beside the window id would not
    // be counted.
    std::size_t closedEvents(qint64 id) const {
        std::size_t n = 0;
        for (const auto& e : events.of(QStringLiteral("app.closed"))) n += e.arguments == windowIdOnly(id) ? 1 : 0;
        return n;
    }

    test::ScopedManualClock clock;
    test::TempHome home;
    Messenger messenger;
    test::InterfaceRecorder events;
    test::JorvFolders folders;
    std::unique_ptr<KeltoJorvWindowHost> host;
};

TEST(JorvRunnerEnvironment, CarriesWhatAWindowAndItsWebPagesNeedAndNothingElse) {
    test::ScopedEnv env;
    env.set("DISPLAY", ":7")
        .set("LC_TIME", "C.UTF-8")
        .set("QTWEBENGINE_DISABLE_SANDBOX", "1")
        .set("QTWEBENGINE_CHROMIUM_FLAGS", "--no-gpu")
        .set("PATH", "/opt/other/bin:/usr/bin")
        .set("KELTO_PRIVATE_TOKEN", "t")
        .unset("WAYLAND_DISPLAY");
    const QStringList environment = KeltoJorvRemoteApp::runnerEnvironment();
    for (const char* entry :
         {"DISPLAY=:7", "LC_TIME=C.UTF-8", "QTWEBENGINE_DISABLE_SANDBOX=1", "QTWEBENGINE_CHROMIUM_FLAGS=--no-gpu"})
        EXPECT_TRUE(environment.contains(QLatin1String(entry))) << entry;
    // The pattern is anchored at the start and ends in "=", so asking for PATH doesn't also find a
    // longer name that merely contains it. It returns whole entries, which lets the checks see
    // duplicates as well.
    const auto named = [&](const char* name) {
        return environment.filter(QRegularExpression(QStringLiteral("^%1=").arg(QLatin1String(name))));
    };
    // PATH is replaced by a fixed one, not copied: /opt/other/bin from the host's environment must
    // not reach the runner.
    EXPECT_EQ(named("PATH"), QStringList{"PATH=/usr/bin:/bin"});
    EXPECT_TRUE(named("KELTO_PRIVATE_TOKEN").isEmpty());
    // An unset variable leaves no entry, not an entry with an empty value.
    EXPECT_TRUE(named("WAYLAND_DISPLAY").isEmpty());
}

TEST_F(JorvWindowHostTest, OpeningTwiceStartsOneRunner) {
    const auto opened = call(QStringLiteral("app.open"), openArguments());
    ASSERT_FALSE(opened.failed()) << test::describe(opened);
    EXPECT_EQ(opened.value, Json(nullptr));
    KeltoJorvRemoteApp* app = host->app(1000000);
    ASSERT_NE(app, nullptr);
    // Kept for comparison, as an unchanged process id is the proof that the second open started
    // nothing.
    const qint64 pid = app->processId();
    EXPECT_EQ(app->state()["pid"], Json(pid));

    // Opening an open window is a success, not an error, and gives the same null answer as the
    // first time.
    EXPECT_EQ(call(QStringLiteral("app.open"), openArguments()).value, Json(nullptr));
    EXPECT_EQ(host->appCount(), 1u);
    EXPECT_EQ(host->app(1000000)->processId(), pid);

    const auto state = call(QStringLiteral("debug.state"));
    ASSERT_TRUE(state.value);
    EXPECT_EQ((*state.value)["home"], Json(false));
    ASSERT_EQ((*state.value)["apps"].size(), 1u);
    EXPECT_EQ((*state.value)["apps"][0]["pid"], Json(pid));
}

TEST_F(JorvWindowHostTest, TheHostsOwnCloseReportsNothingAndEveryOtherEndReportsOnce) {
    ASSERT_FALSE(call(QStringLiteral("app.open"), openArguments(1)).failed());
    ASSERT_FALSE(call(QStringLiteral("app.open"), openArguments(2)).failed());
    ASSERT_FALSE(call(QStringLiteral("app.open"), openArguments(3)).failed());
    // Has to be read before the close, since the host forgets the app at once while its process
    // takes a little longer to end.
    const qint64 first = host->app(1)->processId();

    // "app.close": the runner ends, nothing is reported.
    EXPECT_EQ(call(QStringLiteral("app.close"), windowIdOnly(1)).value, Json(nullptr));
    EXPECT_EQ(host->app(1), nullptr);
    EXPECT_TRUE(test::spinUntil([&] { return processGone(first); }));

    // The runner's own "closed": exactly one "app.closed".
    const auto closing =
        test::callChannel(messenger, QStringLiteral("kelto/kuv/2"), QStringLiteral("close"), Json::object());
    // The fake ends in response to "close" instead of replying, so the call still waiting for an
    // answer is settled with "session_closed".
    EXPECT_EQ(closing.code, QStringLiteral("session_closed"));
    EXPECT_TRUE(test::spinUntil([&] { return host->app(2) == nullptr; }));

    // Killed from outside: exactly one as well.
    ::kill(pid_t(host->app(3)->processId()), SIGKILL);
    // SIGKILL can't be caught, so this runner has no chance to send "closed" and the host has to
    // notice the end of the process itself.
    EXPECT_TRUE(test::spinUntil([&] { return host->app(3) == nullptr; }));
    // Gives a late or repeated report time to arrive before the events are counted.
    test::spinFor(100);
    EXPECT_EQ(closedEvents(1), 0u);
    EXPECT_EQ(closedEvents(2), 1u);
    EXPECT_EQ(closedEvents(3), 1u);
    // The total also catches events whose arguments match none of the three ids.
    EXPECT_EQ(events.of(QStringLiteral("app.closed")).size(), 2u);

    // The window id is free again: a new runner.
    ASSERT_FALSE(call(QStringLiteral("app.open"), openArguments(2)).failed());
    // Windows 1 and 3 are gone, so the count is the reopened window 2 alone.
    EXPECT_EQ(host->appCount(), 1u);
}

TEST_F(JorvWindowHostTest, CloseAllEndsEveryAppWithoutReports) {
    std::vector<qint64> pids;
    for (qint64 id : {7, 3, 5}) {
        ASSERT_FALSE(call(QStringLiteral("app.open"), openArguments(id)).failed());
        // Collected while the apps are registered; after "closeAll" the host has no app left to
        // ask.
        pids.push_back(host->app(id)->processId());
    }
    const auto state = call(QStringLiteral("debug.state"));
    ASSERT_EQ((*state.value)["apps"].size(), 3u);
    // The state lists apps by window id, not by the order of opening: 7, 3, 5 comes back as 3, 5,
    // 7.
    EXPECT_EQ((*state.value)["apps"][0]["windowId"], Json(3));
    EXPECT_EQ((*state.value)["apps"][2]["windowId"], Json(7));

    EXPECT_EQ(call(QStringLiteral("closeAll")).value, Json(nullptr));
    EXPECT_EQ(host->appCount(), 0u);
    EXPECT_TRUE(test::spinUntil([&] { return processGone(pids[0]) && processGone(pids[1]) && processGone(pids[2]); }));
    test::spinFor(100);
    EXPECT_TRUE(events.of(QStringLiteral("app.closed")).empty());
}

// Whatever goes wrong at the start, the caller sees the same error, and the window's end is still
// reported once.
TEST_F(JorvWindowHostTest, ARunnerThatNeverStartsProperlyFailsTheOpenThenReportsItsEnd) {
    struct Case {
        const char* name;
        Json fake;
        // Zero means that the failure must come without any movement of the clock.
        qint64 advanceMs;
    };
    const std::vector<Case> cases = {
        {"another pid", fakeWith("pid", "other"), 0},
        {"policy 1", fakeWith("policy", 1), 0},
        {"early exit", fakeWith("exitEarly", true), 0},
        {"silence", fakeWith("silent", true), KeltoJorvRemoteApp::kLaunchTimeoutMs},
    };
    // Each case gets an id of its own, 11 to 14, so a report from one case can't be taken for
    // another's.
    qint64 id = 10;
    for (const Case& c : cases) {
        ++id;
        // The call has to stay pending while the clock is moved, so it is started here and its
        // answer is collected below.
        test::LaterAnswer opened(messenger, kWindows, QStringLiteral("app.open"), openArguments(id, c.fake));
        if (c.advanceMs) {
            // Real time passes here without effect on the launch limit, which follows the manual
            // clock.
            test::spinFor(300);
            EXPECT_FALSE(opened.done()) << c.name;
            // Checks the limit to the millisecond: one before it the open is still waiting, and
            // the last one makes it fail.
            clock->advance(c.advanceMs - 1);
            test::spinFor(50);
            EXPECT_FALSE(opened.done()) << c.name;
            clock->advance(1);
        }
        const auto& answer = opened.get();
        EXPECT_EQ(answer.code, QStringLiteral("app_launch_failed")) << c.name;
        EXPECT_EQ(answer.message, QStringLiteral("独立应用进程没有完成启动")) << c.name;
        EXPECT_TRUE(test::spinUntil([&] { return closedEvents(id) == 1; })) << c.name;
        EXPECT_EQ(host->app(id), nullptr) << c.name;
    }
}

TEST_F(JorvWindowHostTest, ArgumentChecksAndUnknownWindows) {
    Json textId = openArguments();
    textId["windowId"] = "1000000";
    Json emptySession = openArguments();
    emptySession["sessionId"] = "";
    // An id given as text, an empty session id and arguments that are no object are all refused
    // before anything is launched.
    for (const Json& arguments : {textId, emptySession, Json("x")}) {
        const auto answer = call(QStringLiteral("app.open"), arguments);
        EXPECT_EQ(answer.code, QStringLiteral("invalid_window")) << dumpJson(arguments);
        EXPECT_EQ(answer.message, QStringLiteral("应用窗口参数无效"));
    }
    EXPECT_EQ(host->appCount(), 0u);

    Json noInstance = openArguments();
    noInstance.erase("instanceId");
    // A missing instance id passes the argument check and fails at the launch instead, with a code
    // and message of its own, and leaves no app registered.
    const auto unlaunchable = call(QStringLiteral("app.open"), noInstance);
    EXPECT_EQ(unlaunchable.code, QStringLiteral("app_launch_failed"));
    EXPECT_EQ(unlaunchable.message, QStringLiteral("安装包缺少独立应用运行器"));
    EXPECT_EQ(host->appCount(), 0u);

    Json tablet = windowIdOnly(4);
    tablet["mode"] = "tablet";
    // The mode is checked even though window 4 doesn't exist. An unknown mode is an error, while a
    // valid one for an unknown window is answered with null.
    EXPECT_EQ(call(QStringLiteral("app.resize"), tablet).code, QStringLiteral("invalid_size"));
    Json wide = windowIdOnly(4);
    wide["mode"] = "wide";
    EXPECT_EQ(call(QStringLiteral("app.resize"), wide).value, Json(nullptr));
    // Says whether an alert could be shown, so an unknown window, or no arguments at all, gives
    // false and not an error.
    EXPECT_EQ(call(QStringLiteral("app.alert"), windowIdOnly(4)).value, Json(false));
    EXPECT_EQ(call(QStringLiteral("app.alert")).value, Json(false));
    EXPECT_EQ(call(QStringLiteral("app.focus"), windowIdOnly(4)).value, Json(nullptr));
    // Closing a window that isn't there succeeds, so a caller need not know whether it has already
    // gone.
    EXPECT_EQ(call(QStringLiteral("app.close"), windowIdOnly(4)).value, Json(nullptr));

    Json canvas = windowIdOnly(4);
    canvas["sessionId"] = "s";
    EXPECT_EQ(call(QStringLiteral("canvas.open"), canvas).code, QStringLiteral("no_workspace"));
    EXPECT_EQ(call(QStringLiteral("canvas.close")).value, Json(nullptr));
    EXPECT_TRUE(call(QStringLiteral("window.nothing")).notImplemented);
}

TEST_F(JorvWindowHostTest, WindowRequestsReachTheRunner) {
    ASSERT_FALSE(call(QStringLiteral("app.open"), openArguments()).failed());
    Json wide = windowIdOnly(1000000);
    wide["mode"] = "wide";
    EXPECT_EQ(call(QStringLiteral("app.resize"), wide).value, Json(nullptr));
    // The new mode can be read from the app's state as soon as the call has been answered.
    EXPECT_EQ(host->app(1000000)->state()["mode"], Json("wide"));

    Json alert = windowIdOnly(1000000);
    alert["title"] = "标题";
    EXPECT_EQ(call(QStringLiteral("app.alert"), alert).value, Json(true));
    // The fake reports what it was asked as a menu action.
    ASSERT_TRUE(test::spinUntil([&] { return !events.of(QStringLiteral("app.menu")).empty(); }));
    // The fake packs the request it received as JSON text into the action, so it has to be parsed
    // once more.
    const Json asked = parseJson(events.of(QStringLiteral("app.menu")).back().arguments["action"].get<std::string>());
    // The host fills in what the caller left out: an empty message, "好" for the confirm button and
    // null for cancel. The runner thus receives all four keys.
    Json expected = Json::object();
    expected["title"] = "标题";
    expected["message"] = "";
    expected["confirm"] = "好";
    expected["cancel"] = nullptr;
    EXPECT_EQ(asked, expected);
}

TEST_F(JorvWindowHostTest, ARunnerThatIgnoresTerminationIsKilledAfterFiveSeconds) {
    ASSERT_FALSE(call(QStringLiteral("app.open"), openArguments(1000000, fakeWith("ignoreTerm", true))).failed());
    const qint64 pid = host->app(1000000)->processId();
    call(QStringLiteral("app.close"), windowIdOnly(1000000));
    // Real time, enough for a normal runner to quit; this one has to be alive still, though
    // "app.close" has already been answered.
    test::spinFor(500);
    EXPECT_FALSE(processGone(pid));
    // The process is still tracked after its app has left the registry; otherwise no one would be
    // left to kill and reap it.
    EXPECT_EQ(KeltoJorvRunnerProcess::unreaped(), 1);
    // One millisecond short of the grace period the runner must still be left alone.
    clock->advance(KeltoJorvRunnerProcess::kTerminateGraceMs - 1);
    test::spinFor(200);
    EXPECT_FALSE(processGone(pid));
    clock->advance(1);
    // Killed and reaped: no zombie is left.
    EXPECT_TRUE(test::spinUntil([] { return KeltoJorvRunnerProcess::unreaped() == 0; }));
    EXPECT_TRUE(processGone(pid));
}

TEST_F(JorvWindowHostTest, AHostThatGoesEndsTheRunnersPipesAndTheyQuitByThemselves) {
    ASSERT_FALSE(call(QStringLiteral("app.open"), openArguments()).failed());
    const qint64 pid = host->app(1000000)->processId();
    host.reset();
    // No termination request and no kill time: the pipe's end is enough.
    EXPECT_TRUE(test::spinUntil([] { return KeltoJorvRunnerProcess::unreaped() == 0; }));
    EXPECT_TRUE(processGone(pid));
    // The end of the host is no news to the interface, so no window is reported as closed.
    EXPECT_TRUE(events.of(QStringLiteral("app.closed")).empty());
}

// Adds the interface's end of window 1000000's guest channel. Its recorder belongs to the derived
// class and is therefore destroyed before the base destructor resets the host, so runners that end
// during teardown no longer find it.
class JorvRelayTest : public JorvWindowHostTest {
protected:
    JorvRelayTest() : guest(messenger, kGuest) {}
    // A failed ASSERT here leaves open() but not the calling test, which then goes on without an
    // app.
    void open(const Json& fake) {
        const auto opened = call(QStringLiteral("app.open"), openArguments(1000000, fake));
        ASSERT_FALSE(opened.failed()) << test::describe(opened);
    }
    // The fake's record of the replies its guest calls got, in order.
    std::vector<Json> guestReplies() const {
        std::vector<Json> replies;
        for (const auto& e : events.of(QStringLiteral("app.menu"))) {
            replies.push_back(parseJson(e.arguments["action"].get<std::string>()));
        }
        return replies;
    }
    test::InterfaceRecorder guest;
};

TEST_F(JorvRelayTest, InterfaceCallsReachTheRunnerAsControlRequests) {
    open(Json::object());
    Json arguments = Json::object();
    arguments["event"] = "x";
    // The fake answers a control request with what it received, so the answer shows both the
    // method and the arguments as they crossed the pipe.
    const auto answer = test::callChannel(messenger, kGuest, QStringLiteral("notify"), arguments);
    Json expected = Json::object();
    expected["method"] = "notify";
    expected["arguments"] = arguments;
    EXPECT_EQ(answer.value, expected);
    // Absent arguments travel as null.
    EXPECT_EQ(test::callChannel(messenger, kGuest, QStringLiteral("start")).value->at("arguments"), Json(nullptr));
    // Another window's channel is not this app's.
    EXPECT_TRUE(
        test::callChannel(messenger, QStringLiteral("kelto/kuv/1000001"), QStringLiteral("start")).notImplemented);
}

TEST_F(JorvRelayTest, GuestCallsReachTheInterfaceAndTheirAnswersReturn) {
    // Set before open(), because the fake makes its guest calls by itself once it runs.
    guest.answer = [](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        // The failing call is denied without a message, so that the text which reaches the runner
        // has to be the host's own.
        if (arguments.is_object() && arguments.contains("fail"))
            throw ChannelError(QStringLiteral("denied"), QString());
        Json value = Json::object();
        value["answered"] = method.toStdString();
        co_return value;
    };
    Json calls = Json::array();
    Json request = Json::object();
    request["method"] = "request";
    request["arguments"] = Json::object();
    request["arguments"]["sessionId"] = "s";
    calls.push_back(request);
    Json failing = request;
    failing["arguments"]["fail"] = true;
    calls.push_back(failing);
    Json ready = Json::object();
    ready["method"] = "ready";
    calls.push_back(ready);
    open(fakeWith("guest", calls));

    ASSERT_TRUE(test::spinUntil([&] { return guestReplies().size() == 3; }));
    ASSERT_EQ(guest.calls.size(), 3u);
    EXPECT_EQ(guest.calls[0].method, QStringLiteral("request"));
    EXPECT_EQ(guest.calls[0].arguments, request["arguments"]);
    // The "ready" call was sent without arguments, and the interface sees null.
    EXPECT_EQ(guest.calls[2].arguments, Json(nullptr));
    // Sorted by id, so the checks don't depend on the order in which the replies arrive. The
    // fake's three calls have the ids 101, 102 and 103.
    std::map<qint64, Json> values;
    for (const Json& reply : guestReplies()) values[reply["id"].get<qint64>()] = reply["value"];
    EXPECT_EQ(values[101]["answered"], Json("request"));
    // A failure goes back to the guest as an ordinary value, marked by the key
    // "jorvBridgeFailure". The code is kept and the empty message is replaced by a default text.
    Json failure = Json::object();
    failure["jorvBridgeFailure"] = Json::object();
    failure["jorvBridgeFailure"]["code"] = "denied";
    failure["jorvBridgeFailure"]["message"] = "系统服务不可用";
    EXPECT_EQ(values[102], failure);
    EXPECT_EQ(values[103]["answered"], Json("ready"));
}

TEST_F(JorvRelayTest, WaitingRequestsAreCappedAndTimeOut) {
    // Makes the fake hold back its replies, so requests pile up until "release".
    open(fakeWith("hold", true));
    std::vector<std::unique_ptr<test::LaterAnswer>> waiting;
    waiting.reserve(128);
    for (int i = 0; i < 128; ++i) {
        waiting.push_back(std::make_unique<test::LaterAnswer>(messenger, kGuest, QStringLiteral("held")));
    }
    test::spinUntil([&] { return host->app(1000000)->pendingRequests() == 128; });
    ASSERT_EQ(host->app(1000000)->pendingRequests(), 128u);
    // Request 129 is refused at once instead of being queued, with the same code as for a closed
    // app although the app is still running.
    test::LaterAnswer extra(messenger, kGuest, QStringLiteral("held"));
    test::spinFor(50);
    ASSERT_TRUE(extra.done());
    const auto& refused = extra.get();
    EXPECT_EQ(refused.code, QStringLiteral("session_closed"));
    EXPECT_EQ(refused.message, QStringLiteral("应用已关闭"));

    // All 128 were sent at the same manual time, so they share one deadline: one millisecond
    // before it the first is still waiting, and at the deadline all of them fail.
    clock->advance(KeltoJorvRemoteApp::kRequestTimeoutMs - 1);
    test::spinFor(50);
    EXPECT_FALSE(waiting.front()->done());
    clock->advance(1);
    for (auto& answer : waiting) {
        EXPECT_EQ(answer->get().code, QStringLiteral("request_timeout"));
        EXPECT_EQ(answer->get().message, QStringLiteral("请求结果尚未确认"));
    }
    // The late replies are ignored; the app goes on.
    EXPECT_EQ(test::callChannel(messenger, kGuest, QStringLiteral("release")).value, Json("released"));
    EXPECT_NE(host->app(1000000), nullptr);
}

// "notify" is meant for the way from the interface to the runner. Coming from the guest it is not
// passed on, and the app is ended with a single "app.closed".
TEST_F(JorvRelayTest, AGuestNotifyIsAProtocolBreakThatEndsTheApp) {
    open(fakeWith("notify", true));
    EXPECT_TRUE(test::spinUntil([&] { return closedEvents(1000000) == 1; }));
    EXPECT_EQ(host->app(1000000), nullptr);
    EXPECT_TRUE(guest.calls.empty());
    // The channel has gone with it.
    EXPECT_TRUE(test::callChannel(messenger, kGuest, QStringLiteral("start")).notImplemented);
}

}  // namespace
}  // namespace kelto
