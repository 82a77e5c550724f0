// The real Kelto window, driven as a user would: on an X server, a D-Bus
// session and keyring of the test's own, with the account service and agent
// runtime stand-ins and a throwaway home. Keys and clicks go in with
// xdotool; what the window shows is read back from its pixels (saved as
// build/test-artifacts/shell/e2e-*.png) by the capture tool's text
// recognition, and what it keeps from the account's session file.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

#include "app/accounts/account_storage_identity.h"
#include "app/accounts/local_session_state.h"
#include "app/accounts/tests/account_service_standin.h"
#include "engine/json.h"
#include "engine/json_read.h"
#include "engine/testing/test_support.h"
#include "runner/testing/jorv_runner_driver.h"
#include "tools/kelto_lazy_recogniser.h"
#include "tools/kelto_x11_window_source.h"

using namespace kelto;

namespace {

const QString kEmail = QStringLiteral("e2e@zemtrel.test");
const QString kPassword = QStringLiteral("open sesame");
const QString kPrompt = QStringLiteral("Say hello to the garden");
const QString kAnswer = QStringLiteral("Hello from the stand-in");

// Whether recognised text holds `wanted`, compared on letters and digits
// only: recognition drops or invents spaces and reads a stray mark now and
// then ("He©llo").
QString squeezed(const QString& text) {
    QString out;
    for (const QChar c : text)
        if (c.isLetterOrNumber()) out += c.toLower();
    return out;
}
bool shows(const QString& text, const QString& wanted) { return squeezed(text).contains(squeezed(wanted)); }

// A D-Bus session with an unlocked keyring, alive for the whole test so the
// second start finds the login the first one saved.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        m_process.setProgram(QStringLiteral("dbus-run-session"));
        m_process.setArguments({QStringLiteral("--"), test::sourceDir() + QStringLiteral("/scripts/with-keyring"),
                                QStringLiteral("sh"), QStringLiteral("-c"),
                                QStringLiteral("echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000)) return;
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine() && timer.elapsed() < 15000) m_process.waitForReadyRead(200);
        if (m_process.canReadLine()) m_address = QString::fromUtf8(m_process.readLine().trimmed());
    }
    ~PrivateSessionBus() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    const QString& address() const { return m_address; }

private:
    QProcess m_process;
    QString m_address;
};

// One run of build/bin/Kelto on the test's display. Its start-up stages
// (KELTO_STARTUP_PROFILE) arrive as JSON lines on standard error.
class KeltoRun {
public:
    explicit KeltoRun(const QProcessEnvironment& env) {
        m_process.setProcessEnvironment(env);
        m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/Kelto"));
        m_process.start();
        m_process.waitForStarted(5000);
    }
    ~KeltoRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    bool sawStage(const QString& name) {
        read();
        return m_stages.contains(name);
    }
    bool waitForStage(const QString& name, int ms = 30000) {
        return test::spinUntil([&] { return sawStage(name) || !running(); }, ms) && sawStage(name);
    }
    // The exit status of a normal exit; -1 for a crash, -2 while it runs.
    int waitForExit(int ms) {
        if (!test::spinUntil([&] { return !running(); }, ms)) return -2;
        read();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    const QByteArray& errorOutput() {
        read();
        return m_stderr;
    }

private:
    void read() {
        const QByteArray more = m_process.readAllStandardError();
        m_stderr += more;
        m_pending += more;
        qsizetype nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(nl);
            m_pending.remove(0, nl + 1);
            if (!line.startsWith('{')) continue;  // Qt's own warnings
            try {
                const Json j = parseJson(line);
                if (jsonread::string(j, "event") == "kelto_startup") m_stages << jsonread::string(j, "stage");
            } catch (const FormatError&) {
            }
        }
    }

    QProcess m_process;
    QByteArray m_stderr;
    QByteArray m_pending;
    QStringList m_stages;
};

}  // namespace

class ShellEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "dbus-run-session", "gnome-keyring-daemon", "node"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool << " (scripts/bootstrap installs it)";
        }
        ASSERT_TRUE(m_display.started()) << "no X server of the test's own";
        ASSERT_FALSE(m_bus.address().isEmpty()) << "no D-Bus session of the test's own";
        // The capture reads $DISPLAY when it first connects.
        m_env.set("DISPLAY", m_display.name().toUtf8());
        m_artifacts = test::artifactDir(QStringLiteral("shell"));
    }

    QProcessEnvironment keltoEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_home.path());
        env.insert("XDG_DATA_HOME", m_home.file(".local/share"));
        env.insert("XDG_CONFIG_HOME", m_home.file(".config"));
        env.insert("XDG_CACHE_HOME", m_home.file(".cache"));
        env.insert("DISPLAY", m_display.name());
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("KELTO_STARTUP_PROFILE", "1");
        env.insert("KELTO_ACCOUNT_AUTH_BASE_URL", m_accounts.baseUrl());
        env.insert("KELTO_ACCOUNT_API_BASE_URL", m_accounts.baseUrl());
        env.insert("KELTO_BRIDGE_ROOT", test::sourceDir() + "/standins/agent-runtime");
        env.insert("KELTO_STANDIN_RECORD_DIR", m_records.path());
        env.remove("KELTO_JORV_RUNTIME_ROOT");
        return env;
    }

    // The account's profile folder, as the stand-in's password sign-in names
    // the account ("acct-" and the e-mail address).
    QString profileFolder() const {
        const QString key =
            AccountStorageIdentity("acct-" + kEmail, QStringLiteral("zemtrel"), m_accounts.baseUrl()).key();
        return m_home.file(".local/share/WendrixFlutter/profiles/v2/") + key;
    }

    // Two stored conversations, the garden one open.
    void seedConversations() const {
        const QByteArray state = R"({
  "schemaVersion": 1,
  "activeProjectId": "e2e-garden",
  "projects": {
    "e2e-garden": {"title": "Garden plans", "messages": [
      {"author": "你", "text": "Which seeds first", "createdAt": "2026-12-01T09:00:00.000", "metadata": {"kind": "user"}},
      {"author": "Kelto", "text": "Peas and radishes", "createdAt": "2026-12-01T09:00:05.000", "metadata": {"kind": "assistant"}}
    ], "updatedAt": "2026-12-01T09:00:05.000"},
    "e2e-quarterly": {"title": "Quarterly figures", "messages": [
      {"author": "你", "text": "Sum the sales", "createdAt": "2026-11-20T10:00:00.000", "metadata": {"kind": "user"}}
    ], "updatedAt": "2026-11-20T10:00:00.000"}
  },
  "updatedAt": "2026-12-01T09:00:05.000"
})";
        test::writeFile(profileFolder() + "/session_state.json", state);
    }

    // Kelto's top-level window on the display, once it is viewable.
    QString waitForWindow(const KeltoRun& run) {
        QString found;
        test::spinUntil(
            [&] {
                const auto out = m_display.xdotool(
                    {"search", "--onlyvisible", "--pid", QString::number(run.pid()), "--name", "^Kelto$"});
                if (out && !out->trimmed().isEmpty()) found = QString::fromUtf8(out->trimmed()).split('\n').last();
                return !found.isEmpty();
            },
            30000);
        return found;
    }

    QRect geometryOf(const QString& window) {
        const auto out = m_display.xdotool({"getwindowgeometry", "--shell", window});
        if (!out) return {};
        QMap<QString, int> values;
        for (const QByteArray& line : out->split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0) values[QString::fromUtf8(line.left(eq))] = line.mid(eq + 1).toInt();
        }
        return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
    }

    bool focus(const QString& window) { return m_display.xdotool({"windowfocus", "--sync", window}).has_value(); }
    bool click(const QString& window, QPoint at) {
        return m_display
            .xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()), "click", "1"})
            .has_value();
    }
    bool type(const QString& text) { return m_display.xdotool({"type", "--delay", "25", text}).has_value(); }
    bool key(const QString& keys) { return m_display.xdotool({"key", keys}).has_value(); }

    // The window's pixels, saved as e2e-<name>.png.
    QImage screenshot(const QString& window, const QString& name) {
        DesktopWindow target;
        target.windowId = window.toUInt(nullptr, 0);
        QImage image;
        try {
            image = m_pixels.capture(target);
        } catch (const Failure& failure) {
            ADD_FAILURE() << "capture failed: " << failure.message().toStdString();
            return {};
        }
        if (!name.isEmpty()) image.save(m_artifacts + "/e2e-" + name + ".png");
        return image;
    }

    // The text the window shows, as recognition reads it (doubled first:
    // the interface's small type reads far better that way).
    QString visibleText(const QString& window, const QString& name = {}) {
        const QImage image = screenshot(window, name);
        if (image.isNull()) return {};
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG");
        try {
            return m_recogniser.recognise(png);
        } catch (const Failure& failure) {
            ADD_FAILURE() << "recognition failed: " << failure.message().toStdString();
            return {};
        }
    }

    // Waits until the window shows every text of `wanted`; the last reading.
    QString waitForText(const QString& window, const QStringList& wanted, const QString& name, int ms = 30000) {
        QString text;
        auto all = [&] {
            return std::all_of(wanted.begin(), wanted.end(), [&](const QString& w) { return shows(text, w); });
        };
        QElapsedTimer timer;
        timer.start();
        do {
            text = visibleText(window);
            if (all()) break;
            test::spinFor(300);
        } while (timer.elapsed() < ms);
        screenshot(window, name);  // the picture of the moment it was seen (or given up)
        return text;
    }

    // Where a user clicks, found from the window's size: the launch page's
    // e-mail field and the workbench's composer.
    // The page's form is centred in its right-hand pane (from 56 % of the
    // width), the field 78 px above the middle.
    static QPoint emailFieldAt(QSize window) { return {window.width() * 78 / 100, window.height() / 2 - 78}; }
    static QPoint composerAt(QSize window) { return {window.width() / 2, window.height() - 80}; }

    // The request lines the agent runtime stand-in received.
    QString recordedPrompt() const { return QString::fromUtf8(test::readFile(m_records.path() + "/request.jsonl")); }

    std::optional<LocalSessionState> storedState() const {
        try {
            return LocalSessionState::fromJson(parseJson(test::readFile(profileFolder() + "/session_state.json")));
        } catch (const Failure&) {
            return std::nullopt;
        }
    }

    test::JorvTestDisplay m_display;
    test::ScopedEnv m_env;
    test::TempHome m_home;
    PrivateSessionBus m_bus;
    test::AccountServiceStandIn m_accounts;
    QTemporaryDir m_records;
    KeltoX11WindowSource m_pixels;
    KeltoLazyRecogniser m_recogniser;
    QString m_artifacts;
};

TEST_F(ShellEndToEnd, SignInAskRestoreWithTheAnswer) {
    seedConversations();

    // First start: the launch page, and a password sign-in typed into it.
    {
        KeltoRun kelto(keltoEnvironment());
        ASSERT_TRUE(kelto.waitForStage("first_frame.rasterized")) << kelto.errorOutput().toStdString();
        const QString window = waitForWindow(kelto);
        ASSERT_FALSE(window.isEmpty());
        const QRect frame = geometryOf(window);
        ASSERT_FALSE(frame.isEmpty());
        ASSERT_TRUE(focus(window));
        const QString launch = waitForText(window, {"name@example.com"}, "1-launch", 15000);
        ASSERT_TRUE(shows(launch, "name@example.com")) << launch.toStdString();

        ASSERT_TRUE(click(window, emailFieldAt(frame.size())));
        ASSERT_TRUE(type(kEmail));
        ASSERT_TRUE(key("Return"));  // on to the password
        ASSERT_TRUE(type(kPassword));
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(kelto.waitForStage("workspace.revealed")) << kelto.errorOutput().toStdString();
        const Json logins = m_accounts.requestsTo("/v1/auth/login");
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0]["body"]["email"], kEmail.toStdString());

        // The workbench with the stored conversations in its sidebar.
        const QString workbench =
            waitForText(window, {"Garden plans", "Quarterly figures", "Peas and radishes"}, "2-workbench");
        EXPECT_TRUE(shows(workbench, "Garden plans")) << workbench.toStdString();
        EXPECT_TRUE(shows(workbench, "Quarterly figures")) << workbench.toStdString();
        EXPECT_TRUE(shows(workbench, "Peas and radishes")) << workbench.toStdString();  // the open one
        EXPECT_FALSE(shows(workbench, "name@example.com")) << workbench.toStdString();

        // A prompt into the composer; the stand-in's answer in the conversation.
        ASSERT_TRUE(click(window, composerAt(frame.size())));
        ASSERT_TRUE(type(kPrompt));
        ASSERT_TRUE(key("Return"));
        const QString answered = waitForText(window, {kPrompt, kAnswer}, "3-answer", 60000);
        EXPECT_TRUE(shows(answered, kPrompt)) << answered.toStdString();
        EXPECT_TRUE(shows(answered, kAnswer)) << answered.toStdString();
        EXPECT_TRUE(recordedPrompt().contains(kPrompt));

        ASSERT_TRUE(key("ctrl+q"));
        EXPECT_EQ(kelto.waitForExit(15000), 0) << kelto.errorOutput().toStdString();
    }

    // The exchange is kept in the account's session file, beside the seeded
    // conversations.
    const std::optional<LocalSessionState> stored = storedState();
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->findProject("e2e-quarterly"));
    const LocalProjectSession* garden = stored->findProject("e2e-garden");
    ASSERT_TRUE(garden);
    // (kind, text) of each message, in order.
    QStringList messages;
    for (const LocalChatMessage& message : garden->messages)
        messages << message.metadataValue("kind").value_or("") + ": " + message.text.trimmed();
    const QString kept = messages.join(" | ");
    EXPECT_TRUE(kept.startsWith("user: Which seeds first | assistant: Peas and radishes | user: " + kPrompt))
        << kept.toStdString();
    EXPECT_TRUE(messages.contains("assistant: " + kAnswer)) << kept.toStdString();

    // Second start: the saved login opens the workspace as it was left,
    // with no sign-in.
    {
        KeltoRun kelto(keltoEnvironment());
        ASSERT_TRUE(kelto.waitForStage("account_workspace.ready")) << kelto.errorOutput().toStdString();
        // What bench/shell/restored_start times.
        ASSERT_TRUE(kelto.waitForStage("workbench_frame.rasterized")) << kelto.errorOutput().toStdString();
        const QString window = waitForWindow(kelto);
        ASSERT_FALSE(window.isEmpty());
        const QString restored =
            waitForText(window, {"Garden plans", "Quarterly figures", kPrompt, kAnswer}, "4-restored");
        EXPECT_TRUE(shows(restored, "Garden plans")) << restored.toStdString();
        EXPECT_TRUE(shows(restored, "Quarterly figures")) << restored.toStdString();
        EXPECT_TRUE(shows(restored, kPrompt)) << restored.toStdString();
        EXPECT_TRUE(shows(restored, kAnswer)) << restored.toStdString();
        EXPECT_FALSE(shows(restored, "name@example.com")) << restored.toStdString();
        EXPECT_EQ(m_accounts.requestsTo("/v1/auth/login").size(), 1u);
        ASSERT_TRUE(focus(window));
        ASSERT_TRUE(key("ctrl+q"));
        EXPECT_EQ(kelto.waitForExit(15000), 0) << kelto.errorOutput().toStdString();
    }
}
