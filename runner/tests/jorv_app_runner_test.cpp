/*
 * Runs a JorvAppRunner inside the test process and talks to it as the host would, with JSON lines
 * over two real pipes. A test starts the runner, usually sends "initialize", then sends messages
 * or makes the scripted guest call out, and compares the lines that come back. Runner and test
 * share one thread, so the helpers that wait also spin the event loop. The runner's own time
 * limits follow a manual clock that moves only when a test advances it, while the helpers'
 * time-outs use real time.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "engine/testing/test_support.h"
#include "runner/jorv_app_runner.h"
#include "runner/kelto_jorv_app_window.h"
#include "runner/testing/jorv_scripted_guest_view.h"

namespace kelto {
namespace {

Json json(std::string_view text) { return parseJson(text); }

// One runner inside the test process, on two real pipes and the manual clock.
class RunnerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this, closing a runner's window would make the test's own QApplication quit.
        QApplication::setQuitOnLastWindowClosed(false);
        ASSERT_EQ(::pipe2(m_toRunner, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(m_fromRunner, O_CLOEXEC), 0);
    }
    // The runner goes first, while the test's pipe ends are still open. Several tests call this
    // and SetUp() by hand to get a second runner.
    void TearDown() override {
        runner.reset();
        if (m_toRunner[1] >= 0) ::close(m_toRunner[1]);
        ::close(m_fromRunner[0]);
    }

    void start(JorvAppVariant variant = JorvAppVariant::Web) {
        JorvAppRunner::Options options;
        options.variant = variant;
        options.guestFactory = JorvScriptedGuestView::factory();
        // The runner shares its process with the tests, so termination is counted instead of
        // carried out.
        options.terminate = [this] { ++terminated; };
        options.setProcessIdentity = false;
        runner = std::make_unique<JorvAppRunner>(m_toRunner[0], m_fromRunner[1], std::move(options));
        runner->launch();
    }

    // Members of extra replace the defaults of the same name. The "initialized" answer is consumed
    // here, so the next message a test reads is the first one it caused itself.
    void initialize(const Json& extra = Json::object()) {
        Json arguments = json(R"({"windowId": 7, "title": "日历", "instanceId": "cal-1", "sessionId": "s1"})");
        for (const auto& [key, value] : extra.items()) arguments[key] = value;
        send(Json{{"type", "initialize"}, {"arguments", arguments}});
        const auto initialized = next();
        ASSERT_TRUE(initialized);
        ASSERT_EQ((*initialized)["type"], "initialized");
    }

    void send(const Json& message) { raw(dumpJson(message) + "\n"); }
    // Expects one write to take everything, which holds for the short lines sent here.
    void raw(const std::string& bytes) {
        ASSERT_EQ(::write(m_toRunner[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void closeInput() {
        ::close(m_toRunner[1]);
        m_toRunner[1] = -1;
    }

    // The runner's next message, spinning the event loop meanwhile.
    std::optional<Json> next(int timeoutMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const auto feed = m_buffer.find('\n');
            if (feed != std::string::npos) {
                const std::string line = m_buffer.substr(0, feed);
                m_buffer.erase(0, feed + 1);
                return parseJson(line);
            }
            pollfd fd{m_fromRunner[0], POLLIN, 0};
            // Polls without waiting: the runner needs this thread's event loop to produce the
            // answer, so blocking here would hold up both sides.
            if (::poll(&fd, 1, 0) > 0) {
                char chunk[65536];
                const ssize_t n = ::read(m_fromRunner[0], chunk, sizeof chunk);
                if (n <= 0) return std::nullopt;
                m_buffer.append(chunk, std::size_t(n));
                continue;
            }
            if (timer.elapsed() > timeoutMs) return std::nullopt;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
    }
    // Whether the runner's output has ended (the pipe finished).
    bool outputEnded(int timeoutMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            pollfd fd{m_fromRunner[0], POLLIN, 0};
            if (::poll(&fd, 1, 0) > 0) {
                char chunk[4096];
                const ssize_t n = ::read(m_fromRunner[0], chunk, sizeof chunk);
                if (n == 0) return true;
                // Bytes found before the end are kept, so unreadOutput() can show what the runner
                // still wrote.
                if (n > 0) m_buffer.append(chunk, std::size_t(n));
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
        return false;
    }
    std::string unreadOutput() const { return m_buffer; }

    // Makes the guest view call its host, recording the reply.
    void guestCall(const char* method, std::vector<JorvKuvReply>& replies) {
        // Replies are appended as they arrive, which need not be the order of the calls.
        runner->bridge()->invokeMethod(QString::fromLatin1(method), Json{{"x", 1}},
                                       [&replies](JorvKuvReply reply) { replies.push_back(std::move(reply)); });
    }

    // Created with the fixture, so the manual clock is in place before a runner starts its timers.
    test::ScopedManualClock clock;
    std::unique_ptr<JorvAppRunner> runner;
    int terminated = 0;

private:
    int m_toRunner[2] = {-1, -1};
    int m_fromRunner[2] = {-1, -1};
    std::string m_buffer;
};

TEST_F(RunnerFixture, WithoutInitializeTheWatchdogEndsTheRunnerAfterTenSeconds) {
    start();
    // One millisecond short of ten seconds must not trigger it; the next one must. No window
    // exists before "initialize".
    clock->advance(9'999);
    EXPECT_EQ(terminated, 0);
    clock->advance(1);
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(runner->window(), nullptr);
}

TEST_F(RunnerFixture, InitializeShowsTheWindowAndReportsItsState) {
    start();
    // The window id may be any number and loses its fraction: 7.9 is reported as 7.
    send(json(R"({"type":"initialize","arguments":{"windowId":7.9,"title":"日历","owner":true}})"));
    const auto initialized = next();
    ASSERT_TRUE(initialized);
    const Json& state = (*initialized)["state"];
    std::vector<std::string> keys;
    for (const auto& [key, value] : state.items()) keys.push_back(key);
    // Compared as a list, so the order of the members is checked as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"windowId", "title", "visible", "width", "height", "contentWidth",
                                              "contentHeight", "appearance", "renderer", "pid", "bundleId",
                                              "activationPolicy", "independentProcess"}));
    EXPECT_EQ(state["windowId"], 7);
    EXPECT_EQ(state["title"], "日历");
    EXPECT_EQ(state["visible"], true);
    EXPECT_EQ(state["renderer"], "web");
    EXPECT_EQ(state["pid"], ::getpid());
    EXPECT_EQ(state["activationPolicy"], 0);
    EXPECT_EQ(state["independentProcess"], true);
    // Twice the watchdog's limit passes without an end, so "initialize" has stopped it.
    clock->advance(20'000);
    EXPECT_EQ(terminated, 0);
}

TEST_F(RunnerFixture, ProtocolViolationsEndThePipeAndTheRunner) {
    // The flag tells whether the runner is initialized before the line is sent. Some lines are
    // wrong only in one of the two states, such as a second "initialize".
    const std::vector<std::tuple<const char*, bool, std::string>> cases = {
        {"no type", false, R"({"id":1})"},
        {"type not text", false, R"({"type":5,"id":1})"},
        {"focus before initialize", false, R"({"type":"focus","id":1})"},
        {"initialize without arguments", false, R"({"type":"initialize"})"},
        {"initialize with a text window id", false, R"({"type":"initialize","arguments":{"windowId":"7"}})"},
        {"second initialize", true, R"({"type":"initialize","arguments":{"windowId":8}})"},
        {"text id in a reply", true, R"({"type":"reply","id":"1","value":null})"},
        {"boolean id", true, R"({"type":"state","id":true})"},
        {"fractional id", true, R"({"type":"state","id":1.5})"},
        {"state without id", true, R"({"type":"state"})"},
    };
    for (const auto& [name, initialized, line] : cases) {
        SCOPED_TRACE(name);
        TearDown();
        terminated = 0;
        SetUp();
        start();
        std::vector<JorvKuvReply> replies;
        if (initialized) {
            initialize();
            // Leaves a call pending, so the case also shows what becomes of it when the pipe ends.
            // Its message is read off here to keep the output check below exact.
            guestCall("request", replies);
            ASSERT_TRUE(next());  // the "guest" message
        }
        raw(line + "\n");
        ASSERT_TRUE(test::spinUntil([&] { return terminated > 0; }));
        EXPECT_TRUE(runner->pipe()->isEnded());
        // Comes before the check for unread output because it collects whatever was written up to
        // the end. A violation gets no answer at all; the output just stops.
        EXPECT_TRUE(outputEnded());
        EXPECT_TRUE(unreadOutput().empty()) << unreadOutput();
        if (initialized) {
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0], JorvKuvReply(JorvKuvFailure{QStringLiteral("session_closed"),
                                                              QStringLiteral("Kelto 内核连接已结束")}));
        }
    }
}

// An unknown type with a valid id is not a violation: it gets a failure as its reply and the pipe
// stays open.
TEST_F(RunnerFixture, AnswersUnknownTypesAndGoesOn) {
    start();
    initialize();
    send(json(R"({"type":"minimize","id":3})"));
    EXPECT_EQ(next(), json(R"({"type":"reply","id":3,"value":{"jorvBridgeFailure":
        {"code":"unsupported_method","message":"不支持的窗口操作"}}})"));
    // A number with a zero fraction counts as a whole id, unlike the 1.5 that ends the pipe.
    send(json(R"({"type":"state","id":4.0})"));
    const auto state = next();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["id"], 4);
    EXPECT_EQ((*state)["value"]["windowId"], 7);
    EXPECT_FALSE(runner->pipe()->isEnded());
}

TEST_F(RunnerFixture, GuestCallsGoOutNumberedAndRepliesReachTheGuest) {
    start();
    initialize();
    std::vector<JorvKuvReply> replies;
    guestCall("ready", replies);
    guestCall("request", replies);
    guestCall("failed", replies);
    // Ids start at 1 and follow the order of the calls.
    for (int id = 1; id <= 3; ++id) {
        const auto call = next();
        ASSERT_TRUE(call);
        EXPECT_EQ((*call)["type"], "guest");
        EXPECT_EQ((*call)["id"], id);
        EXPECT_EQ((*call)["arguments"], json(R"({"x":1})"));
    }
    // Answered out of order, 2 before 1, so the replies list shows that the id decides which call
    // gets which reply. Id 3 comes without a "value" and reaches the guest as absent, and 99
    // belongs to no call.
    send(json(R"({"type":"reply","id":2,"value":{"jorvBridgeFailure":{"code":"denied","message":"不允许"}}})"));
    send(json(R"({"type":"reply","id":1.0,"value":{"ok":true}})"));
    send(json(R"({"type":"reply","id":3})"));
    send(json(R"({"type":"reply","id":99,"value":1})"));
    ASSERT_TRUE(test::spinUntil([&] { return replies.size() == 3; }));
    EXPECT_EQ(replies[0], JorvKuvReply(JorvKuvFailure{QStringLiteral("denied"), QStringLiteral("不允许")}));
    EXPECT_EQ(replies[1], JorvKuvReply(json(R"({"ok":true})")));
    EXPECT_TRUE(replies[2].isAbsent());
    EXPECT_FALSE(runner->pipe()->isEnded());
}

// At most 128 calls may wait for a reply. One more fails on the spot, without the event loop
// having to run.
TEST_F(RunnerFixture, The129thPendingCallIsBusyAndNothingIsWritten) {
    start();
    initialize();
    std::vector<JorvKuvReply> replies;
    for (int i = 0; i < 128; ++i) guestCall("request", replies);
    for (int id = 1; id <= 128; ++id) ASSERT_EQ((*next())["id"], id);
    guestCall("request", replies);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], JorvKuvReply(JorvKuvFailure{QStringLiteral("busy"), QStringLiteral("请求过多")}));
    EXPECT_FALSE(next(100));
    // Any reply frees a place, here the one for call 5. The next call gets id 129, so the refused
    // one used up no number.
    send(json(R"({"type":"reply","id":5,"value":null})"));
    ASSERT_TRUE(test::spinUntil([&] { return replies.size() == 2; }));
    guestCall("request", replies);
    EXPECT_EQ((*next())["id"], 129);
}

TEST_F(RunnerFixture, AnUnansweredCallTimesOutAfter35SecondsAndALateReplyIsIgnored) {
    start();
    initialize();
    std::vector<JorvKuvReply> replies;
    guestCall("request", replies);
    ASSERT_TRUE(next());
    // The limit is 35,000 ms: nothing happens at 34,999 and the call fails with the next
    // millisecond.
    clock->advance(34'999);
    EXPECT_TRUE(replies.empty());
    clock->advance(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0],
              JorvKuvReply(JorvKuvFailure{QStringLiteral("request_timeout"), QStringLiteral("请求结果尚未确认")}));
    send(json(R"({"type":"reply","id":1,"value":"late"})"));
    // Lines are handled in order, so once this request is answered the late reply before it has
    // been handled too, and the unchanged count means something.
    send(json(R"({"type":"state","id":2})"));
    ASSERT_TRUE(next());
    EXPECT_EQ(replies.size(), 1u);
    EXPECT_EQ(runner->pendingGuestCalls(), 0u);
}

TEST_F(RunnerFixture, ThePipesEndFailsPendingCallsAndClosesTheWindowQuietly) {
    start();
    initialize();
    std::vector<JorvKuvReply> replies;
    guestCall("request", replies);
    guestCall("request", replies);
    // A guarded pointer, so the checks below can tell a closed window from a deleted one.
    QPointer<KeltoJorvAppWindow> window = runner->window();
    closeInput();
    ASSERT_TRUE(test::spinUntil([&] { return terminated > 0; }));
    // By the time the runner terminates, both calls have already been answered with the failure.
    ASSERT_EQ(replies.size(), 2u);
    for (const auto& reply : replies) {
        EXPECT_EQ(reply, JorvKuvReply(
                             JorvKuvFailure{QStringLiteral("session_closed"), QStringLiteral("Kelto 内核连接已结束")}));
    }
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isClosed());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(RunnerFixture, ControlReachesTheGuestOnlyWhileItListens) {
    start();
    // This guest has cleared the bridge's receive, so the runner answers null for it and the
    // script's "start" does not run.
    initialize(json(R"({"package":{"script":{"listen":false}}})"));
    send(json(R"({"type":"control","id":1,"method":"start"})"));
    EXPECT_EQ(next(), json(R"({"type":"reply","id":1,"value":null})"));

    TearDown();
    SetUp();
    start();
    initialize();
    send(json(R"({"type":"control","id":1,"method":"notify","arguments":{"n":1}})"));
    auto record = next();
    ASSERT_TRUE(record);
    // The record holds the very "notify" that asked for it.
    EXPECT_EQ((*record)["value"]["received"], json(R"([{"method":"notify","arguments":{"n":1}}])"));
    // A method that is not text gets null as its reply and, unlike a bad id, leaves the pipe open.
    send(json(R"({"type":"control","id":2,"method":7})"));
    EXPECT_EQ(next(), json(R"({"type":"reply","id":2,"value":null})"));
    // Handled by the placeholder view beneath the scripted one. After it the bridge has no
    // receiver, so the same "notify" that returned a record before now returns null.
    send(json(R"({"type":"control","id":3,"method":"dispose"})"));
    EXPECT_EQ(next(), json(R"({"type":"reply","id":3,"value":null})"));
    // Invalidated: receive is gone, so the runner answers by itself.
    EXPECT_FALSE(runner->bridge()->receive);
    send(json(R"({"type":"control","id":4,"method":"notify"})"));
    EXPECT_EQ(next(), json(R"({"type":"reply","id":4,"value":null})"));
}

// The request's own reply goes out before the "closed" report, so the host is not left waiting for
// id 9.
TEST_F(RunnerFixture, CloseRepliesThenReportsClosedNotByTheUser) {
    start();
    initialize();
    send(json(R"({"type":"close","id":9})"));
    EXPECT_EQ(next(), json(R"({"type":"reply","id":9,"value":null})"));
    EXPECT_EQ(next(), json(R"({"type":"closed","byUser":false})"));
    EXPECT_EQ(terminated, 1);
}

TEST_F(RunnerFixture, AUserCloseReportsClosedByTheUser) {
    start();
    initialize();
    // Closing the window directly, not through a message, is what makes the report say byUser is
    // true.
    runner->window()->close();
    EXPECT_EQ(next(), json(R"({"type":"closed","byUser":true})"));
    EXPECT_EQ(terminated, 1);
}

TEST_F(RunnerFixture, AlertAnswersTrueOnlyForItsFirstButton) {
    start();
    initialize();
    // Without arguments the alert still opens, with empty text and a single default button.
    send(json(R"({"type":"alert","id":1})"));
    ASSERT_TRUE(test::spinUntil([&] { return runner->window()->openAlert() != nullptr; }));
    QMessageBox* box = runner->window()->openAlert();
    EXPECT_EQ(box->text(), QString());
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), QStringLiteral("好"));
    box->buttons()[0]->click();
    EXPECT_EQ(next(), json(R"({"type":"reply","id":1,"value":true})"));

    send(json(
        R"({"type":"alert","id":2,"arguments":{"title":"删除？","message":"不可恢复","confirm":"删除","cancel":"取消"}})"));
    ASSERT_TRUE(test::spinUntil([&] { return runner->window()->openAlert() != nullptr; }));
    box = runner->window()->openAlert();
    EXPECT_EQ(box->text(), QStringLiteral("删除？"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("不可恢复"));
    ASSERT_EQ(box->buttons().size(), 2);
    // Looked up by its label, so the test does not depend on the order in which the message box
    // lists its buttons.
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("取消")) button->click();
    }
    EXPECT_EQ(next(), json(R"({"type":"reply","id":2,"value":false})"));

    // An alert still open when the window closes answers false.
    send(json(R"({"type":"alert","id":3,"arguments":{"confirm":"好"}})"));
    ASSERT_TRUE(test::spinUntil([&] { return runner->window()->openAlert() != nullptr; }));
    send(json(R"({"type":"close","id":4})"));
    // The order matters to the host: first the reply to the close request, then false for the open
    // alert, and "closed" last, once no request is left unanswered.
    EXPECT_EQ(next(), json(R"({"type":"reply","id":4,"value":null})"));
    EXPECT_EQ(next(), json(R"({"type":"reply","id":3,"value":false})"));
    EXPECT_EQ(next(), json(R"({"type":"closed","byUser":false})"));
}

TEST_F(RunnerFixture, ResizeTakesAnyModeButWideAsPhone) {
    // Both variants share the rule for modes; they differ in the "materialBackend" member, which
    // only the Flutter state has.
    for (const JorvAppVariant variant : {JorvAppVariant::Web, JorvAppVariant::Flutter}) {
        SCOPED_TRACE(variant == JorvAppVariant::Web ? "web" : "flutter");
        TearDown();
        SetUp();
        start(variant);
        initialize();
        // Starts with wide, so the unknown mode that follows has to change the size back and
        // cannot pass by leaving the window as it was.
        send(json(R"({"type":"resize","id":1,"mode":"wide"})"));
        const Json wide = (*next())["value"];
        send(json(R"({"type":"resize","id":2,"mode":"tablet"})"));
        const Json other = (*next())["value"];
        send(json(R"({"type":"resize","id":3})"));
        const Json none = (*next())["value"];
        send(json(R"({"type":"resize","id":4,"mode":"phone"})"));
        const Json phone = (*next())["value"];
        // Whole states are compared, so an unknown or missing mode must match "phone" in every
        // member.
        EXPECT_EQ(other, phone);
        EXPECT_EQ(none, phone);
        EXPECT_NE(wide["width"], phone["width"]);
        EXPECT_EQ(phone.contains("materialBackend"), variant == JorvAppVariant::Flutter);
        // The state is the window's own, as the window reports it.
        EXPECT_EQ(phone["width"], runner->window()->width());
        EXPECT_EQ(phone["contentHeight"], runner->window()->guestView()->widget()->height());
    }
}

TEST_F(RunnerFixture, ManageMenuChoicesAreReportedUntilTheWindowCloses) {
    start();
    initialize(json(R"({"owner":true})"));
    runner->window()->choose(QStringLiteral("stop"));
    // A choice that is not text is dropped. The state request below proves it: its reply is the
    // next line after the "stop" report, with nothing in between.
    runner->window()->choose(42);
    EXPECT_EQ(next(), json(R"({"type":"menu","action":"stop"})"));
    send(json(R"({"type":"state","id":1})"));
    EXPECT_EQ((*next())["type"], "reply");
    QPointer<KeltoJorvAppWindow> window = runner->window();
    window->close();
    EXPECT_EQ((*next())["type"], "closed");
    ASSERT_TRUE(window);
    // The window object outlives its closing and can still be asked to choose, but nothing is
    // reported any more.
    window->choose(QStringLiteral("jobs"));
    EXPECT_FALSE(next(100));
}

}  // namespace
}  // namespace kelto
