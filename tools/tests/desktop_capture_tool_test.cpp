// kelto-desktop-capture end to end: a real window of the desktop test
// application on an X server of the test's own, the login manager on a
// private bus, Tesseract reading the capture.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImageReader>
#include <QProcessEnvironment>

#include <sys/stat.h>

#include "tools/kelto_desktop_capture.h"
#include "tools/kelto_tool_json.h"
#include "tools/tests/tool_test_support.h"

using namespace kelto;
using namespace kelto::test;

namespace {

// The bundle id under which the tool must report the test application's window.
const QString kTestApp = QStringLiteral("ai.zemtrel.kelto.desktop-test");

// What one run of the tool gave. The answer stays null when the output held no JSON line.
struct ToolRun {
    int exitCode = -1;
    Json answer;
};

// Runs the tool once with the request as its only argument. The checks on its output apply to each
// run, refusals included: nothing on stderr and exactly one line on stdout. They are EXPECTs
// because an ASSERT can't be used in a function that returns a value.
ToolRun capture(const Json& request, const QProcessEnvironment& environment) {
    ChildOptions options;
    options.environment = environment;
    Child child(program(QStringLiteral("kelto-desktop-capture")), {dumpJsonString(request)}, options);
    const ChildResult result = child.wait(30000);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.err, QByteArray()) << result.err.constData();
    // One sorted, compact line and nothing else.
    EXPECT_EQ(result.out.count('\n'), 1) << result.out.constData();
    EXPECT_TRUE(linesAreSortedCompact(result.out)) << result.out.constData();
    const auto lines = jsonLines(result.out);
    // value(0) gives a null answer when there is no line, where an index would be out of range.
    return {result.exitCode, lines.value(0)};
}

// Recognition may put spaces between Chinese characters, so they are removed before such text is
// compared.
QString withoutSpaces(QString text) {
    text.remove(QLatin1Char(' '));
    return text;
}

}  // namespace

// Starts a display, a login manager and the test application for each test. Members are destroyed
// in reverse order, so the application ends before the display its window is on.
class DesktopCaptureTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_display.started());
        ASSERT_TRUE(m_logind.started());
        m_environment = m_display.environment();
        ChildOptions options;
        // The title test later sends a command through the application's standard input, so it has
        // to stay open.
        options.keepInputOpen = true;
        options.environment = m_environment;
        m_app = std::make_unique<Child>(program(QStringLiteral("kelto-desktop-test-app")),
                                        QStringList{"--title", "Capture Check", "--expire-ms", "60000"}, options);
        // The application prints "ready" and its window id on one line. Waiting for that line
        // gives the tests an id to look for; a failed ASSERT here keeps the test body from
        // running.
        ASSERT_TRUE(m_app->waitForLines(1, 20000));
        const QList<QByteArray> ready = m_app->output().trimmed().split(' ');
        ASSERT_EQ(ready.value(0), "ready");
        m_windowId = ready.value(1).toULongLong();
    }

    // Hides the free function of the same name, which is why runs in a different environment are
    // written as ::capture.
    ToolRun capture(const Json& request) { return ::capture(request, m_environment); }

    // Finds the test window by the id the application printed. It returns a JSON null when the
    // window isn't listed, so callers check for that before reading any field.
    Json listedTestWindow() {
        const ToolRun run = capture(Json{{"operation", "list_windows"}});
        EXPECT_EQ(run.exitCode, 0);
        // A refusal has no "windows" key; the empty default then makes the loop do nothing.
        for (const auto& w : run.answer.value("windows", Json::array())) {
            if (w.at("window_id") == m_windowId) return w;
        }
        return nullptr;
    }

    TempHome m_home;
    PrivateDisplay m_display;
    LogindStandin m_logind;
    QProcessEnvironment m_environment;
    std::unique_ptr<Child> m_app;
    quint64 m_windowId = 0;
};

// Passes the listed values on to validation and then to capture, the order in which the operations
// build on each other.
TEST_F(DesktopCaptureTool, ListsValidatesAndCapturesTheTestWindow) {
    const Json listed = listedTestWindow();
    ASSERT_FALSE(listed.is_null());
    EXPECT_EQ(listed.at("bundle_id"), kTestApp.toStdString());
    EXPECT_EQ(listed.at("title"), "Capture Check");
    EXPECT_EQ(listed.at("pid"), m_app->processId());
    EXPECT_EQ(listed.at("on_screen"), true);
    EXPECT_EQ(listed.at("bounds"), (Json{{"height", 240}, {"width", 640}, {"x", 20}, {"y", 20}}));
    // Only the prefix with the pid is known beforehand; what follows it depends on the run.
    EXPECT_TRUE(QString::fromStdString(listed.at("process_identity").get<std::string>())
                    .startsWith(QStringLiteral("linux:%1:").arg(m_app->processId())));

    Json request{{"window_id", listed.at("window_id")},
                 {"pid", listed.at("pid")},
                 {"bundle_id", listed.at("bundle_id")},
                 {"process_identity", listed.at("process_identity")},
                 {"require_process_identity", true}};
    request["operation"] = "validate_window";
    const ToolRun validated = capture(request);
    EXPECT_EQ(validated.exitCode, 0);
    // Validation returns the same object as the listing, field for field.
    EXPECT_EQ(validated.answer.at("target"), listed);

    const QString path = m_home.file("captures/one/shot.png");
    request["operation"] = "capture_window";
    request["path"] = path.toStdString();
    const ToolRun captured = capture(request);
    ASSERT_EQ(captured.exitCode, 0) << dumpJson(captured.answer);
    EXPECT_EQ(captured.answer.at("path"), path.toStdString());
    const Json& target = captured.answer.at("target");
    EXPECT_EQ(target.at("window_id"), listed.at("window_id"));
    EXPECT_EQ(target.at("text_source"), "local_ocr_untrusted");
    // 640 × 240 points at two pixels a point.
    EXPECT_EQ(target.at("pixel_width"), 1280);
    EXPECT_EQ(target.at("pixel_height"), 480);
    EXPECT_EQ(QImageReader(path).size(), QSize(1280, 480));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QString text = QString::fromStdString(target.at("visible_text").get<std::string>());
    EXPECT_TRUE(text.contains(QStringLiteral("Kelto desktop capture check"))) << text.toStdString();
    // The window also shows a Chinese line, so this needs both languages to be recognised.
    EXPECT_TRUE(withoutSpaces(text).contains(QStringLiteral("桌面截图测试窗口"))) << text.toStdString();
    const QString artifact = artifactDir(QStringLiteral("desktop-capture")) + "/test-window.png";
    // QFile::copy doesn't overwrite, so an image left by an earlier run has to go first.
    QFile::remove(artifact);
    QFile::copy(path, artifact);

    // Without its language data recognition fails quietly: the capture stands.
    QProcessEnvironment noData = m_environment;
    // Tesseract looks for its language data in the folder this variable names. It is set in a
    // copy, so m_environment stays as it was.
    noData.insert("TESSDATA_PREFIX", m_home.file("no-tessdata"));
    // A new path, because the first one now holds a file and would be refused.
    request["path"] = m_home.file("captures/two.png").toStdString();
    const ToolRun unread = ::capture(request, noData);
    ASSERT_EQ(unread.exitCode, 0) << dumpJson(unread.answer);
    EXPECT_EQ(unread.answer.at("target").at("text_source"), "ocr_unavailable");
    EXPECT_EQ(unread.answer.at("target").at("visible_text"), "");
    // The wording isn't fixed here; there only has to be some reason given.
    EXPECT_NE(unread.answer.at("target").value("text_error", std::string()), "");
    EXPECT_TRUE(QFileInfo::exists(m_home.file("captures/two.png")));
}

TEST_F(DesktopCaptureTool, ATitleChangeIsSeenAndALockRefusesWindowWork) {
    m_app->write("title Renamed Check\n");
    // Line one was "ready", so a second line means the application has answered the title command,
    // and the listing comes after that.
    ASSERT_TRUE(m_app->waitForLines(2));
    const Json listed = listedTestWindow();
    ASSERT_FALSE(listed.is_null());
    EXPECT_EQ(listed.at("title"), "Renamed Check");

    m_logind.send("locked true");
    // A lock is a normal answer to this question, with exit code 0, whereas the listing below
    // fails because of it.
    ToolRun run = capture(Json{{"operation", "session_status"}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.answer, (Json{{"ok", true}, {"session_state", "locked"}, {"session_status_version", 1}}));
    run = capture(Json{{"operation", "list_windows"}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.answer, (Json{{"error", "desktop_session_locked"}, {"ok", false}}));
    // The permissions are reported as present even while the session is locked.
    run = capture(Json{{"operation", "status"}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.answer, (Json{{"accessibility", true},
                                {"ok", true},
                                {"screen_recording", true},
                                {"supported", true},
                                {"target_identity_version", 1}}));
}

// On X11 access means a display connection, so a missing DISPLAY is reported as missing
// permission. The rest of the environment is kept, so the session check still passes and doesn't
// hide that error.
TEST_F(DesktopCaptureTool, WithoutADisplayThereIsNoScreenAccess) {
    QProcessEnvironment environment = m_environment;
    environment.remove("DISPLAY");
    ToolRun run = ::capture(Json{{"operation", "list_windows"}}, environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.answer, (Json{{"error", "screen_recording_required"}, {"ok", false}}));
    run = ::capture(Json{{"operation", "request_permission"}}, environment);
    EXPECT_EQ(run.exitCode, 0);
    // Asking can't provide a display, so the request succeeds as a request and still reports no
    // access.
    EXPECT_EQ(run.answer.at("screen_recording"), false);
    EXPECT_EQ(run.answer.at("accessibility"), false);
}

// Under a compositing manager the pixels come from the window's own pixmap,
// read on an X server of the test's own so that no other test is composited.
// The window hangs half off the screen: only its pixmap holds the whole line.
TEST(DesktopCaptureComposited, ReadsTheWindowPixmap) {
    TempHome home;
    PrivateDisplay display;
    ASSERT_TRUE(display.started());
    ChildOptions options;
    options.environment = display.environment();
    Child manager("xcompmgr", {"-n"}, options);
    ASSERT_TRUE(spinUntil(
        [&] {
            return runChild("xprop", {"-display", display.name(), "-root", "-notype", "_NET_WM_CM_S0"}).exitCode == 0 &&
                   !manager.isDone();
        },
        5000));
    LogindStandin logind;
    ASSERT_TRUE(logind.started());
    options.keepInputOpen = true;
    // The application and the tool both run with these options, so the tool asks this test's login
    // manager about the session.
    options.environment->insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromUtf8(logind.address()));
    // The window is 640 points wide and starts at 700, so it would reach to 1340, past the right
    // edge of the screen.
    Child app(program(QStringLiteral("kelto-desktop-test-app")),
              {"--title", "Composited", "--expire-ms", "60000", "--position", "700,100"}, options);
    ASSERT_TRUE(app.waitForLines(1, 20000));
    const quint64 windowId = app.output().trimmed().split(' ').value(1).toULongLong();

    const QString path = home.file("composited.png");
    Json request{{"operation", "capture_window"},
                 {"window_id", windowId},
                 {"pid", app.processId()},
                 {"bundle_id", kTestApp.toStdString()},
                 {"path", path.toStdString()}};
    options.environment->insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromUtf8(logind.address()));
    const ToolRun run = capture(request, *options.environment);
    ASSERT_EQ(run.exitCode, 0) << dumpJson(run.answer);
    const QString text = QString::fromStdString(run.answer.at("target").at("visible_text").get<std::string>());
    EXPECT_TRUE(text.contains(QStringLiteral("Kelto desktop capture check"))) << text.toStdString();
    // The full 640 × 240 points at two pixels each, not just the part that is on the screen.
    EXPECT_EQ(QImageReader(path).size(), QSize(1280, 480));
    const QString artifact = artifactDir(QStringLiteral("desktop-capture")) + "/composited-window.png";
    QFile::remove(artifact);
    QFile::copy(path, artifact);
}
