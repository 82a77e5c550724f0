/*
 * Runs one app window in a separate process and carries its traffic over a pair of pipes. The
 * constructor prepares bridge, pipes and bundle, launch() starts the runner and sends
 * "initialize", and from then on receive() sorts whatever the runner sends. Host requests wait in
 * m_pending under a running id until a reply, a timeout or the end of the app takes them out,
 * while guest calls go to the bridge and are answered under the guest's own id. A failed start, a
 * broken message, a closed pipe and a process exit all lead to finish(), whose work is done once.
 */
#include "host/kelto_jorv_remote_app.h"

#include <QDir>
#include <QPointer>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "app/accounts/storage_paths.h"
#include "engine/json_read.h"
#include "host/kelto_jorv_runner_process.h"
#include "host/kelto_kuv_factory.h"
#include "runner/jorv_app_pipe.h"

namespace kelto {

namespace {

// Stands for both a request refused up front and one cut off by finish(), so callers see one code
// for either.
JorvKuvFailure closedFailure() { return {QStringLiteral("session_closed"), QStringLiteral("应用已关闭")}; }

// A message id: an integer, or a whole number written as a float.
std::optional<qint64> integerId(const Json& message) {
    // 7 and 7.0 both give 7, while 7.5 and "7" give no id.
    const auto it = message.find("id");
    if (it == message.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // The bounds lie just inside the qint64 range (about 9.22e18), because converting a double
        // outside it is undefined. NaN fails the first comparison and infinity fails the bounds.
        if (std::trunc(d) == d && d > -9.2e18 && d < 9.2e18) return qint64(d);
    }
    return std::nullopt;
}

// Resetting to -1 makes a second call harmless. Without it the destructor could close a number the
// system has since given to another file.
void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// Built as a list of permitted variables in KEY=value form, not as a copy with removals: a
// variable the runner needs has to be added here. LD_LIBRARY_PATH, for one, is not passed on.
QStringList KeltoJorvRemoteApp::runnerEnvironment() {
    const QProcessEnvironment ours = QProcessEnvironment::systemEnvironment();
    QStringList environment;
    environment << QStringLiteral("HOME=") + homeFolder().value_or(QDir::homePath());
    environment << QStringLiteral("PATH=/usr/bin:/bin");
    environment << QStringLiteral("TMPDIR=") + QDir::tempPath();
    // What a Qt window needs on Linux, when we have it.
    static const char* const kWindowing[] = {
        "DISPLAY",
        "XAUTHORITY",
        "WAYLAND_DISPLAY",
        "XDG_RUNTIME_DIR",
        "XDG_CONFIG_HOME",
        "XDG_DATA_HOME",
        "XDG_CACHE_HOME",
        "DBUS_SESSION_BUS_ADDRESS",
        "LANG",
        "QT_QPA_PLATFORM",
    };
    // A variable we lack is left out rather than passed as empty.
    for (const char* name : kWindowing) {
        const QString key = QString::fromLatin1(name);
        if (ours.contains(key)) environment << key + QLatin1Char('=') + ours.value(key);
    }
    // These two families are matched by prefix, so LC_ALL and LC_TIME both pass without being
    // named.
    for (const QString& key : ours.keys()) {
        if (key.startsWith(QLatin1String("LC_")) || key.startsWith(QLatin1String("QTWEBENGINE_"))) {
            environment << key + QLatin1Char('=') + ours.value(key);
        }
    }
    return environment;
}

KeltoJorvRemoteApp::KeltoJorvRemoteApp(qint64 id, Messenger* messenger, const Json& arguments, ClosedCallback onClosed,
                                       MenuCallback onMenu, const Folders& folders)
    : m_id(id), m_onClosed(std::move(onClosed)), m_onMenu(std::move(onMenu)) {
    // What state() gives until the runner's "initialized" message brings its own object.
    m_state = Json::object();
    m_state["windowId"] = id;
    m_state["visible"] = false;
    m_state["independentProcess"] = true;

    m_bridge = jorvFlutterBridge(id, messenger);
    int toRunner[2];
    int fromRunner[2];
    // O_CLOEXEC keeps these ends out of other programs started meanwhile. A stray copy of a write
    // end would hold the pipe open, and its reader would not see the end.
    if (::pipe2(toRunner, O_CLOEXEC) != 0) throw FileSystemError::fromErrno(QStringLiteral("pipe"), {}, errno);
    if (::pipe2(fromRunner, O_CLOEXEC) != 0) {
        // Saved first, since close() may overwrite errno.
        const int err = errno;
        ::close(toRunner[0]);
        ::close(toRunner[1]);
        throw FileSystemError::fromErrno(QStringLiteral("pipe"), {}, err);
    }
    // Index 0 is the read end and 1 the write end. The runner reads toRunner[0] and writes
    // fromRunner[1], and the pipe object gets the opposite two.
    m_childInput = toRunner[0];
    m_childOutput = fromRunner[1];
    m_pipe = JorvAppPipe::create(fromRunner[0], toRunner[1]);
    // A constructor that throws gets no destructor call, so the descriptors, the pipe and the
    // bridge are released here before the failure goes on.
    try {
        m_executable = launcher(arguments, folders);
    } catch (...) {
        closeQuietly(m_childInput);
        closeQuietly(m_childOutput);
        m_pipe->finish();
        m_bridge->detach();
        throw;
    }
    m_process = std::make_shared<KeltoJorvRunnerProcess>(m_executable, runnerEnvironment());

    // Bridge, pipe and process are held by shared pointers and may outlive this object, so their
    // callbacks check a guarded pointer instead of using this.
    QPointer<KeltoJorvRemoteApp> self(this);
    // Calls from the host side of the channel become "control" requests. The reply is given even
    // when the app is gone, so that the caller is not left waiting.
    m_bridge->receive = [self](const QString& method, std::optional<Json> argument, JorvKuvReplyCallback reply) {
        if (!self) {
            reply(closedFailure());
            return;
        }
        Json values = Json::object();
        values["method"] = method.toStdString();
        values["arguments"] = argument ? std::move(*argument) : Json(nullptr);
        self->request("control", std::move(values), std::move(reply));
    };
    m_pipe->onMessage = [self](Json message) {
        if (self) self->receive(std::move(message));
    };
    m_pipe->onEnd = [self] {
        if (self) self->finish();
    };
    m_process->onExit = [self] {
        if (self) self->finish();
    };
}

KeltoJorvRemoteApp::~KeltoJorvRemoteApp() {
    // Still open only if launch() was not called, as launch() closes both and sets them to -1.
    closeQuietly(m_childInput);
    closeQuietly(m_childOutput);
    // The host always finishes an app before dropping it; a runner whose
    // pipe ends quits by itself in any case.
    if (m_pipe) m_pipe->finish();
}

qint64 KeltoJorvRemoteApp::processId() const { return m_process ? m_process->pid() : 0; }

void KeltoJorvRemoteApp::launch(const Json& arguments, LaunchDone done) {
    m_ready = std::move(done);
    // The start error is handed over before finish(), which then finds m_ready empty. In the other
    // order the caller would get the general "not started" text instead.
    if (const auto error = m_process->start(m_childInput, m_childOutput)) {
        closeQuietly(m_childInput);
        closeQuietly(m_childOutput);
        if (auto ready = std::exchange(m_ready, nullptr)) ready(*error);
        finish();
        return;
    }
    // The runner has its own copies now. Keeping ours would leave a writer on its output pipe, and
    // the pipe would not end when the runner exits.
    closeQuietly(m_childInput);
    closeQuietly(m_childOutput);
    m_pipe->start();
    Json initialize = Json::object();
    initialize["type"] = "initialize";
    initialize["arguments"] = arguments;
    m_pipe->send(initialize);
    QPointer<KeltoJorvRemoteApp> self(this);
    // finish() reports the failed launch through m_ready. After a good start m_ready is empty and
    // a late timer does nothing.
    m_launchTimer = Clock::current().singleShot(kLaunchTimeoutMs, [self] {
        if (self && self->m_ready) self->finish();
    });
}

// Calls done once: with the reply, after 35 s, from finish(), or at once when the app is closed or
// 128 requests already wait.
void KeltoJorvRemoteApp::request(const char* type, Json values, JorvKuvReplyCallback done) {
    if (m_closed || m_pending.size() >= kMaxPending) {
        done(closedFailure());
        return;
    }
    // Ids start at 1. Type and id are set last, so they win over keys of the same name in values.
    const qint64 id = ++m_next;
    values["type"] = type;
    values["id"] = id;
    Pending& entry = m_pending[id];
    entry.done = std::move(done);
    m_pipe->send(values);
    QPointer<KeltoJorvRemoteApp> self(this);
    // The timer holds the id, not the entry, so one that fires after the reply finds nothing. The
    // callback is moved out first because erasing destroys the entry.
    entry.timeout = Clock::current().singleShot(kRequestTimeoutMs, [self, id] {
        if (!self) return;
        const auto found = self->m_pending.find(id);
        if (found == self->m_pending.end()) return;
        JorvKuvReplyCallback late = std::move(found->second.done);
        self->m_pending.erase(found);
        late(JorvKuvFailure{QStringLiteral("request_timeout"), QStringLiteral("请求结果尚未确认")});
    });
}

void KeltoJorvRemoteApp::focus() {
    QPointer<KeltoJorvRemoteApp> self(this);
    // A failure or a reply that is no object leaves the last known state in place.
    request("focus", Json::object(), [self](const JorvKuvReply& reply) {
        if (self && reply.isValue() && reply.value().is_object()) self->m_state = reply.value();
    });
}

void KeltoJorvRemoteApp::resize(const QString& mode, std::function<void()> done) {
    QPointer<KeltoJorvRemoteApp> self(this);
    Json values = Json::object();
    values["mode"] = mode.toStdString();
    // done runs after a failure or timeout too, so it tells that the request is over, not that the
    // size changed.
    request("resize", std::move(values), [self, done = std::move(done)](const JorvKuvReply& reply) {
        if (self && reply.isValue() && reply.value().is_object()) self->m_state = reply.value();
        if (done) done();
    });
}

void KeltoJorvRemoteApp::alert(const QString& title, const QString& message, const QString& confirm,
                               const std::optional<QString>& cancel, std::function<void(bool)> done) {
    Json a = Json::object();
    a["title"] = title.toStdString();
    a["message"] = message.toStdString();
    a["confirm"] = confirm.toStdString();
    a["cancel"] = cancel ? Json(cancel->toStdString()) : Json(nullptr);
    Json values = Json::object();
    values["arguments"] = std::move(a);
    // Only a boolean true counts as confirmed. A timeout, a closed app or another kind of value
    // gives false.
    request("alert", std::move(values), [done = std::move(done)](const JorvKuvReply& reply) {
        if (done) done(reply.isValue() && reply.value().is_boolean() && reply.value().get<bool>());
    });
}

void KeltoJorvRemoteApp::receive(Json message) {
    if (m_closed) return;
    const auto typeIt = message.find("type");
    if (typeIt == message.end() || !typeIt->is_string()) return;
    const std::string type = typeIt->get<std::string>();

    if (type == "initialized") {
        const auto stateIt = message.find("state");
        // m_ready is part of the test, so a second "initialized" ends the app, as does a pid other
        // than that of the process we started.
        const bool valid = m_ready && stateIt != message.end() && stateIt->is_object() &&
                           jsonread::optInt(*stateIt, "pid") == processId() &&
                           jsonread::optInt(*stateIt, "activationPolicy") == 0;
        if (!valid) {
            finish();
            return;
        }
        // Stored before the callback runs, so that the callback can already read state().
        m_state = *stateIt;
        m_launchTimer.cancel();
        if (auto ready = std::exchange(m_ready, nullptr)) ready(std::nullopt);
    } else if (type == "reply") {
        const auto id = integerId(message);
        // A reply with an unknown id is dropped, not treated as an error: it may belong to a
        // request that has timed out.
        if (!id) return;
        const auto found = m_pending.find(*id);
        if (found == m_pending.end()) return;
        JorvKuvReplyCallback done = std::move(found->second.done);
        m_pending.erase(found);
        const auto value = message.find("value");
        done(jorvAppReplyValue(value == message.end() ? std::nullopt : std::optional<Json>(*value)));
    } else if (type == "guest") {
        guest(message);
    } else if (type == "menu") {
        const auto action = jsonread::optString(message, "action");
        if (action && m_onMenu) m_onMenu(m_id, *action);
    } else {
        // "closed" and every type this side does not know end the app.
        finish();
    }
}

void KeltoJorvRemoteApp::guest(const Json& message) {
    // Guest ids are the runner's own numbering and are not looked up in m_pending, so a guest call
    // 5 and a host request 5 can be open together.
    const auto id = integerId(message);
    const auto method = jsonread::optString(message, "method");
    if (!id || !method ||
        (*method != QLatin1String("request") && *method != QLatin1String("ready") &&
         *method != QLatin1String("failed"))) {
        finish();
        return;
    }
    const auto argumentsIt = message.find("arguments");
    std::optional<Json> arguments;
    if (argumentsIt != message.end() && !argumentsIt->is_null()) arguments = *argumentsIt;
    QPointer<KeltoJorvRemoteApp> self(this);
    const qint64 guestId = *id;
    m_bridge->send()(*method, std::move(arguments), [self, guestId](const JorvKuvReply& result) {
        // The answer may come much later, when the pipe has already been finished.
        if (!self || self->m_closed) return;
        Json reply = Json::object();
        reply["type"] = "reply";
        reply["id"] = guestId;
        reply["value"] = jorvAppWireValue(result);
        self->m_pipe->send(reply);
    });
}

void KeltoJorvRemoteApp::finish() {
    if (m_closed) return;
    // Set before any callback runs: a nested finish() returns at once, and a request made from a
    // callback is refused.
    m_closed = true;
    m_launchTimer.cancel();
    if (auto ready = std::exchange(m_ready, nullptr)) ready(JorvAppRunnerError::notStarted().message());
    m_bridge->receive = nullptr;
    m_bridge->detach();
    std::map<qint64, Pending> pending;
    // Emptied by swapping, so callbacks run over a local map that nothing else can change.
    pending.swap(m_pending);
    for (auto& [id, entry] : pending) {
        entry.timeout.cancel();
        entry.done(closedFailure());
    }
    m_pipe->finish();
    if (m_process) m_process->terminate();
    // The callback is copied because it may drop this object, and its member with it. A quiet app
    // reports byUser as false.
    if (auto closed = m_onClosed) closed(m_id, !m_quiet);
}

}  // namespace kelto
