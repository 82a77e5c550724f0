/*
 * Runs a prompt for a project in a child process that exchanges JSON lines with the controller,
 * and returns the text to show at the end. run() claims the project with a start marker,
 * runStarted() gathers what the process needs and starts or claims one, readUntilDone() passes its
 * lines to handleLine(), and cleanUp() releases what the run held. A project sits in
 * m_startMarkers until its process is registered in m_runs, and the stop calls work through these
 * two maps. The controller can be destroyed during a wait, so a QPointer is checked before members
 * are used again.
 */
#include "app/runtime/runtime_session_controller.h"

#include <QMetaObject>
#include <QPointer>
#include <QProcessEnvironment>

#include <coroutine>
#include <memory>

#include "app/runtime/first_of.h"
#include "app/runtime/run_event_fold.h"
#include "app/runtime/run_plan.h"
#include "engine/line_reader.h"
#include "app/runtime/runtime_run_state.h"
#include "app/runtime/runtime_start_failure.h"
#include "app/runtime/workspace_host_lease.h"
#include "app/runtime/workspace_run_router.h"
#include "app/runtime/workspace_run_scope.h"
#include "engine/child_process.h"
#include "engine/detach.h"
#include "engine/failure.h"
#include "engine/json_read.h"
#include "engine/text.h"
#include "engine/within.h"

namespace kelto {

namespace {

// Counted from the entry into run(), so resolving the program and loading the MCP access use up
// part of it. It applies only to runs with a pursuit goal.
constexpr qint64 kPursuitBudgetMs = 240'000;
constexpr qint64 kMcpLoadTimeoutMs = 8'000;
// How long after the exit of the process the reading may still wait for the end of its output.
constexpr qint64 kExitDrainMs = 1'000;
// A longer line makes readUntilDone() throw, which ends the run as a failed call.
constexpr qint64 kMaxLineBytes = 64LL * 1024 * 1024;
constexpr qint64 kStderrKeptBytes = qint64{64} * 1024;
// Buffered lines are handled for at most this long before the event loop
// gets a turn: a burst whose deliveries complete at once would hold the
// interface thread otherwise.
constexpr qint64 kEventSliceMicros = 8'000;

const QString kAlreadyRunning = QStringLiteral("Kelto 已经在当前会话中运行。请先停止当前任务，或等待它完成。");
const QString kOverBudget = QStringLiteral("追求目标本轮执行超过时间预算，已暂停。你可以修改目标后重新启动。");
const QString kPursuitPaused = QStringLiteral("追求目标已暂停。");
const QString kStopped = QStringLiteral("Kelto 已停止。");
const QString kStoppedRunning = QStringLiteral("Kelto 已停止。已执行的修改不会撤销；如需继续，请先核对当前结果。");
const QString kNoAnswer = QStringLiteral("Kelto 已完成，但没有返回可展示回答。");
const QString kAccountChanged = QStringLiteral("账号已变化，任务未启动。");
const QString kMcpTimeout = QStringLiteral("读取工具连接超时，请在插件 → 工具连接中刷新后重试。");
// Besides being shown, this prefix marks a failed run: run() looks for it at the start of the
// answer to decide whether the process has to be terminated.
const QString kCallFailed = QStringLiteral("Kelto 调用失败：");

// A failure of the MCP configuration, answered with its own message.
class RunMcpFailure : public Failure {
public:
    // run() catches this type ahead of std::exception, so the message is shown without the
    // kCallFailed prefix and also goes out as a result event.
    explicit RunMcpFailure(QString message) : Failure(QStringLiteral("mcp_configuration_failed"), std::move(message)) {}
    QString toString() const override { return message(); }
};

std::string s(const QString& text) { return text.toStdString(); }

// co_await: resumes from the event loop once the work queued there before
// it has run. The guard goes with the awaiting frame, and a call posted to
// it goes with the guard.
class EventLoopTurn {
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        m_guard = std::make_unique<QObject>();
        // The queued type is needed: a default connection on the same thread would run the lambda
        // at once, inside await_suspend, and other events would get no turn.
        QMetaObject::invokeMethod(
            m_guard.get(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() noexcept {}

private:
    std::unique_ptr<QObject> m_guard;
};

// Keeps what the task ended with, rethrown by the waiting run.
QCoro::Task<void> watchTask(QCoro::Task<void> task, std::shared_ptr<Outcome<void>> outcome,
                            std::function<void()> done) {
    auto waiting = awaitOutcome(std::move(task));
    *outcome = co_await waiting;
    // Called after the outcome is stored, because the waiting side reads it as soon as this
    // settles its race.
    done();
}

}  // namespace

// What one run holds from run() to cleanUp(). The run's coroutines share it, while the callbacks
// on the process and the lease keep only weak pointers: the context owns both, so strong ones
// would form a cycle that is not freed.
struct RuntimeSessionController::RunContext {
    RuntimeRunInputs inputs;
    RunPlan plan;
    qint64 startedMicros = 0;
    QSet<QString> stages;
    std::shared_ptr<RuntimeStartMarker> marker;
    // Null until the process has started; code that can run earlier has to check it.
    std::shared_ptr<RuntimeRunState> state;
    std::shared_ptr<RunMcpAccess> access;
    std::unique_ptr<RunMcpSnapshot> snapshot;
    std::unique_ptr<WorkspaceHostLease> lease;
    std::optional<RuntimeBridgeInvocation> invocation;
    bool ended = false;  // clean-up has begun
    std::optional<Json> mcpToolSnapshot;
    QByteArray stderrBytes;
    RunEventRecord events;
    // The latest delivered answer; a later one replaces it. Still unset after a clean exit, it
    // leads to kNoAnswer.
    std::optional<QString> finalAnswer;
    bool warm = false;
    LineReader reader{kMaxLineBytes};
    // Set only while readUntilDone() waits. Output that arrives at another time needs no wake,
    // since the loop looks at the reader before it waits.
    std::function<void()> wake;
    bool exitDeadlinePassed = false;
    Timer exitTimer;

    // The workspace endpoint serves the run only while this holds: it turns
    // false the moment a stop begins, not when the clean-up closes the lease.
    bool active(bool disposed) const {
        // Until there is a state, a stop of this run shows only in its marker; later the state's
        // flags tell it as well.
        if (disposed || ended || (marker && marker->cancelled)) return false;
        return !state || (!state->terminating && !state->terminationStarted);
    }
    // For stops before any output is read. Once the process has worked, readUntilDone() uses
    // kStoppedRunning instead, which says that changes already made remain.
    QString stoppedText() const { return inputs.pursuitGoal ? kPursuitPaused : kStopped; }
    // Whole milliseconds, rounded down: 1,999 microseconds give 1.
    qint64 elapsedMs(Clock& clock) const { return (clock.monotonicMicros() - startedMicros) / 1000; }
    // Office runs have no access object, nor has a run that ends before it is loaded; their text
    // comes back unchanged.
    QString redact(const QString& text) const { return access ? access->redact(text) : text; }
};

// m_finishes is built from m_clock, so the class has to declare m_clock first: members are
// initialised in the order of their declaration, not of this list. The body settles the folders
// before it builds the helpers, because the host is given a copy of the bridge root.
RuntimeSessionController::RuntimeSessionController(RuntimeSessionOptions options, QObject* parent)
    : QObject(parent),
      m_clock(options.clock ? options.clock : &Clock::current()),
      m_options(std::move(options)),
      m_finishes(m_clock) {
    m_executableFolder = m_options.executableFolder.isEmpty()
                             ? bridge::currentDiscoveryInputs(m_options.developmentBuild).executableFolder
                             : m_options.executableFolder;
    if (m_options.bridgeRoot) {
        m_bridgeRoot = *m_options.bridgeRoot;
    } else {
        auto inputs = bridge::currentDiscoveryInputs(m_options.developmentBuild);
        // Discovery starts from the folder chosen above, so an executable folder given in the
        // options also steers where the bridge root is looked for.
        inputs.executableFolder = m_executableFolder;
        m_bridgeRoot = bridge::discoverBridgeRoot(inputs);
    }
    // The helpers' callbacks hold this guarded pointer instead of a plain one. With the controller
    // gone they report it as disposed, resolve to nothing and terminate nothing.
    QPointer<RuntimeSessionController> self(this);
    RuntimeCommandHost host;
    host.clock = m_clock;
    host.runtimeFolder = m_bridgeRoot;
    host.disposed = [self] { return !self || self->m_disposed; };
    host.resolve = [self]() -> QCoro::Task<std::optional<RuntimeBridgeInvocation>> {
        // The outer lambda is no coroutine, so it has to return a finished kind of task. The inner
        // lambda captures nothing, so its frame does not depend on the temporary closure.
        if (!self) return []() -> QCoro::Task<std::optional<RuntimeBridgeInvocation>> { co_return std::nullopt; }();
        return bridge::resolveInvocation(self->m_bridgeRoot, self->m_executableFolder, self->m_clock);
    };
    host.start = [](RuntimeBridgeInvocation invocation, const QProcessEnvironment& env) {
        return startRuntimeProcess(std::move(invocation), false, env);
    };
    host.terminate = [self](const std::shared_ptr<RuntimeRunState>& state) {
        if (self) terminateRun(state, self->m_clock);
    };
    // The probe copies the host and has to be made first, because the next line moves the host
    // away.
    m_mcpProbe = std::make_unique<McpProbe>(host);
    m_commands = std::make_unique<RuntimeCommandRunner>(std::move(host));
    m_mcpCatalog = std::make_unique<McpToolCatalog>(m_clock, [self](Json request, RuntimeCommandOptions options) {
        if (!self) return []() -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; }();
        return self->runCommand(std::move(request), std::move(options));
    });
}

RuntimeSessionController::~RuntimeSessionController() { dispose(); }

QString RuntimeSessionController::decodeFailureText(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) return failure->toString();
    return QString::fromUtf8(error.what());
}

bool RuntimeSessionController::isSlideCommand(const QString& prompt) { return runplan::isSlideCommand(prompt); }

// Markers count too, so a second run is refused from the moment the first has claimed the project
// until its clean-up lets go of it.
bool RuntimeSessionController::isRunningProject(const QString& projectId) const {
    return m_runs.contains(projectId) || m_startMarkers.contains(projectId);
}

// ---- processes --------------------------------------------------------------

QCoro::Task<std::unique_ptr<QProcess>> RuntimeSessionController::startProcess(RuntimeBridgeInvocation invocation,
                                                                              bool warm,
                                                                              const RunEnvironment& environment) {
    return startRuntimeProcess(std::move(invocation), warm,
                               environment.appliedTo(QProcessEnvironment::systemEnvironment()));
}

// Waits for the first of started and errorOccurred, then returns a running process or throws
// RuntimeStartFailure. It uses no member of the controller, so the command host can call it
// without one.
QCoro::Task<std::unique_ptr<QProcess>> RuntimeSessionController::startRuntimeProcess(RuntimeBridgeInvocation invocation,
                                                                                     bool warm,
                                                                                     QProcessEnvironment environment) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(invocation.executable);
    process->setArguments(invocation.arguments(warm));
    process->setWorkingDirectory(invocation.workingDirectory);
    process->setProcessEnvironment(environment);
    // Its own group, so the pool can kill it whole; and it dies with us.
    childprocess::leadOwnGroup(*process);
    FirstOf race;
    QProcess* raw = process.get();
    // Both signals are connected before start(), so an outcome reported during that call is not
    // missed.
    QObject::connect(raw, &QProcess::started, raw, race.settler(0));
    QObject::connect(raw, &QProcess::errorOccurred, raw,
                     [settle = race.settler(1)](QProcess::ProcessError) { settle(); });
    process->start();
    const int winner = co_await race;
    // The race is over and the process goes on to the caller; a later crash must not reach the
    // settler.
    QObject::disconnect(raw, &QProcess::started, raw, nullptr);
    QObject::disconnect(raw, &QProcess::errorOccurred, raw, nullptr);
    // The started signal alone is not enough: the process may have exited again before this
    // coroutine resumed.
    if (winner != 0 || raw->state() != QProcess::Running) {
        throw RuntimeStartFailure(RuntimeStartFailure::textFor(raw->errorString(), invocation.executable));
    }
    co_return process;
}

// Puts a waiting process into the pool under its warm key, where a later run with the same key
// takes it. dispose() may come while the program is being resolved, hence the second look at
// m_disposed.
QCoro::Task<void> RuntimeSessionController::prewarm() {
    if (m_disposed || !m_options.prewarmEnabled) co_return;
    QPointer<RuntimeSessionController> self(this);
    auto resolving = bridge::resolveInvocation(m_bridgeRoot, m_executableFolder, m_clock);
    auto invocation = co_await resolving;
    if (!self || m_disposed || !invocation) co_return;
    const RunEnvironment env =
        runplan::warmEnvironment(invocation->environment, m_bridgeRoot, m_options.accountService);
    const RuntimeBridgeInvocation launch = *invocation;
    auto preparing = m_pool.prepare(launch.warmKey(), [self, launch, env]() -> QCoro::Task<std::unique_ptr<QProcess>> {
        if (!self) throw StateError(QStringLiteral("runtime controller disposed"));
        return self->startProcess(launch, true, env);
    });
    co_await preparing;
}

// ---- a run ------------------------------------------------------------------

void RuntimeSessionController::markStage(const std::shared_ptr<RunContext>& run, const QString& stage) {
    // A stage is reported once per run, however often it is marked; handleLine() can mark the same
    // one for many events.
    if (run->stages.contains(stage) || !run->inputs.onEvent) return;
    run->stages.insert(stage);
    Json event = Json::object();
    event["type"] = "request_timing";
    event["stage"] = s(stage);
    // With 250 ms spent before the run and 40 ms since, this gives 290 on the "send" clock.
    // Without the earlier figure it gives 40 on the "controller_run" clock.
    event["elapsed_ms"] = run->elapsedMs(clock()) + run->inputs.requestElapsedBeforeRunMs.value_or(0);
    event["clock"] = run->inputs.requestElapsedBeforeRunMs ? "send" : "controller_run";
    try {
        // Detached, so a slow listener does not hold up the run for a timing event.
        detach(run->inputs.onEvent(event), QStringLiteral("request timing event"));
    } catch (const std::exception&) {
        // Timing events are best effort.
    }
}

// Hands one event to the listener and waits until its callback is done or the run is stopped.
// Because handleLine() awaits this, events go out one after another in the order of the lines, and
// a slow listener slows the reading down. A failure of the callback is thrown to the caller.
QCoro::Task<void> RuntimeSessionController::deliver(std::shared_ptr<RunContext> run, Json event) {
    if (!run->inputs.onEvent) co_return;
    auto callback = run->inputs.onEvent(std::move(event));
    // Most callbacks are done when they return: their outcome at once, as
    // the race below would give it, without setting the race up.
    if (callback.isReady()) {
        co_await callback;
        co_return;
    }
    // Shared, because after a stop the watcher may still store its result when this frame is gone.
    auto outcome = std::make_shared<Outcome<void>>();
    FirstOf race;
    auto watcher = watchTask(std::move(callback), outcome, race.settler(0));
    Q_UNUSED(watcher);
    OneShotSignal::Listening stopping;
    // An MCP failure is delivered before there is a state; then only the callback can end the
    // wait.
    if (run->state) stopping = run->state->stopSignal.onComplete(race.settler(1));
    const int winner = co_await race;
    // Rethrows what the callback threw. When the stop won, the outcome may not be filled yet, so
    // it is left alone.
    if (winner == 0) outcome->take();
}

// Turns a timeout, a Failure or an empty result of the loader into RunMcpFailure. Other exceptions
// pass through and end as a general call failure. Without a loader the run gets an empty access.
QCoro::Task<std::shared_ptr<RunMcpAccess>> RuntimeSessionController::loadMcpAccess() {
    if (!m_options.mcpLoader) co_return std::make_shared<EmptyRunMcpAccess>();
    auto loading = within(m_options.mcpLoader, kMcpLoadTimeoutMs, *m_clock);
    std::optional<Outcome<std::shared_ptr<RunMcpAccess>>> outcome = co_await loading;
    if (!outcome) throw RunMcpFailure(kMcpTimeout);
    std::shared_ptr<RunMcpAccess> access;
    try {
        access = outcome->take();
    } catch (const Failure& failure) {
        throw RunMcpFailure(failure.message());
    }
    if (!access) throw RunMcpFailure(kMcpTimeout);
    co_return access;
}

// Ends with a text for the user in the cases of success, refusal, stop and failure alike;
// exceptions of the start and the reading are turned into that text here.
QCoro::Task<QString> RuntimeSessionController::run(RuntimeRunInputs inputs) {
    auto run = std::make_shared<RunContext>();
    run->inputs = std::move(inputs);
    auto& in = run->inputs;
    run->plan = planRun(in, {m_handlers.extension != nullptr, m_options.accountService});
    run->startedMicros = clock().monotonicMicros();
    markStage(run, QStringLiteral("controller_handoff"));
    if (isRunningProject(in.projectId)) co_return kAlreadyRunning;
    run->marker = std::make_shared<RuntimeStartMarker>();
    // There is no wait between the check above and this insert, so two calls for the same project
    // cannot both claim it.
    m_startMarkers.insert(in.projectId, run->marker);
    QString answer;
    QPointer<RuntimeSessionController> self(this);
    std::optional<QString> mcpFailure;
    try {
        auto started = runStarted(run);
        answer = co_await started;
    } catch (const RunMcpFailure& failure) {
        mcpFailure = failure.message();
    } catch (const std::exception& error) {
        answer = kCallFailed + run->redact(decodeFailureText(error));
    }
    // cleanUp() works on members of the controller, so it is skipped once that is gone.
    if (!self) co_return answer;
    if (run->state && run->state->process) {
        // A failed run reads nothing more while it is being stopped.
        run->reader.stop();
        childprocess::stopReading(*run->state->process);
    }
    // Reached with a live process when reading or delivering threw. A non-zero exit is worded
    // differently and does not match the prefix, as its process has already ended. The flag avoids
    // terminating a second time.
    if (run->state && !run->state->terminationStarted && (mcpFailure || answer.startsWith(kCallFailed)))
        terminateRun(run->state, m_clock);
    // MCP failures arise before a process is started, so no result event can have come from one.
    // The listener gets a result built here instead.
    if (mcpFailure) {
        Json event = Json::object();
        event["type"] = "result";
        event["result"] = Json::object();
        event["result"]["state"] = "failed";
        event["result"]["failure_code"] = "mcp_configuration_failed";
        event["result"]["answer"] = s(*mcpFailure);
        try {
            auto delivering = deliver(run, event);
            co_await delivering;
        } catch (const std::exception&) {
            // The answer below carries the same message.
        }
        answer = *mcpFailure;
        if (!self) co_return answer;
    }
    if (!self) co_return answer;
    // Awaited before the answer is returned, so a caller that has the answer can normally start
    // the next run of this project.
    auto cleaning = cleanUp(run);
    co_await cleaning;
    co_return answer;
}

// Goes from the claimed project to a process that has its request, then hands over to
// readUntilDone(). After its waits it checks for a destroyed controller and a cancelled marker, as
// either can happen meanwhile. Early returns release nothing here; run() does that through
// cleanUp().
QCoro::Task<QString> RuntimeSessionController::runStarted(std::shared_ptr<RunContext> run) {
    QPointer<RuntimeSessionController> self(this);
    auto& in = run->inputs;
    const QString projectId = in.projectId;
    // Captures the controller itself, so it may be called only after the check of self that
    // follows a wait.
    auto overBudget = [this, run] { return run->inputs.pursuitGoal && run->elapsedMs(clock()) >= kPursuitBudgetMs; };

    auto resolving = bridge::resolveInvocation(m_bridgeRoot, m_executableFolder, m_clock);
    run->invocation = co_await resolving;
    if (!self || run->marker->cancelled) co_return run->stoppedText();
    if (!run->invocation) {
        co_return kCallFailed + QStringLiteral("找不到可执行的 node 或 GUI bridge 脚本。\nnode: ") +
            QString::fromLatin1(bridge::kPreferredNodePath) + QStringLiteral("\nbridge: ") +
            bridge::resolvePath(m_bridgeRoot, QString::fromLatin1(bridge::kScriptPath));
    }
    // Looks at m_runs alone, because isRunningProject() would find this run's own marker.
    if (m_runs.contains(projectId)) co_return kAlreadyRunning;
    if (overBudget()) co_return kOverBudget;
    markStage(run, QStringLiteral("runtime_resolved"));

    // Registered before the process starts, so abort() can finish the authoring even when the
    // start is stopped halfway.
    if (in.jorvAuthoring) m_finishes.registerJorv(projectId, in.workspaceRoot, in.jorvAuthoring->toJson());

    const WorkspaceRunScope& scope = run->plan.scope;
    if (WorkspaceRunRouter::needsEndpoint(scope, m_handlers)) {
        std::weak_ptr<RunContext> weakRun = run;
        // The lease asks the predicate whether the run may still be served. It holds the run
        // weakly, because the run owns the lease.
        run->lease = WorkspaceHostLease::openForRun({projectId, in.workspaceRoot, scope, m_handlers,
                                                     [self, weakRun] {
                                                         auto locked = weakRun.lock();
                                                         return self && locked && locked->active(self->m_disposed);
                                                     },
                                                     m_clock});
    }

    if (!run->plan.officeRun) {
        if (run->plan.mcpOn) {
            auto loading = loadMcpAccess();
            run->access = co_await loading;
            if (!self) co_return run->stoppedText();
        } else {
            // Gives runs without MCP an object to call, so the steps below need no second path.
            // Office runs skip the block and keep a null access.
            run->access = std::make_shared<EmptyRunMcpAccess>();
        }
        if (run->marker->cancelled) co_return run->stoppedText();
        // The account can change during a wait, so this is asked again after the snapshot and once
        // more when the process is registered.
        if (!run->access->isCurrent()) co_return kAccountChanged;
        try {
            auto creating = run->access->createSnapshot();
            run->snapshot = co_await creating;
        } catch (const Failure& failure) {
            throw RunMcpFailure(failure.message());
        }
        if (!self || run->marker->cancelled) co_return run->stoppedText();
        if (!run->access->isCurrent()) co_return kAccountChanged;
        run->mcpToolSnapshot = cachedMcpToolSnapshot(*run->access);
    }
    if (overBudget()) co_return kOverBudget;

    runplan::RequestExtras requestExtras;
    requestExtras.catalogSnapshot = m_information.freshSnapshot(run->plan.catalogScope, clock().epochMillis());
    requestExtras.mcpToolSnapshot = run->mcpToolSnapshot;
    requestExtras.prompts = m_options.authoringPrompts.get();
    const Json request = runplan::request(in, run->plan, requestExtras);
    markStage(run, QStringLiteral("tools_configured"));
    runplan::EnvironmentExtras environmentExtras;
    environmentExtras.base = run->invocation->environment;
    if (run->lease) environmentExtras.endpoint.add(run->lease->environment());
    if (run->snapshot) environmentExtras.mcpConfigPath = run->snapshot->path();
    environmentExtras.runtimeFolder = m_bridgeRoot;
    environmentExtras.accountService = m_options.accountService;
    const RunEnvironment environment = runplan::environment(in, environmentExtras);

    // The pool is asked with the key prewarm() used. A warm process was started without this run's
    // environment, which therefore travels in the claim line; a cold one gets it at its start.
    std::unique_ptr<QProcess> process = m_options.prewarmEnabled ? m_pool.take(run->invocation->warmKey()) : nullptr;
    run->warm = process != nullptr;
    if (!process) {
        auto starting = startProcess(*run->invocation, false, environment);
        process = co_await starting;
        if (!self) co_return run->stoppedText();
    }
    // Prepares a process for the next run, detached so that this one does not wait for it.
    detach(prewarm(), QStringLiteral("runtime prewarm"));

    auto state = std::make_shared<RuntimeRunState>();
    state->process = std::move(process);
    run->state = state;
    // The run is entered before its marker goes, with no wait between, so isRunningProject() stays
    // true during the handover.
    m_runs.insert(projectId, state);
    if (m_startMarkers.value(projectId) == run->marker) m_startMarkers.remove(projectId);
    markStage(run, QStringLiteral("process_started"));
    emit changed();
    // A stop during the start could only flag the marker. It is acted on here, now that there is a
    // state through which the process can be stopped and cleanUp() can wait for its end.
    if (run->marker->cancelled || state->terminating || (run->access && !run->access->isCurrent())) {
        stopRun(state, m_clock);
        co_return run->stoppedText();
    }

    QProcess* raw = state->process.get();
    // Output is read from here on; anything a warm process already printed
    // is still in its buffer.
    std::weak_ptr<RunContext> weakRun = run;
    auto drain = [weakRun, raw] {
        auto locked = weakRun.lock();
        if (!locked) return;
        locked->reader.append(raw->readAllStandardOutput());
        // Once the reader has been stopped, further output is of no use and would only pile up.
        if (locked->reader.stopped()) childprocess::stopReading(*raw);
        if (locked->wake) locked->wake();
    };
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, drain);
    QObject::connect(raw, &QProcess::readyReadStandardError, raw, [weakRun, raw] {
        auto locked = weakRun.lock();
        if (!locked) return;
        locked->stderrBytes.append(raw->readAllStandardError());
        // Keeps the tail, where the last message stands: 65,000 bytes kept and 1,000 new ones make
        // 66,000, and the oldest 464 are dropped.
        if (locked->stderrBytes.size() > kStderrKeptBytes)
            locked->stderrBytes = locked->stderrBytes.right(kStderrKeptBytes);
    });
    Clock* clockPtr = m_clock;
    QObject::connect(raw, &QProcess::finished, raw, [weakRun, raw, clockPtr] {
        auto locked = weakRun.lock();
        if (!locked) return;
        locked->reader.append(raw->readAllStandardOutput());
        locked->reader.finish();
        if (locked->wake) locked->wake();
        // A backstop in case the reader does not come to its end. The loop looks at the flag only
        // when no line is left, so buffered lines are still handled.
        locked->exitTimer = clockPtr->singleShot(kExitDrainMs, [weakRun] {
            auto again = weakRun.lock();
            if (!again) return;
            again->exitDeadlinePassed = true;
            if (again->wake) again->wake();
        });
    });
    QObject::connect(raw, &QProcess::readChannelFinished, raw, [weakRun, raw] {
        auto locked = weakRun.lock();
        // With bytes still unread, ending the reader here would cut off the last lines; the other
        // handlers read them first.
        if (!locked || raw->bytesAvailable() > 0) return;
        locked->reader.finish();
        if (locked->wake) locked->wake();
    });

    if (run->warm) {
        // A prewarmed process learns the request and the environment together from this one line.
        writeRuntimeLine(*raw, runplan::claimLine(request, environment));
        markStage(run, QStringLiteral("preloaded_runtime_claimed"));
    } else {
        writeRuntimeLine(*raw, runplan::requestLine(request));
    }
    // Called once by hand, since no new signal comes for output that arrived before the
    // connections were made.
    drain();

    if (in.pursuitGoal) {
        // The timer gets what is left of the budget: after a start of 15,000 ms that is 225,000
        // ms. The lower bound of 0 makes an overrun fire as soon as possible.
        const qint64 remaining = std::max<qint64>(0, kPursuitBudgetMs - run->elapsedMs(clock()));
        std::weak_ptr<RuntimeRunState> weakState = state;
        // The state owns this timer, so the callback holds the state weakly.
        state->taskDeadline = m_clock->singleShot(remaining, [self, weakState] {
            auto locked = weakState.lock();
            if (!self || !locked) return;
            // Set besides the terminating flag, so that readUntilDone() can tell an exceeded
            // budget from a stop by the user.
            locked->deadlineExpired = true;
            locked->terminating = true;
            terminateRun(locked, self->m_clock);
        });
    }

    auto reading = readUntilDone(run);
    QString answer = co_await reading;
    co_return answer;
}

// Handles lines until the run is stopped, handleLine() asks to leave, or the output has ended,
// then waits for the process to exit and chooses the answer. The stop is checked first in each
// round, so lines still buffered at that moment are not handled.
QCoro::Task<QString> RuntimeSessionController::readUntilDone(std::shared_ptr<RunContext> run) {
    QPointer<RuntimeSessionController> self(this);
    auto state = run->state;
    QProcess* process = state->process.get();
    qint64 sliceStart = clock().monotonicMicros();
    while (true) {
        if (state->stopSignal.isCompleted()) break;
        if (run->reader.tooLarge()) throw StateError(QStringLiteral("runtime_event_line_too_large"));
        if (run->reader.hasLine()) {
            bool leave = false;
            auto handling = handleLine(run, run->reader.take(), &leave);
            co_await handling;
            if (!self) co_return run->stoppedText();
            if (leave) break;
            // With lines of 3 ms each, the third brings the slice to 9 ms and the event loop gets
            // its turn. When no line is left none is needed, because the wait below gives one.
            if (run->reader.hasLine() && clock().monotonicMicros() - sliceStart >= kEventSliceMicros) {
                co_await EventLoopTurn();
                if (!self) co_return run->stoppedText();
                sliceStart = clock().monotonicMicros();
            }
            continue;
        }
        // Comes after the check for lines, so what was buffered when the process exited is still
        // handled.
        if (run->reader.ended() || run->exitDeadlinePassed) break;
        FirstOf race;
        // Nothing suspends between the checks above and this line, so output cannot arrive
        // unnoticed in between.
        run->wake = race.settler(0);
        auto stopping = state->stopSignal.onComplete(race.settler(1));
        co_await race;
        // The settler belongs to a race that is over; later output must not call it.
        run->wake = nullptr;
        if (!self) co_return run->stoppedText();
        sliceStart = clock().monotonicMicros();
    }
    run->wake = nullptr;
    run->reader.stop();
    childprocess::stopReading(*process);
    // The output can end before the process does, and the exit code below counts only after the
    // exit.
    if (process->state() != QProcess::NotRunning) {
        auto exiting = waitForExit(process, m_clock, -1);
        co_await exiting;
        if (!self) co_return run->stoppedText();
    }
    markStage(run, QStringLiteral("process_exited"));
    const int code = childprocess::exitCodeOf(*process);
    // The order matters: an expired deadline also sets terminating, and a terminated process may
    // exit with a non-zero code that would otherwise be shown as a failure.
    if (state->deadlineExpired) co_return kOverBudget;
    if (state->terminating) co_return run->inputs.pursuitGoal ? kPursuitPaused : kStoppedRunning;
    if (code != 0) {
        // An error reported in the events is preferred; stderr is used only when there was none.
        QString detail = run->events.lastError;
        if (detail.isEmpty()) {
            run->stderrBytes.append(process->readAllStandardError());
            detail = text::trimmed(QString::fromUtf8(run->stderrBytes.right(kStderrKeptBytes)));
        }
        QString answer = QStringLiteral("Kelto 执行失败（exit %1）").arg(code);
        // Stderr does not pass through the redaction of events, so the detail is redacted here.
        if (!detail.isEmpty()) answer += QLatin1Char('\n') + run->redact(detail);
        co_return answer;
    }
    if (run->finalAnswer) {
        QString answer = *run->finalAnswer;
        co_return answer;
    }
    co_return kNoAnswer;
}

// Decodes one line, updates the run's state from it and delivers the redacted event. It sets leave
// when the reading loop has to end; that flag lives in the caller's frame, which waits for this
// call.
QCoro::Task<void> RuntimeSessionController::handleLine(std::shared_ptr<RunContext> run, QByteArray line, bool* leave) {
    if (text::isBlankUtf8(line)) co_return;
    Json event = decodeBridgeEvent(line);
    // The fold reads what it needs of the event as written before the event
    // is redacted in place; from then on only the redacted event exists.
    RunEventFold fold = foldWrittenRunEvent(std::move(run->events), event);
    if (run->access) run->access->redactEventInPlace(event);
    foldHandedOnRunEvent(fold, event);
    // The record was moved into the fold and comes back here. There is no wait in between, so
    // other code does not see it empty.
    run->events = std::move(fold.record);
    const RunEventStep& step = fold.step;
    for (const QString& stage : step.stages) markStage(run, stage);
    if (step.catalogSnapshot) m_information.storeSnapshot(*step.catalogSnapshot, run->plan.catalogScope);
    auto& state = *run->state;
    // The ids are stored before the event is delivered, so a listener can answer the question from
    // within its callback.
    if (step.pendingPermission) state.pendingPermissionId = *step.pendingPermission;
    if (step.pendingClarification) state.pendingClarificationId = *step.pendingClarification;
    if (step.result) {
        state.resultSeen = true;
        // With the result there, the time budget no longer applies, and the process may wind down
        // without being stopped for it.
        state.taskDeadline.cancel();
    }
    if (step.liveResume) completeLiveResume(state, event);
    // Read before the event is handed over; taken only once it was delivered.
    const std::optional<QString> answer = runEventAnswer(event);
    QPointer<RuntimeSessionController> self(this);
    auto delivering = deliver(run, std::move(event));
    co_await delivering;
    // The callback may have destroyed the controller (and with it the clock
    // markStage reads).
    if (!self) {
        *leave = true;
        co_return;
    }
    // deliver() also returns when the run is stopped; the answer of that event is then not taken.
    if (state.terminating) {
        *leave = true;
        co_return;
    }
    if (answer) {
        run->finalAnswer = *answer;
        markStage(run, QStringLiteral("first_public_content"));
    }
}

// Lets go of what the run holds, after any termination under way has finished. Since the
// controller can go during any of the waits, self is checked after them, and the remaining steps
// are then left out.
QCoro::Task<void> RuntimeSessionController::cleanUp(std::shared_ptr<RunContext> run) {
    QPointer<RuntimeSessionController> self(this);
    auto& in = run->inputs;
    // Makes active() false at once, so the workspace endpoint stops serving although its lease is
    // closed only further down.
    run->ended = true;
    run->exitTimer.cancel();
    if (auto state = run->state) {
        state->taskDeadline.cancel();
        // Waits only for a termination that has begun and not yet completed; otherwise the signal
        // might not come at all.
        if (state->terminationStarted && !state->terminated.isCompleted()) {
            FirstOf race;
            auto listening = state->terminated.onComplete(race.settler(0));
            co_await race;
        }
        // Drops the connections of the process whoever made them, so it has to follow the wait for
        // the termination.
        if (state->process) QObject::disconnect(state->process.get(), nullptr, nullptr, nullptr);
    }
    if (!self) co_return;
    // Compares the state and not just the project, so the entry of another run would stay.
    if (run->state && m_runs.value(in.projectId) == run->state) m_runs.remove(in.projectId);
    if (m_startMarkers.value(in.projectId) == run->marker) m_startMarkers.remove(in.projectId);
    // The process was given the path of this snapshot, so it is closed only after the wait above.
    if (run->snapshot) {
        auto closing = run->snapshot->close();
        co_await closing;
        if (!self) co_return;
    }
    if (run->lease) run->lease->close();
    if (in.extensionAuthoring) {
        auto finishing = m_finishes.finishExtension(in.projectId, in.workspaceRoot, in.extensionAuthoring->toJson());
        co_await finishing;
        if (!self) co_return;
    }
    if (in.jorvAuthoring && m_finishes.hasJorv(in.projectId)) {
        auto finishing = m_finishes.finishJorv(in.projectId);
        co_await finishing;
        if (!self) co_return;
        // Forgotten only once finished, because abort() finds the authoring through this entry.
        m_finishes.forgetJorv(in.projectId);
    }
    // A process still running here (a failed run) is killed, never waited
    // for on the interface thread.
    if (auto state = run->state; state && state->process) childprocess::killAndReapLater(std::move(state->process));
    // Comes last, when the run's own entries are gone and its process has been handed off.
    emit changed();
}

}  // namespace kelto
