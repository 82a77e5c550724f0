// "kelto/desktop_test_window" with the packaged desktop test application of
// the build tree, on the shared X server, and with launchers that answer
// late or with the wrong application.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/process_tree.h"
#include "engine/testing/test_support.h"
#include "host/kelto_desktop_test_window.h"
#include "host/tests/channel_test_support.h"
#include "host/tests/x11_windows.h"

using namespace kelto;
using namespace kelto::test;

namespace {

const QString kChannel = QStringLiteral("kelto/desktop_test_window");

QString packagedBundle() { return binaryDir() + "/Helpers/Kelto Desktop Test.app"; }

// The system's launcher, its answer held until the test lets it go.
class HeldLauncher final : public KeltoApplicationLauncher {
public:
    std::optional<Launch> held;
    int opens = 0;
    std::function<void(Launch)> done;
    void open(const QString& bundle, std::function<void(Launch)> answer) override {
        ++opens;
        done = std::move(answer);
        m_system->open(bundle, [this](Launch launch) { held = std::move(launch); });
    }
    void release() { std::exchange(done, nullptr)(std::move(*held)); }

private:
    std::shared_ptr<KeltoApplicationLauncher> m_system = KeltoApplicationLauncher::system();
};

// Answers at once (on a later turn) with some other process: this test.
class WrongLauncher final : public KeltoApplicationLauncher {
public:
    class ThisProcess final : public KeltoRunningApplication {
    public:
        qint64 processIdentifier() const override { return QCoreApplication::applicationPid(); }
        bool isTerminated() const override { return false; }
        bool terminate() override {
            ++terminations;
            return true;
        }
        int terminations = 0;
    };
    std::shared_ptr<ThisProcess> application = std::make_shared<ThisProcess>();
    void open(const QString&, std::function<void(Launch)> answer) override {
        QTimer::singleShot(0, [answer, app = application] { answer({app, {}}); });
    }
};

bool ends(qint64 pid) {
    return spinUntil([pid] { return !proctree::isRunning(pid); }, 15000);
}

class DesktopTestWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server (scripts/test runs Xvfb)";
        // The test application draws on the X server, whatever this test uses.
        m_env.set("QT_QPA_PLATFORM", "xcb");
    }

    void make(std::shared_ptr<KeltoApplicationLauncher> launcher, const QString& location = packagedBundle()) {
        KeltoDesktopTestWindow::Options options;
        options.location = location;
        options.expectedIdentifier = KELTO_MAKER_PREFIX ".kelto.desktop-test";
        options.launcher = std::move(launcher);
        options.clock = &m_clock;
        m_window = std::make_shared<KeltoDesktopTestWindow>(options);
        m_messenger = std::make_unique<Messenger>();
        MethodChannel(kChannel, m_messenger.get(), ChannelSide::Host)
            .setMethodCallHandler(KeltoDesktopTestWindow::channelHandler(m_window));
    }
    ChannelAnswer call(const QString& method, const Json& arguments = nullptr) {
        return callChannel(*m_messenger, kChannel, method, arguments);
    }
    // Starts "start" without waiting; its answer lands in `into`.
    void startCall(std::optional<ChannelAnswer>* into) {
        auto run = [](Messenger* messenger, std::optional<ChannelAnswer>* into) -> QCoro::Task<void> {
            ChannelAnswer answer;
            try {
                auto call = messenger->send(ChannelSide::Interface, kChannel, "start", nullptr);
                answer.value = co_await call;
            } catch (const ChannelError& e) {
                answer.code = e.code();
                answer.message = e.message();
            }
            *into = answer;
        };
        detach(run(m_messenger.get(), into), "test start");
    }

    ScopedEnv m_env;
    ManualClock m_clock;
    std::shared_ptr<KeltoDesktopTestWindow> m_window;
    std::unique_ptr<Messenger> m_messenger;
};

}  // namespace

TEST_F(DesktopTestWindow, StartShowsThePackagedWindowAndCloseEndsIt) {
    make(KeltoApplicationLauncher::system());
    EXPECT_EQ(call("available").value, Json(true));
    EXPECT_EQ(call("available", Json{{"ignored", 1}}).value, Json(true));
    const ChannelAnswer started = call("start");
    ASSERT_TRUE(started.value) << describe(started);
    const QString lease = jsonToQString(started.value->value("lease", ""));
    const qint64 pid = started.value->value("pid", qint64(0));
    EXPECT_TRUE(
        QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(lease).hasMatch());
    EXPECT_EQ(started.value->value("bundle_id", ""), KELTO_MAKER_PREFIX ".kelto.desktop-test");
    EXPECT_EQ(started.value->size(), 3u);
    // The packaged program itself, with its window on the screen.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath(),
              QFileInfo(packagedBundle() + "/Contents/MacOS/kelto-desktop-test-app").canonicalFilePath());
    EXPECT_TRUE(spinUntil([&] { return showsWindowOf(pid, "Kelto Desktop Test"); }, 15000));

    const ChannelAnswer busy = call("start");
    EXPECT_EQ(busy.code, "test_window_busy");
    EXPECT_EQ(busy.message, "已有测试窗口，请使用或关闭它后重试。");
    // Only the held lease, alone, closes it.
    for (const Json& arguments :
         {Json(), Json::object(), Json{{"lease", "0"}}, Json{{"lease", 1}},
          Json{{"lease", qStringToJson(lease)}, {"extra", true}}, Json{{"lease", qStringToJson(lease.toLower())}}}) {
        const ChannelAnswer refused = call("close", arguments);
        EXPECT_EQ(refused.code, "test_window_lease_invalid") << arguments.dump();
        EXPECT_EQ(refused.message, "测试窗口已变化，未关闭任何其他应用。");
    }
    EXPECT_TRUE(proctree::isRunning(pid));
    EXPECT_EQ(call("close", Json{{"lease", qStringToJson(lease)}}).value, Json(true));
    EXPECT_TRUE(ends(pid));
    EXPECT_EQ(call("close", Json{{"lease", qStringToJson(lease)}}).code, "test_window_lease_invalid");
    EXPECT_TRUE(call("quit").notImplemented);
}

TEST_F(DesktopTestWindow, AWindowTheUserClosedIsReplacedOnTheNextStart) {
    make(KeltoApplicationLauncher::system());
    const ChannelAnswer first = call("start");
    ASSERT_TRUE(first.value) << describe(first);
    const qint64 pid = first.value->value("pid", qint64(0));
    ::kill(pid_t(pid), SIGTERM);  // the user quits it
    ASSERT_TRUE(ends(pid));
    // Busy only until this program has seen it end.
    ChannelAnswer second;
    ASSERT_TRUE(spinUntil(
        [&] {
            second = call("start");
            return second.code != "test_window_busy";
        },
        15000));
    ASSERT_TRUE(second.value) << describe(second);
    EXPECT_NE(second.value->value("pid", qint64(0)), pid);
    // The new lease replaced the old one.
    EXPECT_EQ(call("close", Json{{"lease", first.value->value("lease", "")}}).code, "test_window_lease_invalid");
    EXPECT_EQ(call("close", Json{{"lease", second.value->value("lease", "")}}).value, Json(true));
    EXPECT_TRUE(ends(second.value->value("pid", qint64(0))));
}

TEST_F(DesktopTestWindow, ALateAnswerTimesOutAndItsApplicationIsEnded) {
    auto launcher = std::make_shared<HeldLauncher>();
    make(launcher);
    std::optional<ChannelAnswer> answer;
    startCall(&answer);
    ASSERT_TRUE(spinUntil([&] { return launcher->held.has_value(); }, 15000));
    ASSERT_TRUE(launcher->held->application) << launcher->held->error.toStdString();
    const qint64 pid = launcher->held->application->processIdentifier();
    m_clock.advance(14999);
    EXPECT_FALSE(answer);
    m_clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->code, "test_window_timeout");
    EXPECT_EQ(answer->message, "测试窗口启动超时；不会自动重试。");
    // Still opening until the system answers.
    EXPECT_EQ(call("start").code, "test_window_busy");
    EXPECT_EQ(launcher->opens, 1);
    launcher->release();
    EXPECT_TRUE(ends(pid));
    EXPECT_EQ(call("close", Json{{"lease", "x"}}).code, "test_window_lease_invalid");
}

TEST_F(DesktopTestWindow, AnApplicationThatIsNotThePackagedOneFails) {
    auto launcher = std::make_shared<WrongLauncher>();
    make(launcher);
    const ChannelAnswer answer = call("start");
    EXPECT_EQ(answer.code, "test_window_failed");
    EXPECT_EQ(answer.message, "无法启动包内测试窗口。");
    EXPECT_EQ(launcher->application->terminations, 0);
    // Nothing is held: no lease closes anything.
    EXPECT_EQ(call("close", Json{{"lease", "x"}}).code, "test_window_lease_invalid");
}

TEST_F(DesktopTestWindow, AMissingOrForeignBundleIsUnavailable) {
    QTemporaryDir dir;
    const QString foreign = dir.path() + "/Kelto Desktop Test.app";
    QDir().mkpath(foreign + "/Contents");
    QByteArray plist = readFile(packagedBundle() + "/Contents/Info.plist");
    plist.replace(".kelto.desktop-test", ".kelto.other");
    writeFile(foreign + "/Contents/Info.plist", plist);
    for (const QString& location : {foreign, dir.path() + "/missing.app"}) {
        auto launcher = std::make_shared<HeldLauncher>();
        make(launcher, location);
        EXPECT_EQ(call("available").value, Json(false));
        const ChannelAnswer answer = call("start");
        EXPECT_EQ(answer.code, "test_window_unavailable");
        EXPECT_EQ(answer.message, "当前安装包不含安全测试窗口。");
        EXPECT_EQ(launcher->opens, 0);
    }
    make(std::make_shared<HeldLauncher>());
    EXPECT_EQ(call("start", Json::object()).code, "test_window_unavailable");
}
