/*
 * Serves one run's host commands over a loopback HTTP endpoint guarded by a random bearer token. A
 * request is checked on its headers, then on its body, and only then reaches the handler, one at a
 * time and under a time limit. The lease, the server's hooks and each running request share one
 * state block, so closing the lease is seen by requests already under way. Handler failures and
 * time-outs come back as 400 replies with their text, while refused requests get an empty 403 or
 * 409.
 */
#include "app/runtime/workspace_host_lease.h"

#include <coroutine>
#include <exception>
#include <optional>

#include "app/runtime/workspace_run_router.h"
#include "engine/failure.h"
#include "engine/http/loopback_http_server.h"
#include "engine/json_read.h"
#include "engine/libcrypto.h"
#include "engine/text.h"
#include "engine/within.h"

namespace kelto {

// Owned jointly by the lease, the hooks and the running requests, so a request that finishes after
// the lease is destroyed still has valid state to read.
struct WorkspaceHostLease::State {
    WorkspaceRequestHandler handler;
    qint64 handlerTimeoutMs = 0;
    std::function<bool()> isActive;
    qint64 bodyLimitBytes = 0;
    qint64 readIdleTimeoutMs = 0;
    QString projectId;
    QString workspaceFolder;
    Clock* clock = nullptr;
    QByteArray token;
    QByteArray expectedAuthorization;
    bool closed = false;
    bool busy = false;
    quint64 current = 0;  // the request that may act, 0 for none
    // Raised before each use, so the first request gets 1 and none gets the 0 that stands for no
    // request.
    quint64 serial = 0;

    // Not closed and the run still active. The run's test is never called
    // once the lease is closed: the run may be gone by then.
    bool live() const { return !closed && (!isActive || isActive()); }
};

namespace {

using State = WorkspaceHostLease::State;

// "TimeoutException after 0:00:05.000000: <message>", the text peers know.
class TimeoutFailure : public Failure {
public:
    TimeoutFailure(qint64 ms, QString message) : Failure(QStringLiteral("timeout"), std::move(message)), m_ms(ms) {}
    QString toString() const override {
        const qint64 micros = m_ms * 1000;
        const qint64 seconds = micros / 1'000'000;
        // For 90500 ms, micros is 90500000 and seconds is 90, which gives "0:01:30.500000". The
        // message is filled in last, so a "%1" inside it is not taken for a placeholder.
        return QStringLiteral("TimeoutException after %1:%2:%3.%4: %5")
            .arg(seconds / 3600)
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'))
            .arg(micros % 1'000'000, 6, 10, QLatin1Char('0'))
            .arg(message());
    }

private:
    qint64 m_ms;
};

// Turns 32 random bytes into 44 characters of URL-safe Base64, padding included. A failed draw
// throws, so no lease starts without a fresh token.
QByteArray drawToken() {
    unsigned char bytes[32];
    if (!libcrypto::randomBytes(bytes, sizeof bytes)) throw StateError(QStringLiteral("workspace_token_unavailable"));
    const QByteArray raw(reinterpret_cast<const char*>(bytes), sizeof bytes);
    libcrypto::cleanse(bytes, sizeof bytes);
    return raw.toBase64(QByteArray::Base64UrlEncoding);
}

// Equal texts, in time that depends on the expected length only.
bool sameSecret(const QByteArray& given, const QByteArray& expected) {
    const bool sameLength = given.size() == expected.size();
    // On a length mismatch the expected text is compared with itself: the work stays the same, no
    // byte past the given text is read, and sameLength still makes the answer false.
    const QByteArray& compared = sameLength ? given : expected;
    const bool sameBytes =
        libcrypto::equalInConstantTime(compared.constData(), expected.constData(), size_t(expected.size()));
    return sameLength && sameBytes;
}

Json decodeBody(const QByteArray& bytes) {
    // Checked before parsing so that the peer is told the offset of the first bad byte.
    const qsizetype bad = text::firstInvalidUtf8(bytes);
    if (bad >= 0) throw FormatError(QStringLiteral("Invalid UTF-8 byte (at offset %1)").arg(bad));
    return parseJson(bytes);
}

HttpResponse failureReply(const QString& text) {
    Json j = Json::object();
    j["ok"] = false;
    j["error"] = qStringToJson(text);
    return HttpResponse::json(400, dumpJsonBytes(j));
}

HttpResponse successReply(Json result) {
    Json j = Json::object();
    j["ok"] = true;
    j["result"] = std::move(result);
    return HttpResponse::json(200, dumpJsonBytes(j));
}

// Marks the lease busy with one request for as long as it lives.
class BusyMark {
public:
    explicit BusyMark(std::shared_ptr<State> state) : m_state(std::move(state)) {
        m_state->busy = true;
        m_id = ++m_state->serial;
        m_state->current = m_id;
    }
    ~BusyMark() {
        // Only the request that is still current frees the lease.
        if (m_state->current == m_id) {
            m_state->current = 0;
            m_state->busy = false;
        }
    }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
    quint64 id() const { return m_id; }

private:
    std::shared_ptr<State> m_state;
    quint64 m_id = 0;
};

// Decides on the headers alone; an empty optional lets the request go on. The order matters: a
// caller without the token gets 403 and does not learn whether the lease is busy.
std::optional<HttpResponse> refuseEarly(const State& state, const HttpRequest& head) {
    if (!state.live() || head.method != "POST" || head.path() != "/workspace" || head.hasHeader("origin")) {
        return HttpResponse::empty(403);
    }
    const QList<QByteArray> authorization = head.headerValues("authorization");
    // Exactly one authorization header is accepted, so a repeated one is refused even if one of
    // its values is right.
    if (authorization.size() != 1 || !sameSecret(authorization.first(), state.expectedAuthorization)) {
        return HttpResponse::empty(403);
    }
    if (state.busy) return HttpResponse::empty(409);
    return std::nullopt;
}

HttpResponse bodyFailed(const State& state, HttpBodyFailure failure) {
    switch (failure) {
        case HttpBodyFailure::TooLarge:
            return failureReply(FormatError(QStringLiteral("workspace_request_too_large")).toString());
        case HttpBodyFailure::IdleTimeout:
            return failureReply(TimeoutFailure(state.readIdleTimeoutMs, QStringLiteral("No stream event")).toString());
    }
    return HttpResponse::empty(400);
}

QCoro::Task<HttpResponse> serve(std::shared_ptr<State> state, HttpRequest request) {
    Json body;
    try {
        body = decodeBody(request.body);
    } catch (const Failure& failure) {
        co_return failureReply(failure.toString());
    }
    // The body must name this lease's own folder, so a valid token does not carry a command over
    // to another workspace.
    if (!body.is_object() || jsonread::optString(body, "workspace_root") != state->workspaceFolder) {
        co_return HttpResponse::empty(403);
    }
    // Checked again because another request may have started while this body was arriving. Nothing
    // suspends between here and the mark below, so two requests cannot both pass.
    if (state->busy) co_return HttpResponse::empty(409);

    // Lives until the coroutine ends, by reply or by time-out. Its end sets current to 0, which
    // turns isCurrent false for a handler still running and lets the next request in.
    const BusyMark mark(state);
    try {
        if (!state->live()) throw StateError(QStringLiteral("workspace_session_expired"));
        // Held weakly, so a handler that keeps the test does not keep the state alive through it.
        std::weak_ptr<State> weak = state;
        WorkspaceCurrentTest isCurrent = [weak, id = mark.id()] {
            const auto s = weak.lock();
            return s && s->current == id && s->live();
        };
        // A handler that outlives the time-out runs on; its result is dropped.
        auto handling = within(
            [state, body = std::move(body), isCurrent = std::move(isCurrent)]() mutable {
                return state->handler(state->projectId, state->workspaceFolder, std::move(body), std::move(isCurrent));
            },
            state->handlerTimeoutMs, *state->clock);
        std::optional<Outcome<Json>> outcome = co_await handling;
        // An empty outcome means the time limit passed first.
        if (!outcome) throw TimeoutFailure(state->handlerTimeoutMs, QStringLiteral("Future not completed"));
        Json result = outcome->take();
        // The run may have ended during the wait; its late result is then replaced by a failure.
        if (!state->live()) throw StateError(QStringLiteral("workspace_session_expired"));
        co_return successReply(std::move(result));
    } catch (const Failure& failure) {
        co_return failureReply(failure.toString());
    } catch (const std::exception& error) {
        co_return failureReply(QString::fromUtf8(error.what()));
    }
}

}  // namespace

WorkspaceHostLease::WorkspaceHostLease(std::shared_ptr<State> state) : m_state(std::move(state)) {}

WorkspaceHostLease::~WorkspaceHostLease() { close(); }

// Builds the state first, since the hooks capture it, and returns a lease only once the server
// listens. If listening fails, the throw destroys the lease, which closes it.
std::unique_ptr<WorkspaceHostLease> WorkspaceHostLease::start(WorkspaceHostLeaseOptions options) {
    auto state = std::make_shared<State>();
    state->handler = std::move(options.handler);
    state->handlerTimeoutMs = options.handlerTimeoutMs;
    state->isActive = std::move(options.isActive);
    state->bodyLimitBytes = options.bodyLimitBytes;
    state->readIdleTimeoutMs = options.readIdleTimeoutMs;
    state->projectId = std::move(options.projectId);
    state->workspaceFolder = std::move(options.workspaceFolder);
    state->clock = options.clock ? options.clock : &Clock::current();
    state->token = drawToken();
    // Built once in the full form of the header value, so each request is compared with it
    // directly.
    state->expectedAuthorization = "Bearer " + state->token;

    LoopbackHttpServerConfig config;
    config.maxBodyBytes = state->bodyLimitBytes;
    config.headerIdleTimeoutMs = state->readIdleTimeoutMs;
    config.bodyIdleTimeoutMs = state->readIdleTimeoutMs;
    config.clock = state->clock;

    LoopbackHttpHooks hooks;
    hooks.headersReceived = [state](const HttpRequest& head) { return refuseEarly(*state, head); };
    hooks.bodyFailed = [state](const HttpRequest&, HttpBodyFailure failure) { return bodyFailed(*state, failure); };
    hooks.handler = [state](HttpRequest request) { return serve(state, std::move(request)); };

    std::unique_ptr<WorkspaceHostLease> lease(new WorkspaceHostLease(state));
    lease->m_server = std::make_unique<LoopbackHttpServer>(config, std::move(hooks));
    if (!lease->m_server->listen()) {
        throw StateError(QStringLiteral("workspace_endpoint_unavailable: ") + lease->m_server->errorString());
    }
    lease->m_port = lease->m_server->port();
    return lease;
}

// Takes the time and size limits from the run's scope and wraps the router as the handler. The
// scope and handlers are copied into that handler, so it does not depend on the argument's
// lifetime.
std::unique_ptr<WorkspaceHostLease> WorkspaceHostLease::openForRun(WorkspaceRunEndpoint run) {
    WorkspaceHostLeaseOptions options;
    options.handlerTimeoutMs = WorkspaceRunRouter::handlerTimeoutFor(run.scope);
    options.bodyLimitBytes = WorkspaceRunRouter::bodyLimitFor(run.scope);
    options.handler = [scope = run.scope, handlers = run.handlers](QString projectId, QString workspaceFolder,
                                                                   Json body, WorkspaceCurrentTest isCurrent) {
        return WorkspaceRunRouter::route(scope, handlers, std::move(projectId), std::move(workspaceFolder),
                                         std::move(body), std::move(isCurrent));
    };
    options.isActive = std::move(run.isActive);
    options.projectId = std::move(run.projectId);
    options.workspaceFolder = std::move(run.workspaceFolder);
    options.clock = run.clock;
    return start(std::move(options));
}

quint16 WorkspaceHostLease::port() const { return m_port; }

QString WorkspaceHostLease::endpoint() const { return QStringLiteral("http://127.0.0.1:%1/workspace").arg(m_port); }

QString WorkspaceHostLease::token() const { return QString::fromLatin1(m_state->token); }

// The two values a client needs: where to post, and the token to send after "Bearer ".
QList<std::pair<QString, QString>> WorkspaceHostLease::environment() const {
    return {{QStringLiteral("KELTO_WORKSPACE_ENDPOINT"), endpoint()},
            {QStringLiteral("KELTO_WORKSPACE_TOKEN"), token()}};
}

void WorkspaceHostLease::close() {
    if (m_state->closed) return;
    // Set before isActive is emptied, because live() takes an empty test as active; only this flag
    // then makes it false.
    m_state->closed = true;
    // Nothing of the run is called after this.
    m_state->isActive = nullptr;
    m_state->handler = nullptr;
    if (m_server) m_server->close();
}

bool WorkspaceHostLease::isClosed() const { return m_state->closed; }
// False again after a time-out, even if the timed-out handler is still running.
bool WorkspaceHostLease::isBusy() const { return m_state->busy; }
int WorkspaceHostLease::connectionCount() const { return m_server->connectionCount(); }

}  // namespace kelto
