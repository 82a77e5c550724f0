// The studio window: its allow-list, the relay of its requests through the
// window host, the close question and the remembered frame.

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <gtest/gtest.h>

#include "engine/testing/test_support.h"
#include "host/kelto_callback_result.h"
#include "host/kelto_jorv_window_host.h"
#include "host/tests/channel_test_support.h"
#include "host/tests/jorv_host_fixture.h"

namespace kelto {
namespace {

const QString kWindows = QStringLiteral("kelto/jorv_windows");
// This channel lives on the studio window's own messenger, not on the one the host was created
// with.
const QString kStudio = QStringLiteral("kelto/jorv_flutter_studio");

// Null params leave the key out altogether: request("home.snapshot", nullptr) gives
// {"method":"home.snapshot"}, which the allow-list test uses as a request without params.
Json request(const char* method, const Json& params) {
    Json arguments = Json::object();
    arguments["method"] = method;
    if (!params.is_null()) arguments["params"] = params;
    return arguments;
}

Json renderer() {
    Json params = Json::object();
    params["renderer"] = "flutter";
    return params;
}

// Plays both neighbours of the host. The events recorder is the interface on the shared messenger,
// and the handler that show() installs is the studio on the window's messenger. A studio request
// thus goes from studioRequest() through the host to events, while notifications and close
// questions end up in studioCalls.
class JorvStudioTest : public ::testing::Test {
protected:
    JorvStudioTest() : events(messenger, kWindows) {
        KeltoJorvWindowHost::Options options;
        const QString settings = home.file(QStringLiteral("studio.conf"));
        // Keeps the settings in the temporary home, so a frame is remembered between two windows
        // of one test but not from one test to the next. The path is captured by value because the
        // host may ask for it after the constructor has returned.
        options.studio.settingsPath = [settings] { return std::optional<QString>(settings); };
        host = std::make_unique<KeltoJorvWindowHost>(&messenger, options);
    }
    // A studio window outlives its host, so resetting the host is not enough and windows still
    // open are closed here. Approval is set before close() because no one is left to answer a
    // close question.
    ~JorvStudioTest() override {
        host.reset();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* studio = qobject_cast<KeltoJorvFlutterHomeWindow*>(widget)) {
                studio->setApproved(true);
                studio->close();
            }
        }
        // Lets events queued by the closing run while the messenger and the recorders still exist.
        test::spinFor(20);
    }

    // Opens the studio and takes the studio's place on its channel. The failure check is an EXPECT
    // because gtest's ASSERT macros can't be used in a function that returns a value; callers
    // check for null instead.
    KeltoJorvFlutterHomeWindow* show() {
        EXPECT_EQ(test::callChannel(messenger, kWindows, QStringLiteral("home.show")).value, Json(nullptr));
        KeltoJorvFlutterHomeWindow* window = host->home();
        if (!window) return nullptr;
        // The studio's end of its channel.
        MethodChannel(kStudio, window->messenger(), ChannelSide::Interface)
            .setMethodCallHandler([this](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
                // Recorded before any waiting, so questions() also counts a question that has no
                // answer yet.
                studioCalls.push_back({method, arguments});
                if (method != QLatin1String("canClose")) co_return Json(nullptr);
                CallbackResult<Json> answer;
                // Parks the question: the coroutine stays suspended until the test calls the
                // stored callback with true or false. Other methods have already been answered
                // with null.
                canClose.push_back(answer.callback());
                auto waiting = answer.wait();
                Json value = co_await waiting;
                co_return value;
            });
        return window;
    }
    // Needs an open studio, as it uses host->home() without a check.
    test::ChannelAnswer studioRequest(const Json& arguments) {
        return test::callChannel(*host->home()->messenger(), kStudio, QStringLiteral("request"), arguments);
    }
    // Counts the close questions alone, since studioCalls also holds notifications.
    std::size_t questions() const {
        std::size_t n = 0;
        for (const auto& c : studioCalls) n += c.method == QLatin1String("canClose") ? 1 : 0;
        return n;
    }

    test::TempHome home;
    Messenger messenger;
    test::InterfaceRecorder events;
    std::unique_ptr<KeltoJorvWindowHost> host;
    std::vector<test::InterfaceRecorder::Call> studioCalls;
    std::vector<std::function<void(Json)>> canClose;
};

TEST_F(JorvStudioTest, OnlyAllowedRequestsWithParamsReachTheInterface) {
    ASSERT_NE(show(), nullptr);
    const QStringList allowed = {
        "home.snapshot",   "apps.open",      "create",         "library.show",  "workspace.open",
        "workspace.close", "workspace.send", "workspace.stop", "workspace.run", "workspace.retryPreview",
        "studio.list",     "studio.get",     "studio.save",    "studio.preview"};
    for (const QString& method : allowed) {
        const auto answer = studioRequest(request(method.toUtf8().constData(), renderer()));
        EXPECT_EQ(answer.value->at("ok"), Json(true)) << method.toStdString();
    }
    // One relayed request for each of the 14 names in the list, in the order they were sent, so
    // the first one must be "home.snapshot".
    ASSERT_EQ(events.of(QStringLiteral("home.request")).size(), 14u);
    Json expected = Json::object();
    expected["method"] = "home.snapshot";
    expected["params"] = renderer();
    EXPECT_EQ(events.of(QStringLiteral("home.request"))[0].arguments, expected);

    Json textParams = request("home.snapshot", Json("x"));
    // Four ways to be refused: a method outside the list, no params, params that are text instead
    // of an object, and arguments that are no object at all.
    for (const Json& denied : {request("workspace.conversation", renderer()), request("home.snapshot", nullptr),
                               textParams, Json("home.snapshot")}) {
        const auto answer = studioRequest(denied);
        EXPECT_EQ(answer.code, QStringLiteral("METHOD_DENIED")) << dumpJson(denied);
        EXPECT_EQ(answer.message, QStringLiteral("不支持的设计操作"));
    }
    // The channel itself accepts just "request"; another method gets the same code even with
    // well-formed arguments.
    EXPECT_EQ(test::callChannel(*host->home()->messenger(), kStudio, QStringLiteral("other"), renderer()).code,
              QStringLiteral("METHOD_DENIED"));
    // Still 14, so none of the refused calls was passed on to the interface.
    EXPECT_EQ(events.of(QStringLiteral("home.request")).size(), 14u);
}

TEST_F(JorvStudioTest, HomeNotifyReachesTheStudioOnlyWhileItIsOpen) {
    Json snapshot = Json::object();
    snapshot["event"] = "home.changed";
    snapshot["snapshot"] = Json::object();
    // Without a studio the call still succeeds, and the notification is dropped.
    EXPECT_EQ(test::callChannel(messenger, kWindows, QStringLiteral("home.notify"), snapshot).value, Json(nullptr));
    ASSERT_NE(show(), nullptr);
    EXPECT_EQ(test::callChannel(messenger, kWindows, QStringLiteral("home.notify"), snapshot).value, Json(nullptr));
    ASSERT_TRUE(test::spinUntil([&] { return !studioCalls.empty(); }));
    // A count of one shows that the notification sent before the window opened was not kept and
    // delivered later.
    ASSERT_EQ(studioCalls.size(), 1u);
    EXPECT_EQ(studioCalls[0].method, QStringLiteral("notify"));
    EXPECT_EQ(studioCalls[0].arguments, snapshot);
}

TEST_F(JorvStudioTest, TheInterfacesAnswersBecomeAnswerMaps) {
    ASSERT_NE(show(), nullptr);
    // Chooses the outcome by params.kind: "bare" fails without a message, "worded" fails with one,
    // "empty" returns null, and any other kind returns 42.
    events.answer = [](const QString&, const Json& arguments) -> QCoro::Task<Json> {
        const std::string kind = arguments["params"].value("kind", "");
        if (kind == "bare") throw ChannelError(QStringLiteral("busy"), QString());
        if (kind == "worded") throw ChannelError(QStringLiteral("busy"), QStringLiteral("忙"));
        if (kind == "empty") co_return Json(nullptr);
        co_return Json(42);
    };
    auto answerOf = [&](const char* kind) {
        Json params = Json::object();
        params["kind"] = kind;
        // Failures arrive as ordinary values with "ok" set to false, not as channel errors, so the
        // value can be read in each case. Comparing the text also fixes the order of the keys.
        return dumpJson(*studioRequest(request("studio.get", params)).value);
    };
    EXPECT_EQ(answerOf("value"), R"({"ok":true,"value":42})");
    EXPECT_EQ(answerOf("empty"), R"({"ok":true,"value":null})");
    // An error without a message gets the host's default text, while the code "busy" passes
    // through unchanged.
    EXPECT_EQ(answerOf("bare"), R"({"ok":false,"error":{"code":"busy","message":"请求没有完成"}})");
    EXPECT_EQ(answerOf("worded"), R"({"ok":false,"error":{"code":"busy","message":"忙"}})");
    // No interface handler at all.
    MethodChannel(kWindows, &messenger, ChannelSide::Interface).setMethodCallHandler(nullptr);
    EXPECT_EQ(answerOf("value"), R"({"ok":false,"error":{"code":"unavailable","message":"请求没有完成"}})");
}

TEST_F(JorvStudioTest, ClosingAsksTheStudioOnceAndOnlyTrueCloses) {
    KeltoJorvFlutterHomeWindow* window = show();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(test::spinUntil([&] { return window->started(); }));
    // Showing the studio again keeps the window that is already there.
    EXPECT_EQ(test::callChannel(messenger, kWindows, QStringLiteral("home.show")).value, Json(nullptr));
    EXPECT_EQ(host->home(), window);

    window->close();
    // The second close arrives while the first question is still open and must not ask again.
    window->close();
    ASSERT_TRUE(test::spinUntil([&] { return canClose.size() == 1; }));
    // Leaves time for a wrong second question to arrive, as the wait above ends with the first
    // one.
    test::spinFor(50);
    EXPECT_EQ(questions(), 1u);
    // "false" keeps the window open and also settles the question, so a later close() can ask
    // anew.
    canClose[0](Json(false));
    test::spinFor(50);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(host->home(), window);

    // Asked again; "true" closes it and "home.closed" follows.
    window->setGeometry(40, 30, 500, 600);
    // Read back from the window instead of repeating the numbers, in case the platform adjusted
    // the requested frame.
    const QRect frame = window->geometry();
    window->close();
    ASSERT_TRUE(test::spinUntil([&] { return canClose.size() == 2; }));
    canClose[1](Json(true));
    ASSERT_TRUE(test::spinUntil([&] { return !events.of(QStringLiteral("home.closed")).empty(); }));
    EXPECT_EQ(host->home(), nullptr);

    // The next opens at the remembered frame.
    KeltoJorvFlutterHomeWindow* next = show();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->geometry(), frame);
}

TEST_F(JorvStudioTest, HomeCloseAsksNothingAndARememberedFrameIsFitted) {
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    {
        // The inner scope matters: QSettings writes its changes to the file at the latest when it
        // is destroyed, which has to happen before the window reads them.
        QSettings settings(home.file(QStringLiteral("studio.conf")), QSettings::IniFormat);
        settings.setValue(
            KeltoJorvFlutterHomeWindow::kSavedFrameName,
            QStringLiteral("%1 %2 %3 %4").arg(visible.right() - 50).arg(visible.y() + 40).arg(4000).arg(700));
    }
    KeltoJorvFlutterHomeWindow* window = show();
    ASSERT_NE(window, nullptr);
    // The width is cut to the screen and x moves back to the left edge, while y and the height
    // stay. On an 800 by 800 screen at 0,0 the saved "749 40 4000 700" becomes 0, 40, 800, 700.
    // The expected numbers need a screen no wider than 4000 and at least 740 high.
    EXPECT_EQ(window->geometry(), QRect(visible.x(), visible.y() + 40, visible.width(), 700));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("JORV 应用与设计器"));
    EXPECT_EQ(window->minimumSize(), QSize(390, 500));

    Json canvas = Json::object();
    canvas["windowId"] = 1;
    canvas["sessionId"] = "s";
    // Refused even with a studio open and both ids present. Without a studio the code is
    // "no_workspace", as the window host test expects.
    EXPECT_EQ(test::callChannel(messenger, kWindows, QStringLiteral("canvas.open"), canvas).code,
              QStringLiteral("LEGACY_CANVAS_UNAVAILABLE"));
    EXPECT_EQ(test::callChannel(messenger, kWindows, QStringLiteral("debug.state")).value->at("home"), Json(true));

    EXPECT_EQ(test::callChannel(messenger, kWindows, QStringLiteral("home.close")).value, Json(nullptr));
    ASSERT_TRUE(test::spinUntil([&] { return !events.of(QStringLiteral("home.closed")).empty(); }));
    // Unlike the window's own close(), "home.close" does not ask the studio, so nothing here has
    // to answer for it.
    EXPECT_EQ(questions(), 0u);
    EXPECT_EQ(host->home(), nullptr);
}

TEST_F(JorvStudioTest, AStudioWhoseHostIsGoneIsAnsweredWindowClosed) {
    // A QPointer turns null when its window is deleted, so the second ASSERT_TRUE checks that the
    // window outlives the host.
    QPointer<KeltoJorvFlutterHomeWindow> window = show();
    ASSERT_TRUE(window);
    host.reset();
    ASSERT_TRUE(window);
    const auto answer = test::callChannel(*window->messenger(), kStudio, QStringLiteral("request"),
                                          request("studio.list", Json::object()));
    // The studio still gets a proper answer map, and the request does not reach the interface,
    // though its messenger and recorder are still there.
    EXPECT_EQ(dumpJson(*answer.value), R"({"ok":false,"error":{"code":"window_closed","message":"窗口已关闭"}})");
    EXPECT_TRUE(events.of(QStringLiteral("home.request")).empty());
}

TEST_F(JorvStudioTest, PictureOfTheStudioWindow) {
    KeltoJorvFlutterHomeWindow* window = show();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return window->started(); }));
    window->resize(1280, 860);
    test::spinFor(100);
    // Checks that the picture can be saved, not what it shows; the file is there to be looked at.
    EXPECT_TRUE(window->grab().save(test::artifactDir(QStringLiteral("jorv")) + QStringLiteral("/studio_window.png")));
}

}  // namespace
}  // namespace kelto
