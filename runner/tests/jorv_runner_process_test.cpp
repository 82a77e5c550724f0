/*
 * Runs real runner programs on an X display of their own and talks to them in JSON messages, as a
 * host would. A conversation opens with "initialize", waits for "initialized", and in most tests
 * ends with "close", "closed" and exit code 0. Requests from the host are answered by a "reply"
 * with the same id. Calls that start in the guest come out as "guest" messages with ids counted
 * separately, and the test answers those with a "reply" sent the other way. Some tests run the
 * built program directly; others first lay out an application bundle in a temporary directory and
 * run the copy inside it.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "engine/testing/test_support.h"
#include "runner/testing/jorv_runner_driver.h"

namespace kelto {
namespace {

using test::JorvRunnerDriver;
using test::JorvTestDisplay;

Json json(std::string_view text) { return parseJson(text); }

// Linux keeps at most 15 bytes of a process name in comm, so the names compared with it must fit:
// "日历" takes 6 bytes in UTF-8 and "JORV 应用" takes 11. The kernel ends the name with a newline,
// which the trim removes. When the process is already gone the result is empty and the comparison
// fails.
QByteArray processName(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().trimmed();
}

// Real runner processes on an X server of their own.
class RunnerProcess : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so no runner is
    // launched without a display.
    void SetUp() override { ASSERT_TRUE(display.started()) << "Xvfb did not start"; }

    // Uses EXPECT because googletest's fatal assertions need a function that returns void. A
    // failed start is recorded and the caller still gets a driver it can dereference.
    std::unique_ptr<JorvRunnerDriver> start(const QString& program) {
        auto driver =
            std::make_unique<JorvRunnerDriver>(program, JorvRunnerDriver::environment(home.path(), display.name()));
        EXPECT_TRUE(driver->started());
        return driver;
    }
    // Waits until the process shows `count` windows (the app window and its alert).
    bool waitForWindows(qint64 pid, int count) {
        // A hundred attempts with 100 ms between them give the windows at least ten seconds to
        // appear.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto found = display.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--pid"), QString::number(pid)});
            // xdotool prints one window id per line. Without the trim the last newline would add
            // an empty entry, so one window would count as two.
            if (found && found->trimmed().split('\n').size() >= count) return true;
            QThread::msleep(100);
        }
        return false;
    }
    // Takes the next reply whatever its id is, so no other request may be waiting for its answer
    // when this is called. Callers that care compare the id themselves.
    static std::optional<Json> request(JorvRunnerDriver& driver, const Json& message) {
        driver.send(message);
        return driver.readMessageOfType("reply");
    }

    // The runners are locals of the test bodies, so they are destroyed before the home and the
    // display that their processes use.
    test::TempHome home;
    JorvTestDisplay display;
};

// The title is not ASCII, so it also tests the path of UTF-8 through the messages, the window
// title and the process name. The instance id "cal-1" turns up again in the bundle test, in the
// digest and in the saved settings.
const Json kArguments =
    json(R"({"windowId":7,"title":"日历","instanceId":"cal-1","sessionId":"s1","package":{},"owner":true})");

TEST_F(RunnerProcess, BothVariantsAnswerWindowRequestsAndCloseWhenTold) {
    // Both programs go through the same conversation, and `flutter` picks the expected values
    // where they differ. A failed ASSERT leaves the whole test, so the second program is then not
    // tried.
    for (const bool flutter : {false, true}) {
        SCOPED_TRACE(flutter ? "kelto-jorv-flutter-app" : "kelto-jorv-app");
        auto runner = start(JorvRunnerDriver::program(flutter ? QStringLiteral("kelto-jorv-flutter-app")
                                                              : QStringLiteral("kelto-jorv-app")));
        runner->send(Json{{"type", "initialize"}, {"arguments", kArguments}});
        // Reads the very next message instead of searching by type: nothing may come out before
        // "initialized". The 20 seconds include starting the process.
        const auto initialized = runner->readMessage(20000);
        ASSERT_TRUE(initialized) << runner->errorOutput().constData();
        ASSERT_EQ((*initialized)["type"], "initialized");
        const Json& state = (*initialized)["state"];
        EXPECT_EQ(state["pid"], runner->pid());
        EXPECT_EQ(state["windowId"], 7);
        EXPECT_EQ(state["title"], "日历");
        EXPECT_EQ(state["visible"], true);
        EXPECT_EQ(state["renderer"], flutter ? "flutter" : "web");
        // The web runner must leave the key out altogether; a null value would still count as
        // contained.
        EXPECT_EQ(state.contains("materialBackend"), flutter);
        if (flutter) {
            // The backend stays "loading" until the interface reports one by "materialState". The
            // native runtime test further down sees it change to "standardMaterial".
            EXPECT_EQ(state["materialBackend"], "loading");
        }
        // This program runs from the build directory and not from a generated bundle, so it has no
        // identifier to report.
        EXPECT_EQ(state["bundleId"], "");
        EXPECT_EQ(state["activationPolicy"], 0);
        EXPECT_EQ(state["independentProcess"], true);
        EXPECT_EQ(processName(runner->pid()), QByteArray("日历"));
        if (flutter) {
            // First placement, then the phone size.
            EXPECT_EQ(state["contentWidth"], 390);
            EXPECT_EQ(state["contentHeight"], 780);
        } else {
            // The web window starts 420 wide and not at the 390 of "phone" mode, so the resize
            // checks below cannot pass on the starting size.
            EXPECT_EQ(state["width"], 420);
            EXPECT_EQ(state["height"], 760);
        }

        // "focus" answers with the same kind of state as "state" does, and each reply must repeat
        // the id of its own request.
        for (const auto& [id, type] : {std::pair{1, "focus"}, std::pair{2, "state"}}) {
            const auto reply = request(*runner, Json{{"type", type}, {"id", id}});
            ASSERT_TRUE(reply);
            EXPECT_EQ((*reply)["id"], id);
            EXPECT_EQ((*reply)["value"]["pid"], runner->pid());
        }
        // Each request waits for its reply before the next is sent, so `wide` holds the state
        // between the two resizes. In the web runner the width goes 420, 1100, 390 while the
        // height stays 760.
        const auto wide = request(*runner, json(R"({"type":"resize","id":3,"mode":"wide"})"));
        const auto phone = request(*runner, json(R"({"type":"resize","id":4,"mode":"phone"})"));
        ASSERT_TRUE(wide && phone);
        if (flutter) {
            EXPECT_EQ((*wide)["value"]["contentWidth"], 1280);
            EXPECT_EQ((*wide)["value"]["contentHeight"], 800);
            EXPECT_EQ((*phone)["value"]["contentWidth"], 390);
            EXPECT_EQ((*phone)["value"]["contentHeight"], 780);
        } else {
            EXPECT_EQ((*wide)["value"]["width"], 1100);
            EXPECT_EQ((*wide)["value"]["height"], 760);
            EXPECT_EQ((*phone)["value"]["width"], 390);
            EXPECT_EQ((*phone)["value"]["height"], 760);
        }
        // Holds for both programs: the whole Flutter window is as wide as its content, 390.
        EXPECT_EQ((*phone)["value"]["width"], 390);

        // The alert takes the keyboard; Return presses its first button.
        runner->send(json(R"({"type":"alert","id":5,"arguments":{"title":"确定？","confirm":"好","cancel":"取消"}})"));
        // The alert was sent without waiting for its reply, because the reply comes only after a
        // button is pressed. The second visible window is the sign that it can be pressed.
        ASSERT_TRUE(waitForWindows(runner->pid(), 2)) << "the alert did not show";
        // A window can be visible before it has the keyboard. Without the pause, Return could go
        // to the window behind the alert.
        QThread::msleep(200);
        ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        const auto confirmed = runner->readMessageOfType("reply");
        ASSERT_TRUE(confirmed);
        // True stands for the first button, "好". The reply carries the alert's id 5, although it
        // came after a wait for the user.
        EXPECT_EQ(*confirmed, json(R"({"type":"reply","id":5,"value":true})"));

        runner->send(json(R"({"type":"close","id":6})"));
        // Plain reads pin the order: first the reply to "close", then "closed", then the exit. The
        // close came from the host, so `byUser` is false.
        EXPECT_EQ(runner->readMessage(), json(R"({"type":"reply","id":6,"value":null})"));
        EXPECT_EQ(runner->readMessage(), json(R"({"type":"closed","byUser":false})"));
        EXPECT_EQ(runner->waitForExit(), 0);
    }
}

TEST_F(RunnerProcess, AUserCloseByTheKeyboardIsReportedAsTheUsers) {
    auto runner = start(JorvRunnerDriver::program(QStringLiteral("kelto-jorv-app")));
    runner->send(Json{{"type", "initialize"}, {"arguments", kArguments}});
    ASSERT_TRUE(runner->readMessageOfType("initialized", 20000));
    // The web runner's window is made again once its page's GL view appears:
    // find it anew and press again until it closes.
    std::optional<Json> closed;
    // A key press can be lost with a window that is being replaced. Each round therefore starts
    // from a new search, and the loop ends with the first message that arrives.
    for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
        // With --sync xdotool waits until the search finds a window, so no polling is needed here.
        const auto windows =
            display.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--pid"), QString::number(runner->pid())});
        ASSERT_TRUE(windows);
        const QString window = QString::fromUtf8(windows->split('\n').value(0));
        // The window may go away between the search and this call. That is no failure of the test,
        // only a reason to look again.
        if (!display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window})) continue;
        ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")}));
        closed = runner->readMessage(2000);
    }
    // `closed` is still empty if ten rounds brought no message. An empty optional is unequal to
    // the expected value, so that case fails here without being dereferenced.
    EXPECT_EQ(closed, json(R"({"type":"closed","byUser":true})"));
    EXPECT_EQ(runner->waitForExit(), 0);
}

TEST_F(RunnerProcess, ClosingStandardInputEndsTheRunner) {
    // The end of input must stop the runner both while it still waits for its first message and
    // when a window is open.
    for (const bool initialized : {false, true}) {
        SCOPED_TRACE(initialized ? "with a window" : "before initialize");
        auto runner = start(JorvRunnerDriver::program(QStringLiteral("kelto-jorv-flutter-app")));
        if (initialized) {
            // Only the window id is given, which shows that the title, instance, session and
            // package may be left out.
            runner->send(json(R"({"type":"initialize","arguments":{"windowId":1}})"));
            const auto message = runner->readMessageOfType("initialized", 20000);
            ASSERT_TRUE(message);
            // Without a title: the process and the window use their own defaults.
            EXPECT_EQ(processName(runner->pid()), QByteArray("JORV 应用"));
            EXPECT_EQ((*message)["state"]["title"], "应用");
        }
        runner->closeInput();
        EXPECT_EQ(runner->waitForExit(), 0);
        // Nothing more may be written after the end of input, not even a "closed" message.
        EXPECT_FALSE(runner->readLine(100));
    }
}

TEST_F(RunnerProcess, TheScriptedGuestsCallsAreRelayedBothWays) {
    auto runner = start(JorvRunnerDriver::program(QStringLiteral("kelto-jorv-scripted-app")));
    Json arguments = kArguments;
    // The three calls cover plain arguments, arguments that contain a "method" of their own, and
    // no arguments at all. The script travels in the package, so the test decides what the guest
    // does.
    arguments["package"] = json(R"({"script":{"calls":[
        {"method":"ready","arguments":{"sessionId":"s1"}},
        {"method":"request","arguments":{"method":"storage.get"}},
        {"method":"failed"}]}})");
    runner->send(Json{{"type", "initialize"}, {"arguments", arguments}});
    ASSERT_TRUE(runner->readMessageOfType("initialized", 20000));
    runner->send(json(R"({"type":"control","id":1,"method":"start","arguments":{"sessionId":"s1"}})"));
    // The reply to "start" must come before the guest's first call. Both carry id 1 without a
    // clash, since each direction counts its own.
    EXPECT_EQ(runner->readMessage(), json(R"({"type":"reply","id":1,"value":null})"));
    EXPECT_EQ(runner->readMessage(),
              json(R"({"type":"guest","id":1,"method":"ready","arguments":{"sessionId":"s1"}})"));
    EXPECT_EQ(runner->readMessage(),
              json(R"({"type":"guest","id":2,"method":"request","arguments":{"method":"storage.get"}})"));
    // The script gave this call no arguments; on the wire they become an explicit null.
    EXPECT_EQ(runner->readMessage(), json(R"({"type":"guest","id":3,"method":"failed","arguments":null})"));
    // The answers go back in the order 2, 1, 3, so the runner has to match them by id. A value
    // holding "jorvBridgeFailure" is a refusal, not a result.
    runner->send(
        json(R"({"type":"reply","id":2,"value":{"jorvBridgeFailure":{"code":"denied","message":"没有权限"}}})"));
    runner->send(json(R"({"type":"reply","id":1,"value":{"ok":true}})"));
    runner->send(json(R"({"type":"reply","id":3,"value":null})"));
    // The scripted guest answers "notify" with its record. It is sent after the three answers, so
    // they are already in it.
    const auto record = request(*runner, json(R"({"type":"control","id":2,"method":"notify"})"));
    ASSERT_TRUE(record);
    // Listed in the order of the calls, not of the answers. Null comes out as "absent", apart from
    // a real value and from a failure.
    EXPECT_EQ((*record)["value"]["replies"], json(R"([
        {"kind":"value","value":{"ok":true}},
        {"kind":"failure","code":"denied","message":"没有权限"},
        {"kind":"absent"}])"));
    // The "notify" that asked for the record is in it too. Here the missing arguments stay missing
    // instead of becoming null.
    EXPECT_EQ((*record)["value"]["received"],
              json(R"([{"method":"start","arguments":{"sessionId":"s1"}},{"method":"notify"}])"));
    runner->send(json(R"({"type":"close","id":3})"));
    EXPECT_TRUE(runner->readMessageOfType("closed"));
    EXPECT_EQ(runner->waitForExit(), 0);

    // A guest that never listens: the runner answers control calls itself.
    auto deaf = start(JorvRunnerDriver::program(QStringLiteral("kelto-jorv-scripted-app")));
    arguments["package"] = json(R"({"script":{"listen":false}})");
    deaf->send(Json{{"type", "initialize"}, {"arguments", arguments}});
    ASSERT_TRUE(deaf->readMessageOfType("initialized", 20000));
    // The host gets the same null reply as from a guest that listens, so it is not left waiting.
    EXPECT_EQ(request(*deaf, json(R"({"type":"control","id":1,"method":"start"})")),
              json(R"({"type":"reply","id":1,"value":null})"));
}

TEST_F(RunnerProcess, AByteCopyInsideAGeneratedBundleStartsTheSame) {
    QTemporaryDir root;
    // The first 16 of the 32 digest bytes, written in hex, make a directory name of 32 characters.
    const QByteArray digest = QCryptographicHash::hash("cal-1", QCryptographicHash::Sha256).left(16).toHex();
    const QString contents = root.path() + QStringLiteral("/JORVApplications/") + QString::fromLatin1(digest) +
                             QStringLiteral(".app/Contents");
    ASSERT_TRUE(QDir().mkpath(contents + QStringLiteral("/MacOS")));
    const QString executable = contents + QStringLiteral("/MacOS/JORVApplication");
    // The bytes are copied, not linked: /proc/self/exe of a program started through a symbolic
    // link names the link's target, which would lie outside the bundle.
    test::writeFile(executable, test::readFile(JorvRunnerDriver::program(QStringLiteral("kelto-jorv-app"))));
    // A newly written file has no execute permission, and the start would fail without it.
    ASSERT_TRUE(QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The identifier ends in the same digest as the bundle's directory name. The runner has to
    // report it in its state, where the unbundled program reports an empty one.
    const QByteArray bundleId = "ai.zemtrel.wendrix.jorv.app." + digest;
    test::writeFile(contents + QStringLiteral("/Info.plist"),
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>CFBundleExecutable</key><string>JORVApplication</string>"
                    "<key>CFBundleIdentifier</key><string>" +
                        bundleId + "</string></dict></plist>\n");

    auto runner = start(executable);
    runner->send(Json{{"type", "initialize"}, {"arguments", kArguments}});
    const auto initialized = runner->readMessageOfType("initialized", 20000);
    ASSERT_TRUE(initialized) << runner->errorOutput().constData();
    EXPECT_EQ((*initialized)["state"]["bundleId"], bundleId.toStdString());
    EXPECT_EQ((*initialized)["state"]["pid"], runner->pid());
    runner->send(json(R"({"type":"close","id":1})"));
    EXPECT_TRUE(runner->readMessageOfType("closed"));
    EXPECT_EQ(runner->waitForExit(), 0);
    // Its frame is kept under its own bundle identifier.
    const QString saved = home.path() + QStringLiteral("/.config/") + QString::fromLatin1(bundleId) +
                          QStringLiteral("/JORVApplication.conf");
    // Read only after the exit, when the runner has had its chance to write the settings out. The
    // key holds the instance id, so instances are told apart within the file.
    EXPECT_TRUE(test::readFile(saved).contains("KeltoJorvApp.cal-1")) << saved.toStdString();
}

TEST_F(RunnerProcess, TheWebRunnerShowsItsPageAndRelaysItBothWays) {
    auto runner = start(JorvRunnerDriver::program(QStringLiteral("kelto-jorv-app")));
    Json arguments = kArguments;
    // The script asks once, sends the answer back as a second query, and then reports each window
    // event it hears as a "dispatch". The host can thus read from the requests what reached the
    // page.
    arguments["package"] =
        Json{{"title", "回声"}, {"assets", Json{{"style.css", "body { background: rgb(16, 18, 15); }"}, {"ui.js", R"JS(
let nextId = 0;
const post = (method, input) => window.webkit.messageHandlers.jorv.postMessage({id: ++nextId, method, input});
post('query', {step: 'first'}).then((answer) => post('query', {echo: answer}));
for (const name of ['jorv.changed', 'jorv.closed'])
  window.addEventListener(name, (event) => post('dispatch', {event: name, detail: event.detail}));
)JS"}}}};
    runner->send(Json{{"type", "initialize"}, {"arguments", arguments}});
    const auto initialized = runner->readMessageOfType("initialized", 20000);
    ASSERT_TRUE(initialized) << runner->errorOutput().constData();
    // The window starts with the light look, as the page's dark style has not been loaded yet. The
    // end of the test waits for the change.
    EXPECT_EQ((*initialized)["state"]["appearance"], "NSAppearanceNameAqua");
    EXPECT_EQ(request(*runner, json(R"({"type":"control","id":1,"method":"start","arguments":{"sessionId":"s1"}})")),
              json(R"({"type":"reply","id":1,"value":null})"));

    // A web page has to load before "ready", hence a longer limit than for the messages around it.
    const auto ready = runner->readMessageOfType("guest", 60000);
    ASSERT_TRUE(ready) << runner->errorOutput().constData();
    EXPECT_EQ((*ready)["method"], "ready");
    EXPECT_EQ((*ready)["arguments"], json(R"({"sessionId":"s1"})"));
    const auto first = runner->readMessageOfType("guest", 30000);
    ASSERT_TRUE(first);
    // The id 1 in here is the page's own counter. The answer below must use the id of the outer
    // message, which the runner gave.
    EXPECT_EQ((*first)["arguments"],
              json(R"({"sessionId":"s1","request":{"id":1,"method":"query","input":{"step":"first"}}})"));
    runner->send(Json{{"type", "reply"}, {"id", (*first)["id"]}, {"value", json(R"({"ok":true,"value":42})")}});
    const auto echo = runner->readMessageOfType("guest", 30000);
    ASSERT_TRUE(echo);
    EXPECT_EQ((*echo)["arguments"]["request"]["input"], json(R"({"echo":{"ok":true,"value":42}})"));

    // Each pair is a notification and what the page should see of it. "session.closed" arrives as
    // 'jorv.closed' and "data.changed" as 'jorv.changed', in both cases with the whole
    // notification as the detail.
    const std::vector<std::pair<Json, Json>> events = {
        {json(R"({"event":"data.changed","value":{"n":1}})"),
         json(R"({"event":"jorv.changed","detail":{"event":"data.changed","value":{"n":1}}})")},
        {json(R"({"event":"session.closed","value":null})"),
         json(R"({"event":"jorv.closed","detail":{"event":"session.closed","value":null}})")},
    };
    // Id 1 went to "start". The two notifications take 2 and 3, the state requests go on from 4,
    // and "close" uses whatever the counter then holds.
    int id = 2;
    for (const auto& [notification, seen] : events) {
        EXPECT_EQ(
            request(*runner, Json{{"type", "control"}, {"id", id}, {"method", "notify"}, {"arguments", notification}}),
            (Json{{"type", "reply"}, {"id", id}, {"value", nullptr}}));
        ++id;
        const auto delivered = runner->readMessageOfType("guest", 30000);
        ASSERT_TRUE(delivered);
        EXPECT_EQ((*delivered)["arguments"]["request"]["input"], seen);
    }

    // The page's dark body makes the window dark.
    std::optional<Json> state;
    // The colour reaches the window some time after the page is drawn, so the state is asked for
    // repeatedly, with 100 ms between requests.
    for (int attempt = 0; attempt < 100; ++attempt, ++id) {
        state = request(*runner, Json{{"type", "state"}, {"id", id}});
        if (state && (*state)["value"]["appearance"] == "NSAppearanceNameDarkAqua") break;
        QThread::msleep(100);
    }
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["value"]["appearance"], "NSAppearanceNameDarkAqua");
    runner->send(Json{{"type", "close"}, {"id", id}});
    EXPECT_TRUE(runner->readMessageOfType("closed"));
    EXPECT_EQ(runner->waitForExit(), 0);
}

// A generated bundle holding the native runner and, when given, a runtime
// root as its libApp.so beside a link to the engine layer.
QString nativeBundle(const QString& root, bool withRuntime) {
    // The same layout as in the byte copy test, plus a Frameworks directory for libraries. The
    // application name is fixed, so each caller must bring a root directory of its own.
    const QString contents = root + QStringLiteral("/JORVApplications/app.app/Contents");
    QDir().mkpath(contents + QStringLiteral("/MacOS"));
    QDir().mkpath(contents + QStringLiteral("/Frameworks"));
    QString executable = contents + QStringLiteral("/MacOS/JORVApplication");
    test::writeFile(executable, test::readFile(JorvRunnerDriver::program(QStringLiteral("kelto-jorv-flutter-app"))));
    QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::link(test::binaryDir() + QStringLiteral("/lib/libKeltoEngine.so"),
                contents + QStringLiteral("/Frameworks/libKeltoEngine.so"));
    // This file is the one difference between the bundle that runs and the bundle that must report
    // "failed". Which runtime root is copied is settled when the test is compiled.
    if (withRuntime)
        test::writeFile(contents + QStringLiteral("/Frameworks/libApp.so"),
                        test::readFile(QStringLiteral(KELTO_JORV_RUNTIME_ROOT)));
    return executable;
}

// The stand-in root's record, by call name (and "notify").
std::map<std::string, Json> runtimeRecord(const QString& path) {
    // A later line replaces an earlier one of the same name, so repeated calls need names of their
    // own, such as "request#1" and "request#2".
    std::map<std::string, Json> lines;
    for (const QByteArray& line : test::readFile(path).split('\n')) {
        // The newline at the end of the file leaves an empty last piece, which is not JSON.
        if (line.isEmpty()) continue;
        const Json entry = parseJson(line);
        lines[entry.contains("call") ? entry["call"].get<std::string>() : "notify"] = entry;
    }
    return lines;
}

TEST_F(RunnerProcess, TheNativeRunnerRunsItsBundlesRuntimeRoot) {
    QTemporaryDir root;
    const QString record = root.path() + QStringLiteral("/record.jsonl");
    // Put together here because start() has no place for the extra variable that tells the runtime
    // root where to write its record.
    QProcessEnvironment environment = JorvRunnerDriver::environment(home.path(), display.name());
    environment.insert(QStringLiteral("JORV_RUNTIME_ROOT_RECORD"), record);
    JorvRunnerDriver runner(nativeBundle(root.path(), true), environment);
    ASSERT_TRUE(runner.started());
    Json arguments = kArguments;
    arguments["package"] = json(R"({"assets":{"assets/jorv.application.json":"{}"}})");
    runner.send(Json{{"type", "initialize"}, {"arguments", arguments}});
    ASSERT_TRUE(runner.readMessageOfType("initialized", 20000)) << runner.errorOutput().constData();

    // Before "start" the first "initialize" waits and a second is refused.
    ASSERT_TRUE(test::spinUntil([&] { return runtimeRecord(record).contains("initialize#2"); }, 30000))
        << runner.errorOutput().constData();
    EXPECT_EQ(runtimeRecord(record)["initialize#2"]["error"], json(R"({"code":"ALREADY_INITIALIZING","message":""})"));
    // The second "initialize" has its answer on record while the first has none: the first is
    // still waiting and was not refused along with it.
    EXPECT_FALSE(runtimeRecord(record).contains("initialize"));
    EXPECT_EQ(request(runner, json(R"({"type":"control","id":1,"method":"start"})")),
              json(R"({"type":"reply","id":1,"value":null})"));

    // Only calls of its own session reach the host.
    const auto ready = runner.readMessageOfType("guest", 30000);
    ASSERT_TRUE(ready) << test::readFile(record).constData();
    EXPECT_EQ((*ready)["method"], "ready");
    EXPECT_EQ((*ready)["arguments"], json(R"({"sessionId":"s1"})"));
    runner.send(Json{{"type", "reply"}, {"id", (*ready)["id"]}, {"value", nullptr}});
    const auto first = runner.readMessageOfType("guest", 30000);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["arguments"], json(R"({"sessionId":"s1","request":{"id":1,"method":"query"}})"));
    runner.send(Json{{"type", "reply"},
                     {"id", (*first)["id"]},
                     {"value", json(R"({"jorvBridgeFailure":{"code":"denied","message":"没有权限"}})")}});
    // This request is left unanswered on purpose until the session has been disposed of.
    const auto second = runner.readMessageOfType("guest", 30000);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["arguments"]["request"]["id"], 2);

    EXPECT_EQ(
        request(runner,
                json(R"({"type":"control","id":2,"method":"notify","arguments":{"event":"data.changed","value":1}})")),
        json(R"({"type":"reply","id":2,"value":null})"));
    const auto state = request(runner, json(R"({"type":"state","id":3})"));
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["value"]["materialBackend"], "standardMaterial");
    // The host answers after "dispose": the runtime hears the session closed.
    EXPECT_EQ(request(runner, json(R"({"type":"control","id":4,"method":"dispose"})")),
              json(R"({"type":"reply","id":4,"value":null})"));
    // The answer is a success, but it comes after "dispose". The record below must show
    // SESSION_CLOSED for this request, not {"ok":true}.
    runner.send(Json{{"type", "reply"}, {"id", (*second)["id"]}, {"value", json(R"({"ok":true})")}});
    ASSERT_TRUE(test::spinUntil([&] { return runtimeRecord(record).contains("request#2"); }, 30000));

    auto seen = runtimeRecord(record);
    // The runtime gets the session id and the package out of the arguments, but not the window id,
    // title or instance.
    EXPECT_EQ(seen["initialize"]["value"], Json({{"sessionId", "s1"}, {"package", arguments["package"]}}));
    // A third "initialize", made once the session runs, is answered with the same value instead of
    // being refused.
    EXPECT_EQ(seen["initialize#3"]["value"], seen["initialize"]["value"]);
    EXPECT_EQ(seen["materialState#other"]["error"], json(R"({"code":"SESSION_MISMATCH","message":""})"));
    EXPECT_EQ(seen["materialState"]["value"], nullptr);
    EXPECT_EQ(seen["request#other"]["error"], json(R"({"code":"SESSION_MISMATCH","message":""})"));
    EXPECT_EQ(seen["ready"]["value"], nullptr);
    // The failure that the host wrapped in an ordinary reply reaches the runtime as an error with
    // its code and message.
    EXPECT_EQ(seen["request#1"]["error"], json(R"({"code":"denied","message":"没有权限"})"));
    EXPECT_EQ(seen["request#2"]["error"], json(R"({"code":"SESSION_CLOSED","message":""})"));
    EXPECT_EQ(seen["notify"]["notify"], json(R"({"event":"data.changed","value":1})"));
    runner.send(json(R"({"type":"close","id":5})"));
    EXPECT_TRUE(runner.readMessageOfType("closed"));
    EXPECT_EQ(runner.waitForExit(), 0);
}

TEST_F(RunnerProcess, ANativeRunnerWithoutItsRuntimeReportsFailedAndStaysOpen) {
    QTemporaryDir root;
    auto runner = start(nativeBundle(root.path(), false));
    runner->send(Json{{"type", "initialize"}, {"arguments", kArguments}});
    ASSERT_TRUE(runner->readMessageOfType("initialized", 20000));
    // "failed" comes without a "start" from the host, since there is no runtime that could wait
    // for one.
    const auto failed = runner->readMessageOfType("guest", 30000);
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["method"], "failed");
    EXPECT_EQ((*failed)["arguments"], json(R"({"sessionId":"s1"})"));
    // The view stays active until its host disposes of it.
    EXPECT_EQ(request(*runner, json(R"({"type":"control","id":1,"method":"start"})")),
              json(R"({"type":"reply","id":1,"value":null})"));
    // The first "start" was accepted despite the failure, so this second one meets a session
    // already started. The refusal travels as the value of a normal reply.
    EXPECT_EQ(
        request(*runner, json(R"({"type":"control","id":2,"method":"start"})")),
        json(
            R"({"type":"reply","id":2,"value":{"jorvBridgeFailure":{"code":"SESSION_UNAVAILABLE","message":"应用会话不可用"}}})"));
    runner->send(json(R"({"type":"close","id":3})"));
    EXPECT_TRUE(runner->readMessageOfType("closed"));
    EXPECT_EQ(runner->waitForExit(), 0);
}

}  // namespace
}  // namespace kelto
