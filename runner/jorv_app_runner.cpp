/*
 * Turns messages read from the pipe into work on one window and one bridge, and turns guest calls
 * and window events back into messages. The constructor wraps the descriptors and fills in default
 * options, launch() starts reading, and "initialize" builds the bridge and window that the later
 * requests need. Guest calls wait in m_pending under a numeric id until a reply, a timeout or the
 * pipe's end takes them out. Malformed messages end the pipe, which leads through pipeEnded() to
 * terminate(), where window closing and the start watchdog also arrive.
 */
#include "runner/jorv_app_runner.h"

#include <QCoreApplication>

#include <cmath>
#include <csignal>
#include <limits>

#include <unistd.h>

#include "runner/jorv_app_identity.h"
#include "runner/kelto_jorv_app_window.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

const char* const kDefaultTitle = "JORV 应用";

// A missing key gives nothing, while a key present with null gives a JSON null.
std::optional<Json> member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return *it;
}

Json message(const char* type) {
    Json m = Json::object();
    m["type"] = type;
    return m;
}

}  // namespace

std::optional<qint64> JorvAppRunner::integerId(const Json& value) {
    // is_number_integer() is also true for unsigned values, so those are kept out here and get
    // their own range check below. An unsigned 9223372036854775808 is refused there instead of
    // wrapping to a negative id.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Whole and within 64 bits (2^63 itself is not).
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return qint64(d);
    }
    return std::nullopt;
}

// Unlike integerId(), this cuts fractions and clamps instead of refusing: 7.9 gives 7, -7.9 gives
// -7 and 1e300 gives the largest qint64. The bounds are tested before the cast because converting
// an out-of-range double is undefined.
std::optional<qint64> JorvAppRunner::windowIdOf(const Json& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) {
            return std::numeric_limits<qint64>::max();
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        const double t = std::trunc(d);
        if (t <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
        if (t >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
        return qint64(t);
    }
    return std::nullopt;
}

JorvAppRunner::JorvAppRunner(int input, int output, Options options)
    : m_options(std::move(options)), m_pipe(JorvAppPipe::create(input, output)) {
    // Both options are filled in here so later code can use them unchecked; calling an empty
    // std::function would throw.
    if (!m_options.terminate) m_options.terminate = [] { QCoreApplication::quit(); };
    if (!m_options.guestFactory) m_options.guestFactory = JorvPlaceholderGuestView::factory();
}

KeltoJorvAppWindow* JorvAppRunner::window() const { return m_window.data(); }

JorvAppRunner::~JorvAppRunner() {
    if (m_window) delete m_window.data();
}

void JorvAppRunner::launch() {
    // Writing to a pipe whose reader has gone raises SIGPIPE, which kills the process by default.
    // Ignored, it becomes an ordinary write error.
    std::signal(SIGPIPE, SIG_IGN);
    // pipe() hands out shared ownership, so the pipe can outlive this object. The guarded pointer
    // turns its callbacks into no-ops then.
    QPointer<JorvAppRunner> self(this);
    m_pipe->onMessage = [self](Json message) {
        if (self) self->receive(std::move(message));
    };
    m_pipe->onEnd = [self] {
        if (self) self->pipeEnded();
    };
    m_pipe->start();
    // The watchdog is not cancelled by "initialize"; it looks for a window when it fires. If a
    // window has already opened and closed, terminate() has run and the second call does nothing.
    m_watchdog = Clock::current().singleShot(
        kStartWatchdogMs,
        [self] {
            if (self && !self->m_window) self->terminate();
        },
        this);
}

void JorvAppRunner::applicationWillTerminate(int drainMs) {
    // Draining must come first, since finish() skips writes still queued. This can block the
    // caller for up to drainMs.
    m_pipe->drain(drainMs);
    m_pipe->finish();
}

void JorvAppRunner::terminate() {
    if (m_terminated) return;
    // Set before the call, so a nested or later request to end returns at the check above.
    m_terminated = true;
    m_options.terminate();
}

Json JorvAppRunner::state() const {
    // Without a window the state holds just the runner's own keys, which also replace window keys
    // of the same name.
    Json state = m_window ? m_window->state() : Json::object();
    state["pid"] = std::int32_t(::getpid());
    state["bundleId"] = m_options.bundleId.toStdString();
    state["activationPolicy"] = 0;
    state["independentProcess"] = true;
    return state;
}

void JorvAppRunner::receive(Json incoming) {
    const auto typeIt = incoming.find("type");
    if (typeIt == incoming.end() || !typeIt->is_string()) {
        m_pipe->finish();
        return;
    }
    const std::string type = typeIt->get<std::string>();

    if (type == "initialize") {
        const auto arguments = incoming.find("arguments");
        // m_bridge is never reset, so a second "initialize" is refused even after the window has
        // gone.
        if (m_window || m_bridge || arguments == incoming.end() || !arguments->is_object()) {
            m_pipe->finish();
            return;
        }
        const auto windowId = arguments->find("windowId");
        if (windowId == arguments->end() || !windowIdOf(*windowId)) {
            m_pipe->finish();
            return;
        }
        initialize(*arguments);
        return;
    }

    const auto idIt = incoming.find("id");
    const std::optional<qint64> id = idIt == incoming.end() ? std::nullopt : integerId(*idIt);
    if (type == "reply") {
        if (!id) {
            m_pipe->finish();
            return;
        }
        const auto entry = m_pending.find(*id);
        // An unknown id is ignored instead of ending the pipe, because a reply may arrive after
        // its call has timed out.
        if (entry == m_pending.end()) return;
        // The callback is moved out and its entry erased before it runs, as it may start another
        // guest call and change m_pending. A timeout that still fires finds no entry.
        JorvKuvReplyCallback reply = std::move(entry->second.reply);
        m_pending.erase(entry);
        reply(jorvAppReplyValue(member(incoming, "value")));
        return;
    }

    // The remaining types need both an id to answer and an open window; a request before
    // "initialize" therefore ends the pipe.
    if (!id || !m_window) {
        m_pipe->finish();
        return;
    }
    QPointer<JorvAppRunner> self(this);
    const qint64 requestId = *id;
    auto reply = [self, requestId](const JorvKuvReply& value) {
        if (!self) return;
        Json answer = message("reply");
        answer["id"] = requestId;
        answer["value"] = jorvAppWireValue(value);
        self->m_pipe->send(answer);
    };

    if (type == "control") {
        const auto method = jsonread::optString(incoming, "method");
        if (method && m_bridge && m_bridge->receive) {
            // A copy: the view may clear receive while it runs.
            const JorvKuvCall receiveCall = m_bridge->receive;
            receiveCall(*method, member(incoming, "arguments"), reply);
        } else {
            reply({});
        }
    } else if (type == "focus") {
        m_window->focus();
        reply(state());
    } else if (type == "resize") {
        const auto mode = jsonread::optString(incoming, "mode");
        m_window->resize(mode == QStringLiteral("wide") ? QStringLiteral("wide") : QStringLiteral("phone"));
        reply(state());
    } else if (type == "state") {
        reply(state());
    } else if (type == "close") {
        // Answered before closing, so the reply is queued ahead of a "closed" report.
        reply({});
        m_window->closeQuietly();
    } else if (type == "alert") {
        const auto argumentsIt = incoming.find("arguments");
        const Json a = argumentsIt != incoming.end() && argumentsIt->is_object() ? *argumentsIt : Json::object();
        // The reply waits for the user's choice. A missing cancel text is passed on as absent,
        // while the other texts get defaults.
        m_window->alert(jsonread::optString(a, "title").value_or(QString()),
                        jsonread::optString(a, "message").value_or(QString()),
                        jsonread::optString(a, "confirm").value_or(QStringLiteral("好")),
                        jsonread::optString(a, "cancel"), [reply](bool confirmed) { reply(Json(confirmed)); });
    } else {
        reply(JorvKuvFailure{QStringLiteral("unsupported_method"), QStringLiteral("不支持的窗口操作")});
    }
}

void JorvAppRunner::initialize(const Json& arguments) {
    QPointer<JorvAppRunner> self(this);
    m_bridge =
        JorvKuvBridge::create([self](const QString& method, std::optional<Json> argument, JorvKuvReplyCallback reply) {
            if (!self) {
                reply(JorvKuvFailure{QStringLiteral("busy"), QStringLiteral("请求过多")});
                return;
            }
            self->guestCall(method, std::move(argument), std::move(reply));
        });
    const QString title = jsonread::optString(arguments, "title").value_or(QString::fromUtf8(kDefaultTitle));
    if (m_options.setProcessIdentity) jorvappidentity::apply(title);

    KeltoJorvAppWindow::Options windowOptions;
    windowOptions.variant = m_options.variant;
    windowOptions.guestFactory = m_options.guestFactory;
    windowOptions.bundleId = m_options.bundleId;
    // The window's call-backs outlive the runner object if need be: closing
    // always reports and ends the application.
    std::weak_ptr<JorvAppPipe> pipe = m_pipe;
    auto closed = [self, pipe](qint64, bool byUser) {
        Json report = message("closed");
        report["byUser"] = byUser;
        // Queued before terminate(), so applicationWillTerminate() can still drain it.
        if (auto held = pipe.lock()) held->send(report);
        if (self) {
            self->m_window.clear();
            self->terminate();
        } else {
            QCoreApplication::quit();
        }
    };
    auto menu = [pipe](qint64, const QString& action) {
        Json report = message("menu");
        report["action"] = action.toStdString();
        if (auto held = pipe.lock()) held->send(report);
    };
    // receive() has already checked that windowId converts, so the dereference has a value.
    m_window = new KeltoJorvAppWindow(*windowIdOf(arguments.at("windowId")), m_bridge, arguments,
                                      std::move(windowOptions), closed, menu);
    m_window->installMainMenu(title, [self] {
        if (self) self->terminate();
    });
    m_window->show(0);

    Json initialized = message("initialized");
    initialized["state"] = state();
    m_pipe->send(initialized);
}

void JorvAppRunner::guestCall(const QString& method, std::optional<Json> argument, JorvKuvReplyCallback reply) {
    // With 128 calls waiting, the next fails at once and sends nothing.
    if (m_pending.size() >= kMaxPendingGuestCalls) {
        reply(JorvKuvFailure{QStringLiteral("busy"), QStringLiteral("请求过多")});
        return;
    }
    const qint64 id = ++m_next;
    QPointer<JorvAppRunner> self(this);
    // Registered before sending so the reply can find it. References into a std::map survive other
    // insertions, so entry stays usable below.
    PendingCall& entry = m_pending[id];
    entry.reply = std::move(reply);
    Json call = message("guest");
    call["id"] = id;
    call["method"] = method.toStdString();
    call["arguments"] = argument ? std::move(*argument) : Json(nullptr);
    m_pipe->send(call);
    entry.timeout = Clock::current().singleShot(
        kGuestCallTimeoutMs,
        [self, id] {
            if (!self) return;
            const auto found = self->m_pending.find(id);
            if (found == self->m_pending.end()) return;
            JorvKuvReplyCallback late = std::move(found->second.reply);
            self->m_pending.erase(found);
            late(JorvKuvFailure{QStringLiteral("request_timeout"), QStringLiteral("请求结果尚未确认")});
        },
        this);
}

void JorvAppRunner::pipeEnded() {
    std::map<qint64, PendingCall> pending;
    // Swapping first leaves m_pending empty, so a callback that makes a new guest call cannot
    // disturb this loop.
    pending.swap(m_pending);
    for (auto& [id, entry] : pending) {
        entry.timeout.cancel();
        entry.reply(JorvKuvFailure{QStringLiteral("session_closed"), QStringLiteral("Kelto 内核连接已结束")});
    }
    if (m_window) {
        QPointer<KeltoJorvAppWindow> window = m_window;
        // Cleared before closing, so window() is already null while the window closes.
        m_window.clear();
        window->closeQuietly();
    }
    terminate();
}

}  // namespace kelto
