#pragma once
// One open Jorv app window in a runner process of its own: the generated
// bundle it runs in, the runner, the pipe to it, and the guest channel
// "kelto/kuv/<window id>" relayed in both directions. All three end together.

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "engine/clock.h"
#include "engine/failure.h"
#include "engine/json.h"
#include "runner/jorv_kuv_bridge.h"

namespace kelto {

class JorvAppPipe;
class KeltoJorvRunnerProcess;
class Messenger;

// A launch failure of the error domain "JorvAppRunner": code 1 (the runner
// never reported its start), 2 (no runner program, no instance id), 3 (no
// libraries for the native runner). The message is the description.
class JorvAppRunnerError : public Failure {
public:
    static constexpr const char* kDomain = "JorvAppRunner";
    JorvAppRunnerError(int code, QString description);
    int errorCode() const { return m_errorCode; }

    static JorvAppRunnerError notStarted();
    static JorvAppRunnerError noRunner();
    static JorvAppRunnerError noFrameworks();

private:
    int m_errorCode;
};

class KeltoJorvRemoteApp : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kLaunchTimeoutMs = 12'000;
    static constexpr qint64 kRequestTimeoutMs = 35'000;
    static constexpr std::size_t kMaxPending = 128;

    // Where the bundles and the runners are. Tests pass their own.
    struct Folders {
        // Holds "KeltoRuntime/bin/<runner>"; empty: none.
        QString resources;
        // The private libraries, linked as the native runner's frameworks.
        QString frameworks;
        // The user's Application Support folder.
        QString applicationSupport;
        QString bundleIdentifier;
        // "<folder of Kelto>/../Resources", "<folder of Kelto>/../lib",
        // $XDG_DATA_HOME and the build's bundle identifier.
        static Folders system();
    };

    using ClosedCallback = std::function<void(qint64 windowId, bool byUser)>;
    using MenuCallback = std::function<void(qint64 windowId, const QString& action)>;
    // No value: started; else the description of the failure.
    using LaunchDone = std::function<void(std::optional<QString> error)>;

    // Builds the bridge, the pipes and the bundle; throws the launcher's
    // failure (JorvAppRunnerError, FileSystemError). Starts nothing.
    KeltoJorvRemoteApp(qint64 id, Messenger* messenger, const Json& arguments, ClosedCallback onClosed,
                       MenuCallback onMenu, const Folders& folders = Folders::system());
    ~KeltoJorvRemoteApp() override;

    void launch(const Json& arguments, LaunchDone done);
    void focus();
    void resize(const QString& mode, std::function<void()> done);
    void alert(const QString& title, const QString& message, const QString& confirm,
               const std::optional<QString>& cancel, std::function<void(bool)> done);
    // Ends the app once: fails the launch and every waiting request, ends the
    // pipe, terminates the runner (killed 5 s later if it lives on), reports.
    void finish();

    qint64 id() const { return m_id; }
    const Json& state() const { return m_state; }
    bool isClosed() const { return m_closed; }
    bool quiet() const { return m_quiet; }
    void setQuiet(bool quiet) { m_quiet = quiet; }
    std::size_t pendingRequests() const { return m_pending.size(); }
    qint64 processId() const;
    const QString& executable() const { return m_executable; }

    // Builds or refreshes the instance's bundle from the launch arguments and
    // gives the location of its executable. Throws JorvAppRunnerError 2 or 3,
    // or the file system's failure.
    static QString launcher(const Json& arguments, const Folders& folders = Folders::system());
    // The bundle name: the first 16 bytes of SHA-256 of the instance id, hex.
    static QString bundleName(const QString& instanceId);
    // The runner's environment, built from ours.
    static QStringList runnerEnvironment();

private:
    struct Pending {
        JorvKuvReplyCallback done;
        Timer timeout;
    };

    void request(const char* type, Json values, JorvKuvReplyCallback done);
    void receive(Json message);
    void guest(const Json& message);

    qint64 m_id;
    std::shared_ptr<KeltoJorvRunnerProcess> m_process;
    std::shared_ptr<JorvKuvBridge> m_bridge;
    std::shared_ptr<JorvAppPipe> m_pipe;
    // The runner's ends, closed in the parent once it started.
    int m_childInput = -1;
    int m_childOutput = -1;
    QString m_executable;
    ClosedCallback m_onClosed;
    MenuCallback m_onMenu;
    std::map<qint64, Pending> m_pending;
    qint64 m_next = 0;
    bool m_closed = false;
    bool m_quiet = false;
    LaunchDone m_ready;
    Timer m_launchTimer;
    Json m_state;
};

}  // namespace kelto
