/*
 * Starts the built Kelto program as a child process and judges its start-up from outside, by the
 * JSON stage lines on standard error, its window, the libraries mapped into it, its exit code and
 * the files it leaves in a temporary home. One helper carries out a whole run and hands back a
 * record of it, which the tests then check. Within a run the order counts: the window and the
 * mapped libraries are looked at while the process still lives, then the signal goes out, then the
 * exit code is read. Effects that no stage line announces, such as a service request or a
 * watcher's file, are waited for through a condition the test passes in.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <map>
#include <optional>

#include "app/accounts/account_session.h"
#include "app/accounts/account_storage_identity.h"
#include "app/accounts/tests/account_service_standin.h"
#include "app/jorv/testing/jorv_testing.h"
#include "engine/json.h"
#include "engine/json_read.h"
#include "engine/testing/test_support.h"
#include "engine/process_tree.h"
#include "host/tests/x11_windows.h"

using namespace kelto;

namespace {

// One profile line, kept in the order it was read. `epochMs` is 0 when the line has none, and
// `hasElapsed` tells only that an `elapsedMs` field was there, not its value.
struct Stage {
    QString name;
    double epochMs = 0;
    bool hasElapsed = false;
};

bool hasStage(const std::vector<Stage>& stages, const char* name) {
    return std::any_of(stages.begin(), stages.end(), [name](const Stage& s) { return s.name == name; });
}

// What one run showed. The starting values are the failing answers: the `Mapped` flags begin true,
// so if the process's memory map can't be read, a test that expects a library to be absent fails
// instead of passing unnoticed.
struct KeltoRun {
    std::vector<Stage> stages;
    bool windowShown = false;
    // Whether Qt WebEngine was in the process once the workspace was ready.
    bool webEngineMapped = true;
    bool qmlMapped = true;
    bool glDriverMapped = true;
    bool libcryptoMapped = true;
    // Kelto's own status after a normal exit, or -1 when a signal ended it.
    int exitCode = -2;
};

// Starts `program` (Kelto, or a launcher that ends by exec'ing it and first
// prints {"kelto_pid": <pid>} on standard error) under the X server with
// profiling on, reads its stages until the account's workspace is ready and
// `ready()` holds, then ends Kelto with `endSignal` (SIGTERM: a normal quit).
KeltoRun runKelto(const QString& home, const QString& program = QCoreApplication::applicationDirPath() + "/Kelto",
                  const QStringList& arguments = {}, const std::map<QString, QString>& extraEnv = {},
                  const std::function<bool()>& ready = {}, int endSignal = SIGTERM) {
    QProcess kelto;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    // With these two gone, data and settings fall back to folders under HOME, which is where the
    // tests look (`.local/share/WendrixFlutter`). An inherited value would send them outside the
    // temporary home.
    env.remove("XDG_DATA_HOME");
    env.remove("XDG_CONFIG_HOME");
    env.insert("KELTO_STARTUP_PROFILE", "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Put in last, so a test's value wins over the ones set above.
    for (const auto& [name, value] : extraEnv) env.insert(name, value);
    kelto.setProcessEnvironment(env);
    kelto.start(program, arguments);
    EXPECT_TRUE(kelto.waitForStarted(5000));
    KeltoRun run;
    // Right for a direct start. With a launcher this is the outermost wrapper, and the `kelto_pid`
    // line read below replaces it.
    qint64 pid = kelto.processId();
    QByteArray buffer;
    QElapsedTimer timer;
    timer.start();
    // Asks for each stage by presence, not by which came last, because the last two may arrive in
    // either order.
    auto done = [&run, &ready] {
        return hasStage(run.stages, "first_frame.rasterized") &&
               hasStage(run.stages, "background_initialization.begin") &&
               hasStage(run.stages, "account_workspace.ready") && (!ready || ready());
    };
    // Running out of the 30 seconds is no failure here; the run goes on with the stages it has,
    // and the tests' own checks report what is missing.
    while (timer.elapsed() < 30000 && !done()) {
        // A false result may just mean a quiet 200 ms, so the loop gives up only when the process
        // has ended too. The short wait also lets `ready()` be asked again when no output comes.
        if (!kelto.waitForReadyRead(200) && kelto.state() != QProcess::Running) break;
        buffer += kelto.readAllStandardError();
        qsizetype nl;
        // Output arrives in chunks that can end mid-line. Only finished lines are taken, and the
        // rest stays in `buffer` until its newline comes.
        while ((nl = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(nl);
            buffer.remove(0, nl + 1);
            if (!line.startsWith('{')) continue;  // Qt's own warnings
            try {
                const Json j = parseJson(line);
                // The launcher's line carries no `event`, so it sets the pid and is then skipped
                // as a stage.
                if (const Json* launched = jsonread::member(j, "kelto_pid")) pid = launched->get<qint64>();
                if (jsonread::string(j, "event") != "kelto_startup") continue;
                run.stages.push_back({jsonread::string(j, "stage"), jsonread::number(j, "epochMs", 0),
                                      jsonread::member(j, "elapsedMs") != nullptr});
            } catch (const FormatError&) {
                ADD_FAILURE() << "not a JSON line: " << line.toStdString();
            }
        }
    }
    // Its own window is on the X server under its title.
    run.windowShown = test::showsWindowOf(pid, "Kelto");
    // The kernel lists each mapped file by path here, so finding a library's name in the text
    // means it is loaded. This has to come before the signal, since the listing goes away with the
    // process.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (maps.open(QIODevice::ReadOnly)) {
        const QByteArray mapped = maps.readAll();
        run.webEngineMapped = mapped.contains("libQt6WebEngineCore");
        run.qmlMapped = mapped.contains("libQt6Qml");
        run.glDriverMapped = mapped.contains("libGLX_mesa") || mapped.contains("_dri.so");
        run.libcryptoMapped = mapped.contains("/libcrypto.so");
    }
    // SIGTERM: the interface ends its work, then Kelto exits 0 (a launcher
    // that exec'ed it hands that status on).
    ::kill(pid_t(pid), endSignal);
    const bool finished = kelto.waitForFinished(10000);
    EXPECT_TRUE(finished);
    if (!finished) kelto.kill();
    run.exitCode = kelto.exitStatus() == QProcess::NormalExit ? kelto.exitCode() : -1;
    return run;
}

}  // namespace

class StartupProfile : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server (scripts/test runs Xvfb)";
    }
};

TEST_F(StartupProfile, NativeStagesThenInterfaceStagesAndTheWindowShows) {
    QTemporaryDir home;
    const KeltoRun run = runKelto(home.path());
    const auto& stages = run.stages;
    const int exitCode = run.exitCode;
    QStringList names;
    for (const auto& s : stages) names << s.name;
    // Ten stages in a fixed order plus two in either order make twelve. Stopping here on a shorter
    // list keeps the slices below meaningful.
    ASSERT_GE(names.size(), 12) << names.join(", ").toStdString();
    // Without a saved session the workspace still gets ready, on no profile.
    EXPECT_EQ(QStringList(names.mid(10)).size(), 2);
    EXPECT_TRUE(names.mid(10).contains("background_initialization.begin"));
    EXPECT_TRUE(names.mid(10).contains("account_workspace.ready"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/.local/share/WendrixFlutter/profiles"));
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(run.webEngineMapped) << "the web engine waits for the first page";
    EXPECT_FALSE(run.qmlMapped) << "the code highlighter's engine waits for the first code block";
    EXPECT_FALSE(run.glDriverMapped) << "the GL context web pages share waits for the first page";
    EXPECT_FALSE(run.libcryptoMapped) << "OpenSSL's library waits for the first token or digest";
    names = names.mid(0, 10);
    EXPECT_EQ(names,
              (QStringList{"native.window", "native.lease_begin", "native.flutter_begin", "native.flutter_created",
                           "native.plugins_registered", "native.channels_ready", "interface.entry", "preferences.ready",
                           "first_frame.built", "first_frame.rasterized"}));
    // Indexes 0 to 5 are the `native.` stages, which carry no elapsed time; from index 6,
    // `interface.entry`, each stage does. Clock times may be equal but never go back.
    for (std::size_t i = 0; i < stages.size(); ++i) {
        EXPECT_EQ(stages[i].hasElapsed, i >= 6) << stages[i].name.toStdString();
        if (i > 0) {
            EXPECT_GE(stages[i].epochMs, stages[i - 1].epochMs);
        }
    }
    EXPECT_TRUE(run.windowShown);
}

TEST_F(StartupProfile, BadPreferencesOrLaunchColourNeverStopStartUp) {
    // With `asFolders` set, the two byte strings are unused and folders stand where the files
    // belong, so the paths exist but can't be read as files.
    struct Case {
        QByteArray preferences;
        QByteArray launchBackground;
        bool asFolders;
    };
    // In turn: broken JSON with a colour that isn't hexadecimal, two empty files, valid JSON of
    // the wrong kind (an array) with bytes that aren't UTF-8, and folders in place of files.
    const Case cases[] = {
        {"{corrupt", "#zzzzzz", false}, {"", "", false}, {"[1]", "\xFF\xFE\x00", false}, {"", "", true}};
    for (const auto& c : cases) {
        QTemporaryDir home;
        const QString data = home.path() + "/.local/share/WendrixFlutter";
        if (c.asFolders) {
            QDir().mkpath(data + "/preferences.json");
            QDir().mkpath(data + "/launch_background");
        } else {
            test::writeFile(data + "/preferences.json", c.preferences);
            test::writeFile(data + "/launch_background", c.launchBackground);
        }
        const KeltoRun run = runKelto(home.path());
        ASSERT_FALSE(run.stages.empty());
        EXPECT_TRUE(hasStage(run.stages, "first_frame.rasterized")) << c.preferences.toStdString();
        EXPECT_TRUE(run.windowShown);
    }
}

// A saved session in the keychain of a D-Bus session and keyring of the
// run's own (written by host_test_helper before Kelto starts), the account
// service stand-in, and the Jorv service stand-in as the Jorv runtime.
TEST_F(StartupProfile, ASavedSessionOpensItsProfileAndItsJorvService) {
    if (QStandardPaths::findExecutable("dbus-run-session").isEmpty() ||
        QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) {
        GTEST_SKIP() << "needs dbus-run-session and gnome-keyring (scripts/bootstrap installs them)";
    }
    QTemporaryDir home;
    test::AccountServiceStandIn accounts;
    test::JorvRuntimeFolder jorv;
    const QString account = "acct-saved";
    AccountSession session;
    session.accountId = account;
    session.accessToken = "token-saved";
    session.zemtrelApiKey = "key-saved";
    session.serverBaseUrl = accounts.baseUrl();
    // Derived from the account, the provider and the server address together. It names the profile
    // folder and is also the scope the Jorv service is expected to receive.
    const QString key = AccountStorageIdentity(account, session.provider, accounts.baseUrl()).key();
    const QString profile = home.path() + "/.local/share/WendrixFlutter/profiles/v2/" + key;

    const QString bin = QCoreApplication::applicationDirPath();
    // The login is written first, inside the private session, and a failed write exits with 90
    // before Kelto starts. `exec` keeps the shell's pid, so the `$$` printed beforehand is
    // Kelto's. It goes to standard error because that is the stream being read.
    const QString launcher =
        "\"$HELPER\" write account_session \"$SESSION\" || exit 90; "
        "echo \"{\\\"kelto_pid\\\": $$}\" >&2; exec \"$KELTO\"";
    // Passing the values as variables spares quoting them in the shell line; the session is JSON,
    // full of double quotes.
    const std::map<QString, QString> env = {
        {"HELPER", bin + "/host_test_helper"},
        {"KELTO", bin + "/Kelto"},
        {"SESSION", QString::fromUtf8(dumpJsonBytes(session.toJson()))},
        {"KELTO_ACCOUNT_AUTH_BASE_URL", accounts.baseUrl()},
        {"KELTO_ACCOUNT_API_BASE_URL", accounts.baseUrl()},
        {"KELTO_JORV_RUNTIME_ROOT", jorv.path()},
    };
    // Waiting for `apps.list` keeps the quit from coming before the service has been asked for
    // anything.
    const KeltoRun run = runKelto(home.path(), "dbus-run-session",
                                  {"--", test::sourceDir() + "/scripts/with-keyring", "sh", "-c", launcher}, env,
                                  [&] { return !jorv.logged("apps.list").empty(); });
    QStringList names;
    for (const auto& s : run.stages) names << s.name;
    const QStringList interfaceStages{"interface.entry", "preferences.ready", "first_frame.built",
                                      "first_frame.rasterized"};
    for (const QString& stage : interfaceStages) EXPECT_TRUE(names.contains(stage)) << stage.toStdString();
    EXPECT_LT(names.indexOf("interface.entry"), names.indexOf("first_frame.rasterized"));
    EXPECT_TRUE(names.contains("background_initialization.begin"));
    EXPECT_TRUE(names.contains("account_workspace.ready"));
    EXPECT_TRUE(QFileInfo(profile + "/workspace").isDir());
    EXPECT_TRUE(run.windowShown);
    EXPECT_EQ(run.exitCode, 0);

    // The account's Jorv service came up on the account's vault and went
    // down with Kelto.
    std::optional<qint64> servicePid;
    for (const Json& entry : jorv.log()) {
        if (const Json* start = jsonread::member(entry, "start")) servicePid = start->value("pid", qint64(0));
    }
    const std::vector<Json> initialized = jorv.logged("initialize");
    ASSERT_EQ(initialized.size(), 1u);
    EXPECT_EQ(initialized[0].value("scope", ""), key.toStdString());
    // The canonical form resolves symbolic links, so a temporary folder reached through one still
    // compares equal.
    EXPECT_EQ(initialized[0].value("vaultPath", ""), QFileInfo(profile + "/jorv").canonicalFilePath().toStdString());
    EXPECT_EQ(initialized[0].value("vaultMode", ""), "700");
    EXPECT_FALSE(jorv.logged("apps.list").empty());
    EXPECT_FALSE(jorv.logged("service.shutdown").empty());
    ASSERT_TRUE(servicePid);
    // The service may outlive Kelto briefly, so its `/proc` entry is polled for up to five
    // seconds.
    EXPECT_TRUE(test::spinUntil([&] { return !QFileInfo::exists(QString("/proc/%1").arg(*servicePid)); }, 5000));
}

// Every run keeps a diagnostics session: its file, the watcher started from
// the bundled runtime with exactly its arguments and three variables, and the
// clean mark of a normal quit, which a killed run never gets.
TEST_F(StartupProfile, EachRunKeepsADiagnosticsSessionMarkedCleanOnANormalQuit) {
    const QString script = test::binaryDir() + "/Resources/KeltoRuntime/runtime/bridge/desktop_diagnostics.mjs";
    for (const bool killed : {false, true}) {
        QTemporaryDir home;
        const QString folder = home.path() + "/.local/share/WendrixFlutter/diagnostics";
        // Serves twice: as the condition to wait for before the signal, so that even a killed run
        // has had its watcher start, and as a check afterwards.
        auto recorded = [&] { return QDir(folder + "/standin-watcher").entryList(QDir::Files).size() == 1; };
        const KeltoRun run = runKelto(home.path(), QCoreApplication::applicationDirPath() + "/Kelto", {}, {}, recorded,
                                      killed ? SIGKILL : SIGTERM);
        EXPECT_EQ(run.exitCode, killed ? -1 : 0);
        const QStringList sessions = QDir(folder + "/sessions").entryList(QDir::Files);
        ASSERT_EQ(sessions.size(), 1) << killed;
        // The file's name without its last suffix is the session's id, which must match the one
        // inside and also names the watcher's record.
        const QString id = QFileInfo(sessions[0]).completeBaseName();
        const Json session = parseJson(test::readFile(folder + "/sessions/" + sessions[0]));
        ASSERT_TRUE(session.is_object());
        EXPECT_EQ(session.value("session_id", ""), id.toStdString());
        const qint64 pid = session.value("pid", qint64(0));
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(session.at("started_at").is_number_float());
        EXPECT_EQ(session.value("app_build", ""), "local");
        if (killed) {
            EXPECT_FALSE(session.contains("clean"));
            // The four are `session_id`, `pid`, `started_at` and `app_build`; a normal quit adds
            // `clean` as the fifth. Checking the size catches any field beyond these.
            EXPECT_EQ(session.size(), 4u);
        } else {
            EXPECT_EQ(session.value("clean", false), true);
            EXPECT_EQ(session.size(), 5u);
        }

        ASSERT_TRUE(recorded()) << killed;
        const Json watcher = parseJson(test::readFile(folder + "/standin-watcher/" + id + ".json"));
        EXPECT_EQ(watcher.at("argv"), (Json{qStringToJson(script), "watch", qStringToJson(folder), qStringToJson(id),
                                            std::to_string(pid), "local"}));
        // The whole object is compared, so a variable passed on from Kelto's own environment would
        // fail this as surely as a missing one.
        EXPECT_EQ(watcher.at("env"), (Json{{"HOME", qStringToJson(home.path())},
                                           {"PATH", "/usr/bin:/bin"},
                                           {"TMPDIR", qStringToJson(QDir::tempPath())}}));
        // It watches Kelto's pid and ends after it.
        const qint64 watcherPid = watcher.value("pid", qint64(0));
        EXPECT_TRUE(test::spinUntil([&] { return !proctree::isRunning(watcherPid); }, 5000));
    }
}
