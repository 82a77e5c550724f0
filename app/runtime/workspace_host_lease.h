#pragma once

// The loopback endpoint a run opens for its agent runtime's host commands:
// POST "/workspace" on 127.0.0.1 with a per-run bearer token, one request at a
// time, each checked and handed to the run's handler.
//
// Refusals before the body, with an empty body: 403 when the lease is closed,
// the run is no longer active, the method is not POST, the path (without its
// query) is not "/workspace", an Origin header is present, or there is not
// exactly one Authorization header equal to "Bearer " + token (compared in
// constant time); 409 while another request is being handled.
// After the body: 400 {"ok":false,"error":…} for a body over the limit, one
// that stalls for the idle time-out, one that is not UTF-8 or not JSON, a
// handler failure or time-out, or a run that ended meanwhile; 403 for a body
// that is not an object or names another workspace_root; 409 when another
// request became busy meanwhile; else 200 {"ok":true,"result":…}.

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

#include "app/runtime/workspace_command_handlers.h"
#include "app/runtime/workspace_run_scope.h"
#include "engine/clock.h"
#include "engine/json.h"

namespace kelto {

class LoopbackHttpServer;

using WorkspaceRequestHandler = std::function<QCoro::Task<Json>(QString projectId, QString workspaceFolder, Json body,
                                                                WorkspaceCurrentTest isCurrent)>;

struct WorkspaceHostLeaseOptions {
    WorkspaceRequestHandler handler;
    qint64 handlerTimeoutMs = 40'000;
    // The run's activity test; absent counts as always active.
    std::function<bool()> isActive;
    qint64 bodyLimitBytes = 65'536;
    QString projectId;
    QString workspaceFolder;
    // The longest pause allowed while a request is read.
    qint64 readIdleTimeoutMs = 5'000;
    Clock* clock = nullptr;  // nullptr: Clock::current()
};

// What a run hands over to open its endpoint; limits and time-outs follow
// from the scope.
struct WorkspaceRunEndpoint {
    QString projectId;
    QString workspaceFolder;
    WorkspaceRunScope scope;
    WorkspaceCommandHandlers handlers;
    std::function<bool()> isActive;
    Clock* clock = nullptr;
};

class WorkspaceHostLease {
public:
    // Binds the server, draws the token and listens. Throws a StateError when
    // no port can be bound.
    static std::unique_ptr<WorkspaceHostLease> start(WorkspaceHostLeaseOptions options);
    // start() for a run: its scope's body limit and handler time-out, and the
    // run's routing to the shell's handlers.
    static std::unique_ptr<WorkspaceHostLease> openForRun(WorkspaceRunEndpoint run);

    ~WorkspaceHostLease();
    WorkspaceHostLease(const WorkspaceHostLease&) = delete;
    WorkspaceHostLease& operator=(const WorkspaceHostLease&) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port>/workspace"
    QString endpoint() const;
    // 32 random bytes, URL-safe Base64 with padding (44 characters).
    QString token() const;
    // KELTO_WORKSPACE_ENDPOINT and KELTO_WORKSPACE_TOKEN, in that order.
    QList<std::pair<QString, QString>> environment() const;

    // Refuses every later request, stops listening and drops open
    // connections; a handler still running finds its request expired.
    void close();
    bool isClosed() const;
    bool isBusy() const;
    // Connections open on the endpoint right now.
    int connectionCount() const;

    struct State;

private:
    explicit WorkspaceHostLease(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::unique_ptr<LoopbackHttpServer> m_server;
    quint16 m_port = 0;
};

}  // namespace kelto
