#include "app/runtime/runtime_session_controller.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <csignal>
#include <deque>

#include <sys/prctl.h>
#include <unistd.h>

#include "app/runtime/first_of.h"
#include "engine/process_tree.h"
#include "app/runtime/runtime_line_reader.h"
#include "app/runtime/runtime_run_state.h"
#include "app/runtime/runtime_start_failure.h"
#include "app/runtime/workspace_host_lease.h"
#include "app/runtime/workspace_run_router.h"
#include "app/runtime/workspace_run_scope.h"
#include "engine/failure.h"
#include "engine/json_read.h"
#include "engine/text.h"
#include "engine/worker.h"

namespace kelto {

namespace {

constexpr qint64 kPursuitBudgetMs = 240'000;
constexpr qint64 kMcpLoadTimeoutMs = 8'000;
constexpr qint64 kJorvFinishTimeoutMs = 5'000;
constexpr qint64 kAbortFlushMs = 100;
constexpr qint64 kCleanExitMs = 400;
constexpr qint64 kTermToKillMs = 600;
constexpr qint64 kExitDrainMs = 1'000;
constexpr qint64 kMaxLineBytes = 64LL * 1024 * 1024;
constexpr qint64 kStderrKeptBytes = 64 * 1024;
constexpr qint64 kCatalogFreshMs = 1'800'000;
constexpr qint64 kLiveResumeTimeoutMs = 15'000;

const QString kAlreadyRunning = QStringLiteral("Kelto 已经在当前会话中运行。请先停止当前任务，或等待它完成。");
const QString kOverBudget = QStringLiteral("追求目标本轮执行超过时间预算，已暂停。你可以修改目标后重新启动。");
const QString kPursuitPaused = QStringLiteral("追求目标已暂停。");
const QString kStopped = QStringLiteral("Kelto 已停止。");
const QString kStoppedRunning = QStringLiteral("Kelto 已停止。已执行的修改不会撤销；如需继续，请先核对当前结果。");
const QString kNoAnswer = QStringLiteral("Kelto 已完成，但没有返回可展示回答。");
const QString kAccountChanged = QStringLiteral("账号已变化，任务未启动。");
const QString kMcpTimeout = QStringLiteral("读取工具连接超时，请在插件 → 工具连接中刷新后重试。");
const QString kCallFailed = QStringLiteral("Kelto 调用失败：");

// A failure of the MCP configuration, answered with its own message.
class RunMcpFailure : public Failure {
public:
    explicit RunMcpFailure(QString message) : Failure(QStringLiteral("mcp_configuration_failed"), std::move(message)) {}
    QString toString() const override { return message(); }
};

std::string s(const QString& text) { return text.toStdString(); }

bool hasText(const std::optional<QString>& value) { return value && !text::isBlank(*value); }

int exitCodeOf(const QProcess& process) {
    // A death by signal is reported as the negative signal number.
    if (process.exitStatus() == QProcess::CrashExit) return process.exitCode() > 0 ? -process.exitCode() : -SIGKILL;
    return process.exitCode();
}

// Nothing more of the runtime's output is kept: Qt discards what still
// arrives on a closed read channel.
void stopReading(QProcess& process) {
    QObject::disconnect(&process, &QProcess::readyReadStandardOutput, nullptr, nullptr);
    process.closeReadChannel(QProcess::StandardOutput);
}

QCoro::Task<void> waitForExit(QProcess* process, Clock* clock, qint64 timeoutMs) {
    if (process->state() == QProcess::NotRunning) co_return;
    FirstOf race;
    QMetaObject::Connection finished = QObject::connect(process, &QProcess::finished, process, race.settler(0));
    Timer timer;
    if (timeoutMs >= 0) timer = clock->singleShot(timeoutMs, race.settler(1));
    co_await race;
    QObject::disconnect(finished);
}

QCoro::Task<void> writeAndFlush(QProcess* process, QByteArray line, Clock* clock, qint64 timeoutMs) {
    if (process->state() != QProcess::Running) co_return;
    process->write(line);
    if (process->bytesToWrite() == 0) co_return;
    FirstOf race;
    QMetaObject::Connection written = QObject::connect(process, &QProcess::bytesWritten, process, [process, &race] {
        if (process->bytesToWrite() == 0) race.settle(0);
    });
    Timer timer = clock->singleShot(timeoutMs, race.settler(1));
    co_await race;
    QObject::disconnect(written);
}

void writeLine(QProcess& process, const Json& object) {
    if (process.state() != QProcess::Running) throw StateError(QStringLiteral("stdio is not connected"));
    QByteArray line = dumpJsonBytes(object);
    line.append('\n');
    process.write(line);
}

QCoro::Task<void> ignoringFailure(QCoro::Task<void> task) {
    try {
        co_await task;
    } catch (const std::exception&) {
        // Timing events are best effort.
    }
}

struct CallbackOutcome {
    std::exception_ptr error;
};

QCoro::Task<void> watchTask(QCoro::Task<void> task, std::shared_ptr<CallbackOutcome> outcome,
                            std::function<void()> done) {
    try {
        co_await task;
    } catch (...) {
        outcome->error = std::current_exception();  // rethrown by the waiting run
    }
    done();
}

}  // namespace

struct RuntimeStartMarker {
    bool cancelled = false;
};

struct RuntimeJorvFinish {
    std::function<QCoro::Task<void>()> action;
    bool called = false;
    OneShotSignal done;
};

namespace {

// Runs the Jorv finish action once, bounded; its errors and time-out do not
// matter to the run.
QCoro::Task<void> runJorvFinish(std::shared_ptr<RuntimeJorvFinish> finish, Clock* clock) {
    auto outcome = std::make_shared<CallbackOutcome>();
    FirstOf race;
    auto task = finish->action();
    auto watcher = watchTask(std::move(task), outcome, race.settler(0));
    Q_UNUSED(watcher);
    Timer timer = clock->singleShot(kJorvFinishTimeoutMs, race.settler(1));
    co_await race;
    finish->done.complete();
}

}  // namespace

struct RuntimeSessionController::RunContext {
    RuntimeRunInputs inputs;
    bool officeRun = false;
    bool slideRedesign = false;
    bool hasBinding = false;
    bool mcpOn = false;
    QStringList skills;
    qint64 startedMicros = 0;
    QSet<QString> stages;
    std::shared_ptr<RuntimeStartMarker> marker;
    std::shared_ptr<RuntimeRunState> state;
    std::shared_ptr<RunMcpAccess> access;
    std::unique_ptr<RunMcpSnapshot> snapshot;
    std::unique_ptr<WorkspaceHostLease> lease;
    std::optional<RuntimeBridgeInvocation> invocation;
    bool ended = false;  // clean-up has begun
    std::optional<Json> mcpToolSnapshot;
    QByteArray stderrBytes;
    QString lastError;
    std::optional<QString> finalAnswer;
    bool warm = false;
    RuntimeLineReader reader{kMaxLineBytes};
    std::function<void()> wake;
    bool exitDeadlinePassed = false;
    Timer exitTimer;
    bool firstLine = true;

    // The workspace endpoint serves the run only while this holds: it turns
    // false the moment a stop begins, not when the clean-up closes the lease.
    bool active(bool disposed) const {
        if (disposed || ended || (marker && marker->cancelled)) return false;
        return !state || (!state->terminating && !state->terminationStarted);
    }
    QString stoppedText() const { return inputs.pursuitGoal ? kPursuitPaused : kStopped; }
    qint64 elapsedMs(Clock& clock) const { return (clock.monotonicMicros() - startedMicros) / 1000; }
    QString redact(const QString& text) const { return access ? access->redact(text) : text; }
    WorkspaceRunScope scope() const {
        WorkspaceRunScope scope;
        scope.officeRun = officeRun;
        scope.officeDocument = inputs.officeDocument.has_value();
        scope.slideRedesign = slideRedesign;
        if (inputs.extensionAuthoring) {
            scope.extensionAuthoring = ExtensionAuthoringBinding{
                jsonread::string(*inputs.extensionAuthoring, "leaseRef"),
                jsonread::string(*inputs.extensionAuthoring, "skillRoot")};
        }
        if (inputs.jorvAuthoring) {
            scope.jorvAuthoring = JorvAuthoringBinding{jsonread::string(*inputs.jorvAuthoring, "appId"),
                                                       jsonread::string(*inputs.jorvAuthoring, "contractRef")};
        }
        return scope;
    }
};

RuntimeSessionController::RuntimeSessionController(RuntimeSessionOptions options, QObject* parent)
    : QObject(parent),
      m_clock(options.clock ? options.clock : &Clock::current()),
      m_options(std::move(options)),
      m_pool([](QProcess& process) {
          // The warm process leads its own group: kill the group.
          const qint64 pid = process.processId();
          if (pid > 0) ::kill(static_cast<pid_t>(-pid), SIGKILL);
          process.kill();
      }) {
    m_executableFolder = m_options.executableFolder.isEmpty()
                             ? bridge::currentDiscoveryInputs(m_options.developmentBuild).executableFolder
                             : m_options.executableFolder;
    if (m_options.bridgeRoot) {
        m_bridgeRoot = *m_options.bridgeRoot;
    } else {
        auto inputs = bridge::currentDiscoveryInputs(m_options.developmentBuild);
        inputs.executableFolder = m_executableFolder;
        m_bridgeRoot = bridge::discoverBridgeRoot(inputs);
    }
    QPointer<RuntimeSessionController> self(this);
    RuntimeCommandHost host;
    host.clock = m_clock;
    host.runtimeFolder = m_bridgeRoot;
    host.disposed = [self] { return !self || self->m_disposed; };
    host.resolve = [self]() -> QCoro::Task<std::optional<RuntimeBridgeInvocation>> {
        if (!self) return []() -> QCoro::Task<std::optional<RuntimeBridgeInvocation>> { co_return std::nullopt; }();
        return bridge::resolveInvocation(self->m_bridgeRoot, self->m_executableFolder, self->m_clock);
    };
    host.start = [](RuntimeBridgeInvocation invocation, QProcessEnvironment env) {
        return startRuntimeProcess(std::move(invocation), false, std::move(env));
    };
    host.terminate = [self](const std::shared_ptr<RuntimeRunState>& state) {
        if (self) self->terminate(state);
    };
    m_commands = std::make_unique<RuntimeCommandRunner>(std::move(host));
}

RuntimeSessionController::~RuntimeSessionController() { dispose(); }

QString RuntimeSessionController::decodeFailureText(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) return failure->toString();
    return QString::fromUtf8(error.what());
}

bool RuntimeSessionController::isSlideCommand(const QString& prompt) {
    static const QRegularExpression slideCommand(QStringLiteral("\\A/ppt(?:[" KELTO_ECMA_SPACE "]|\\z)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    return slideCommand.match(prompt).hasMatch();
}

bool RuntimeSessionController::isRunningProject(const QString& projectId) const {
    return m_runs.contains(projectId) || m_startMarkers.contains(projectId);
}

// ---- inputs ---------------------------------------------------------------

namespace {

void checkInputs(const RuntimeRunInputs& in, bool hasExtensionHandler, QStringList* skills) {
    const int officeCount = int(in.officeDocument.has_value()) + int(in.officeQuickEdit.has_value()) +
                            int(in.officeSheetAnalysis.has_value()) + int(in.officeSlideRedesign.has_value());
    const bool binding = in.jorvAuthoring || in.extensionAuthoring;
    if (officeCount > 1) throw FormatError(QStringLiteral("invalid_office_request"));
    if (officeCount == 1 && (binding || in.pursuitGoal)) throw FormatError(QStringLiteral("invalid_office_request"));
    for (const QString& path : in.selectedSkillPaths) {
        if (!skills->contains(path)) skills->append(path);
    }
    if (skills->size() > 4) throw FormatError(QStringLiteral("invalid_selected_skills"));
    for (const QString& path : *skills) {
        if (!path.startsWith(QLatin1Char('/')) || path.size() > 4096)
            throw FormatError(QStringLiteral("invalid_selected_skills"));
    }
    if (!skills->isEmpty() && (binding || in.executionMode == QStringLiteral("cluster")))
        throw FormatError(QStringLiteral("selected_skills_unavailable_in_this_mode"));
    static const QRegularExpression ownerPattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}")));
    if (in.extensionOwner && !ownerPattern.match(*in.extensionOwner).hasMatch())
        throw FormatError(QStringLiteral("invalid_extension_owner"));
    if (in.extensionAuthoring) {
        static const QRegularExpression leasePattern(
            QRegularExpression::anchoredPattern(QStringLiteral("creator_[a-zA-Z0-9_-]{1,100}")));
        const Json& b = *in.extensionAuthoring;
        const bool ok = !in.jorvAuthoring && in.extensionOwner && b.is_object() && b.size() == 2 &&
                        b.contains("leaseRef") && b["leaseRef"].is_string() &&
                        leasePattern.match(QString::fromStdString(b["leaseRef"].get<std::string>())).hasMatch() &&
                        b.contains("skillRoot") && b["skillRoot"].is_string() &&
                        QString::fromStdString(b["skillRoot"].get<std::string>()).startsWith(QLatin1Char('/')) &&
                        hasExtensionHandler;
        if (!ok) throw FormatError(QStringLiteral("invalid_extension_authoring_binding"));
    }
    if (in.jorvAuthoring) {
        const Json& b = *in.jorvAuthoring;
        auto nonEmptyText = [&b](const char* key) {
            return b.contains(key) && b[key].is_string() && !b[key].get<std::string>().empty();
        };
        if (!b.is_object() || b.size() != 2 || !nonEmptyText("appId") || !nonEmptyText("contractRef"))
            throw FormatError(QStringLiteral("invalid_jorv_authoring_binding"));
    }
}

}  // namespace

// ---- request and environment -----------------------------------------------

QString RuntimeSessionController::catalogScope(const RunContext& run) const {
    const auto& in = run.inputs;
    const auto api = runenv::zemtrelApiBaseUrlFor(in.accountBaseUrl, m_options.accountService);
    Json scope = Json::array();
    if (hasText(in.accountOwnerKey)) {
        scope.push_back(s(QStringLiteral("account:") + text::trimmed(*in.accountOwnerKey)));
    } else {
        scope.push_back(s(QStringLiteral("token:") + in.accessToken.value_or(QStringLiteral("null"))));
        scope.push_back(s(QStringLiteral("key:") + in.apiKey.value_or(QStringLiteral("null"))));
    }
    if (api) scope.push_back(s(*api));
    else scope.push_back(nullptr);
    return dumpJsonString(scope);
}

std::optional<Json> RuntimeSessionController::freshCatalog(const RunContext& run) const {
    if (!m_catalogSnapshot || m_catalogScope != catalogScope(run)) return std::nullopt;
    const Json& fetched = (*m_catalogSnapshot).contains("fetchedAt") ? (*m_catalogSnapshot)["fetchedAt"] : Json();
    if (!fetched.is_number_integer()) return std::nullopt;
    const qint64 age = clock().epochMillis() - fetched.get<qint64>();
    if (age < 0 || age >= kCatalogFreshMs) return std::nullopt;
    return *m_catalogSnapshot;
}

Json RuntimeSessionController::buildRequest(const RunContext& run) const {
    const auto& in = run.inputs;
    const bool restricted = run.officeRun || run.hasBinding;
    Json r = Json::object();
    QString goal = in.prompt;
    if (in.extensionAuthoring && m_options.authoringPrompts)
        goal = m_options.authoringPrompts->extensionAuthoringPrompt(in.prompt);
    else if (in.jorvAuthoring && m_options.authoringPrompts)
        goal = m_options.authoringPrompts->jorvAuthoringIterationPrompt(in.prompt, *in.jorvAuthoring);
    r["goal"] = s(goal);
    if (in.jorvAuthoring) r["jorvAuthoring"] = *in.jorvAuthoring;
    if (in.officeDocument) r["officeDocument"] = *in.officeDocument;
    if (in.officeQuickEdit) r["officeQuickEdit"] = *in.officeQuickEdit;
    if (in.officeSlideRedesign) r["officeSlideRedesign"] = *in.officeSlideRedesign;
    if (in.officeSheetAnalysis) r["officeSheetAnalysis"] = *in.officeSheetAnalysis;
    if (in.extensionAuthoring) r["extensionAuthoring"] = *in.extensionAuthoring;
    if (auto catalog = freshCatalog(run)) r["catalogSnapshot"] = *catalog;
    r["workspaceRoot"] = s(in.workspaceRoot);
    r["model"] = s(in.model);
    r["sessionId"] = s(in.sessionId ? *in.sessionId : QStringLiteral("gui-") + in.projectId);
    if (in.resumeTaskId && !in.resumeTaskId->isEmpty()) r["resumeTaskId"] = s(*in.resumeTaskId);
    r["timeoutSec"] = in.pursuitGoal ? 240 : 900;
    r["enableTerminal"] = in.terminalEnabled && !restricted;
    r["enableDesktop"] = !restricted;
    r["enableBrowser"] = !restricted;
    r["browserVisible"] = true;
    r["enableMcp"] = run.mcpOn;
    if (run.mcpToolSnapshot && !run.officeRun) r["mcpToolSnapshot"] = *run.mcpToolSnapshot;
    r["executionMode"] = s(in.executionMode);
    r["contextMemoryEnhancement"] = in.contextMemoryEnhancementEnabled;
    r["permissionMode"] = s(in.permissionMode);
    const bool payloads = in.attachmentPayloads.is_array() && !in.attachmentPayloads.empty();
    r["attachments"] = payloads ? in.attachmentPayloads : in.attachments;
    r["messages"] = in.messages;
    if (!run.skills.isEmpty()) {
        Json list = Json::array();
        for (const QString& path : run.skills) list.push_back(s(path));
        r["selectedSkillPaths"] = list;
    }
    if (in.topicMemoryPrompt) r["topicMemoryPrompt"] = s(*in.topicMemoryPrompt);
    if (in.reasoningLevel) r["reasoningLevel"] = s(*in.reasoningLevel);
    if (in.pursuitGoal) r["pursuitGoal"] = true;
    if (in.preflightAlreadyDone) r["preflightAlreadyDone"] = true;
    if (hasText(in.apiKey) || hasText(in.accessToken)) r["accountProvider"] = "zemtrel";
    return r;
}

RunEnvironment RuntimeSessionController::runEnvironment(const RunContext& run) const {
    const auto& in = run.inputs;
    RunEnvironment env;
    env.add(run.invocation->environment);
    if (run.lease) env.add(run.lease->environment());
    env.set(QStringLiteral("KELTO_EXTENSION_OWNER"), in.extensionOwner.value_or(QString()));
    if (run.snapshot) env.set(QStringLiteral("KELTO_MCP_CONFIG_PATH"), run.snapshot->path());
    env.add(runenv::zemtrelRuntimeEnvironment(in.accessToken, in.apiKey, in.accountBaseUrl, m_options.accountService));
    env.set(QStringLiteral("KELTO_NATIVE_TASK_LIFECYCLE"),
            in.pursuitGoal ? QStringLiteral("budgeted") : QStringLiteral("interactive"));
    env.set(QStringLiteral("KELTO_INTERACTIVE_MODEL_TIMEOUT_SEC"), QStringLiteral("1800"));
    if (in.hotUpdateBundleDirectory && !in.hotUpdateBundleDirectory->isEmpty())
        env.set(QStringLiteral("KELTO_ACTIVE_HOT_UPDATE_DIR"), *in.hotUpdateBundleDirectory);
    if (in.hotUpdateBundleVersion && !in.hotUpdateBundleVersion->isEmpty())
        env.set(QStringLiteral("KELTO_ACTIVE_HOT_UPDATE_VERSION"), *in.hotUpdateBundleVersion);
    env.set(QStringLiteral("KELTO_HOST_ROOT"), m_bridgeRoot);
    return env;
}

// ---- processes --------------------------------------------------------------

QCoro::Task<std::unique_ptr<QProcess>> RuntimeSessionController::startProcess(RuntimeBridgeInvocation invocation,
                                                                              bool warm, RunEnvironment environment) {
    return startRuntimeProcess(std::move(invocation), warm,
                               environment.appliedTo(QProcessEnvironment::systemEnvironment()));
}

QCoro::Task<std::unique_ptr<QProcess>> RuntimeSessionController::startRuntimeProcess(
    RuntimeBridgeInvocation invocation, bool warm, QProcessEnvironment environment) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(invocation.executable);
    process->setArguments(invocation.arguments(warm));
    process->setWorkingDirectory(invocation.workingDirectory);
    process->setProcessEnvironment(environment);
    process->setChildProcessModifier([] {
        // Its own group, so the pool can kill it whole; and it dies with us.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    FirstOf race;
    QProcess* raw = process.get();
    QObject::connect(raw, &QProcess::started, raw, race.settler(0));
    QObject::connect(raw, &QProcess::errorOccurred, raw,
                     [settle = race.settler(1)](QProcess::ProcessError) { settle(); });
    process->start();
    const int winner = co_await race;
    QObject::disconnect(raw, &QProcess::started, raw, nullptr);
    QObject::disconnect(raw, &QProcess::errorOccurred, raw, nullptr);
    if (winner != 0 || raw->state() != QProcess::Running) {
        throw RuntimeStartFailure(RuntimeStartFailure::textFor(raw->errorString(), invocation.executable));
    }
    co_return process;
}

QCoro::Task<void> RuntimeSessionController::prewarm() {
    if (m_disposed || !m_options.prewarmEnabled) co_return;
    QPointer<RuntimeSessionController> self(this);
    auto resolving = bridge::resolveInvocation(m_bridgeRoot, m_executableFolder, m_clock);
    auto invocation = co_await resolving;
    if (!self || m_disposed || !invocation) co_return;
    RunEnvironment env;
    env.add(invocation->environment);
    env.add(runenv::zemtrelRuntimeEnvironment(QString(), QString(), QString(), m_options.accountService));
    env.set(QStringLiteral("KELTO_MCP_CONFIG_PATH"), QString());
    env.set(QStringLiteral("KELTO_EXTENSION_OWNER"), QString());
    env.set(QStringLiteral("KELTO_ACTIVE_HOT_UPDATE_DIR"), QString());
    env.set(QStringLiteral("KELTO_ACTIVE_HOT_UPDATE_VERSION"), QString());
    env.set(QStringLiteral("KELTO_INTERACTIVE_MODEL_TIMEOUT_SEC"), QStringLiteral("1800"));
    const RuntimeBridgeInvocation launch = *invocation;
    auto preparing = m_pool.prepare(launch.warmKey(), [self, launch, env]() -> QCoro::Task<std::unique_ptr<QProcess>> {
        if (!self) throw StateError(QStringLiteral("runtime controller disposed"));
        return self->startProcess(launch, true, env);
    });
    co_await preparing;
}

void RuntimeSessionController::terminate(const std::shared_ptr<RuntimeRunState>& state) {
    state->stopSignal.complete();
    if (state->terminationStarted) return;
    state->terminationStarted = true;
    auto task = checkpointAndTerminate(state, m_clock);
    Q_UNUSED(task);  // runs on; completion is state->terminated
}

QCoro::Task<void> RuntimeSessionController::checkpointAndTerminate(std::shared_ptr<RuntimeRunState> state,
                                                                    Clock* clock) {
    QProcess* process = state->process.get();
    std::shared_ptr<ProcessTree> tree = ProcessTree::create();
    const qint64 pid = process && process->state() != QProcess::NotRunning ? process->processId() : 0;
    if (pid > 0) {
        tree->add(pid);
        auto collecting = runOnWorker([tree, pid] { tree->collect(pid); });
        co_await collecting;
    }
    if (process && state->cooperativeAbort && process->state() == QProcess::Running) {
        Json line = Json::object();
        line["type"] = "abort";
        line["reason"] = state->deadlineExpired ? "watchdog_timeout" : "controller_stop";
        QByteArray bytes = dumpJsonBytes(line);
        bytes.append('\n');
        auto flushing = writeAndFlush(process, bytes, clock, kAbortFlushMs);
        co_await flushing;
        auto exiting = waitForExit(process, clock, kCleanExitMs);
        co_await exiting;
    }
    if (!tree->pids().isEmpty()) {
        // Each round collects the tree again first: the runtime may have
        // started processes since (on the abort line, say).
        auto refreshing = runOnWorker([tree] { tree->refresh(); });
        co_await refreshing;
        tree->signalAll(SIGTERM);
        co_await sleepFor(*clock, kTermToKillMs);
        auto again = runOnWorker([tree] { tree->refresh(); });
        co_await again;
        tree->signalAll(SIGKILL);
    }
    state->terminated.complete();
}

void RuntimeSessionController::stopRun(const std::shared_ptr<RuntimeRunState>& state) {
    state->terminating = true;
    state->taskDeadline.cancel();
    terminate(state);
}

QCoro::Task<void> RuntimeSessionController::callJorvFinish(const QString& projectId) {
    auto finish = m_jorvFinishes.value(projectId);
    if (!finish) co_return;
    if (!finish->called) {
        finish->called = true;
        auto running = runJorvFinish(finish, m_clock);
        Q_UNUSED(running);
    }
    if (!finish->done.isCompleted()) {
        FirstOf race;
        auto listening = finish->done.onComplete(race.settler(0));
        co_await race;
    }
}

bool RuntimeSessionController::requestAbort(const QString& projectId) {
    if (auto marker = m_startMarkers.value(projectId)) {
        marker->cancelled = true;
        return true;
    }
    auto state = m_runs.value(projectId);
    if (!state || !state->process || state->process->state() != QProcess::Running) return false;
    Json line = Json::object();
    line["type"] = "abort";
    line["reason"] = "conversation stopped from composer";
    try {
        writeLine(*state->process, line);
    } catch (const StateError&) {
        return false;
    }
    return true;
}

void RuntimeSessionController::abort(std::optional<QString> projectId) {
    if (projectId) {
        if (m_jorvFinishes.contains(*projectId)) {
            auto finishing = callJorvFinish(*projectId);
            Q_UNUSED(finishing);
        }
        if (auto marker = m_startMarkers.value(*projectId)) marker->cancelled = true;
        if (auto state = m_runs.value(*projectId)) stopRun(state);
        return;
    }
    for (const QString& id : m_jorvFinishes.keys()) {
        auto finishing = callJorvFinish(id);
        Q_UNUSED(finishing);
    }
    m_pool.clear();
    invalidateRuntimeInformation();
    m_catalogSnapshot.reset();
    m_catalogScope.clear();
    for (const auto& marker : m_startMarkers) marker->cancelled = true;
    for (const auto& state : m_runs) stopRun(state);
}

bool RuntimeSessionController::respondToPermission(const QString& action, const QString& projectId,
                                                   std::optional<QString> context) {
    auto state = m_runs.value(projectId);
    if (!state || !state->process || !state->pendingPermissionId) return false;
    Json line = Json::object();
    line["type"] = "permission_response";
    line["id"] = s(*state->pendingPermissionId);
    line["action"] = s(action);
    line["context"] = context ? Json(s(*context)) : Json(nullptr);
    state->pendingPermissionId.reset();
    try {
        writeLine(*state->process, line);
    } catch (const StateError&) {
        return false;
    }
    return true;
}

bool RuntimeSessionController::respondToClarification(const QString& answer, const QString& projectId) {
    auto state = m_runs.value(projectId);
    if (!state || !state->process || !state->pendingClarificationId) return false;
    Json line = Json::object();
    line["type"] = "clarification_response";
    line["id"] = s(*state->pendingClarificationId);
    line["answer"] = s(answer);
    line["selected_option"] = nullptr;
    state->pendingClarificationId.reset();
    try {
        writeLine(*state->process, line);
    } catch (const StateError&) {
        return false;
    }
    return true;
}

QCoro::Task<PermissionLiveResumeResult> RuntimeSessionController::submitLivePermissionResume(
    QString projectId, QString pendingId, QString taskId, QString requestId, QString decision, QString reason) {
    auto state = m_runs.value(projectId);
    if (!state || !state->process || state->process->state() != QProcess::Running)
        co_return PermissionLiveResumeResult::unavailable();
    auto waiter = state->liveResumes.add(pendingId);
    Json line = Json::object();
    line["command"] = "permission_resume_live";
    line["pendingId"] = s(pendingId);
    line["taskId"] = s(taskId);
    line["requestId"] = s(requestId);
    line["decision"] = s(decision);
    if (!reason.isEmpty()) line["reason"] = s(reason);
    try {
        writeLine(*state->process, line);
    } catch (const StateError&) {
        state->liveResumes.remove(pendingId, waiter);
        co_return PermissionLiveResumeResult::unavailable();
    }
    auto waiting = LiveResumeWaiters::wait(waiter, m_clock, kLiveResumeTimeoutMs);
    PermissionLiveResumeResult result = co_await waiting;
    state->liveResumes.remove(pendingId, waiter);
    co_return result;
}

void RuntimeSessionController::completeLiveResume(RuntimeRunState& state, const Json& event) {
    state.liveResumes.complete(jsonread::string(event, "pending_id"), event);
}

QCoro::Task<void> RuntimeSessionController::terminateAllRunsNow(qint64 timeoutMs) {
    for (const auto& marker : m_startMarkers) marker->cancelled = true;
    QList<std::shared_ptr<RuntimeRunState>> states;
    for (const auto& state : m_runs) {
        stopRun(state);
        states.append(state);
    }
    for (const auto& state : m_commands->states()) {
        terminate(state);
        states.append(state);
    }
    FirstOf race;
    auto remaining = std::make_shared<int>(int(states.size()));
    auto all = race.settler(0);
    if (states.isEmpty()) co_return;
    std::vector<OneShotSignal::Listening> listening;
    for (const auto& state : states) {
        listening.push_back(state->terminated.onComplete([remaining, all] {
            if (--*remaining == 0) all();
        }));
    }
    Timer timer = m_clock->singleShot(timeoutMs, race.settler(1));
    co_await race;
}

QCoro::Task<void> RuntimeSessionController::waitForProjectExit(QString projectId) {
    QPointer<RuntimeSessionController> self(this);
    for (int i = 0; i < 24; ++i) {
        if (!self || !isRunningProject(projectId)) co_return;
        co_await sleepFor(*m_clock, 50);
    }
}

void RuntimeSessionController::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    m_pool.dispose();
    for (const auto& state : m_commands->states()) terminate(state);
    abort();
}

// ---- a run ------------------------------------------------------------------

void RuntimeSessionController::markStage(const std::shared_ptr<RunContext>& run, const QString& stage) {
    if (run->stages.contains(stage) || !run->inputs.onEvent) return;
    run->stages.insert(stage);
    Json event = Json::object();
    event["type"] = "request_timing";
    event["stage"] = s(stage);
    event["elapsed_ms"] = run->elapsedMs(clock()) + run->inputs.requestElapsedBeforeRunMs.value_or(0);
    event["clock"] = run->inputs.requestElapsedBeforeRunMs ? "send" : "controller_run";
    try {
        auto task = ignoringFailure(run->inputs.onEvent(event));
        Q_UNUSED(task);
    } catch (const std::exception&) {
        // Timing events are best effort.
    }
}

QCoro::Task<void> RuntimeSessionController::deliver(std::shared_ptr<RunContext> run, Json event) {
    if (!run->inputs.onEvent) co_return;
    auto outcome = std::make_shared<CallbackOutcome>();
    FirstOf race;
    auto callback = run->inputs.onEvent(std::move(event));
    auto watcher = watchTask(std::move(callback), outcome, race.settler(0));
    Q_UNUSED(watcher);
    OneShotSignal::Listening stopping;
    if (run->state) stopping = run->state->stopSignal.onComplete(race.settler(1));
    const int winner = co_await race;
    if (winner == 0 && outcome->error) std::rethrow_exception(outcome->error);
}

QCoro::Task<std::shared_ptr<RunMcpAccess>> RuntimeSessionController::loadMcpAccess() {
    if (!m_options.mcpLoader) co_return std::make_shared<EmptyRunMcpAccess>();
    struct Outcome {
        std::shared_ptr<RunMcpAccess> access;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    FirstOf race;
    auto loader = m_options.mcpLoader;
    auto load = [](RunMcpLoader loader, std::shared_ptr<Outcome> outcome,
                   std::function<void()> done) -> QCoro::Task<void> {
        try {
            auto task = loader();
            outcome->access = co_await task;
        } catch (...) {
            outcome->error = std::current_exception();  // rethrown below as the MCP failure
        }
        done();
    };
    auto loading = load(loader, outcome, race.settler(0));
    Q_UNUSED(loading);
    Timer timer = m_clock->singleShot(kMcpLoadTimeoutMs, race.settler(1));
    const int winner = co_await race;
    if (winner != 0) throw RunMcpFailure(kMcpTimeout);
    if (outcome->error) {
        try {
            std::rethrow_exception(outcome->error);
        } catch (const Failure& failure) {
            throw RunMcpFailure(failure.message());
        }
    }
    if (!outcome->access) throw RunMcpFailure(kMcpTimeout);
    auto access = outcome->access;
    co_return access;
}

QCoro::Task<QString> RuntimeSessionController::run(RuntimeRunInputs inputs) {
    auto run = std::make_shared<RunContext>();
    run->inputs = std::move(inputs);
    auto& in = run->inputs;
    checkInputs(in, m_handlers.extension != nullptr, &run->skills);
    run->officeRun = in.officeDocument || in.officeQuickEdit || in.officeSheetAnalysis || in.officeSlideRedesign;
    run->slideRedesign = in.officeDocument && jsonread::string(*in.officeDocument, "format") == QStringLiteral("pptx") &&
                         isSlideCommand(in.prompt);
    run->hasBinding = in.jorvAuthoring || in.extensionAuthoring;
    run->mcpOn = in.mcpEnabled && !run->officeRun && !run->hasBinding;
    run->startedMicros = clock().monotonicMicros();
    markStage(run, QStringLiteral("controller_handoff"));
    if (isRunningProject(in.projectId)) co_return kAlreadyRunning;
    run->marker = std::make_shared<RuntimeStartMarker>();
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
    if (!self) co_return answer;
    if (run->state && run->state->process) {
        // A failed run reads nothing more while it is being stopped.
        run->reader.stop();
        stopReading(*run->state->process);
    }
    if (run->state && !run->state->terminationStarted && (mcpFailure || answer.startsWith(kCallFailed)))
        terminate(run->state);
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
    auto cleaning = cleanUp(run);
    co_await cleaning;
    co_return answer;
}

QCoro::Task<QString> RuntimeSessionController::runStarted(std::shared_ptr<RunContext> run) {
    QPointer<RuntimeSessionController> self(this);
    auto& in = run->inputs;
    const QString projectId = in.projectId;
    auto overBudget = [this, run] { return run->inputs.pursuitGoal && run->elapsedMs(clock()) >= kPursuitBudgetMs; };

    auto resolving = bridge::resolveInvocation(m_bridgeRoot, m_executableFolder, m_clock);
    run->invocation = co_await resolving;
    if (!self || run->marker->cancelled) co_return run->stoppedText();
    if (!run->invocation) {
        co_return kCallFailed + QStringLiteral("找不到可执行的 node 或 GUI bridge 脚本。\nnode: ") +
            QString::fromLatin1(bridge::kPreferredNodePath) + QStringLiteral("\nbridge: ") +
            bridge::resolvePath(m_bridgeRoot, QString::fromLatin1(bridge::kScriptPath));
    }
    if (m_runs.contains(projectId)) co_return kAlreadyRunning;
    if (overBudget()) co_return kOverBudget;
    markStage(run, QStringLiteral("runtime_resolved"));

    if (in.jorvAuthoring && m_jorvFinished) {
        auto finish = std::make_shared<RuntimeJorvFinish>();
        auto callback = m_jorvFinished;
        const QString root = in.workspaceRoot;
        const Json binding = *in.jorvAuthoring;
        finish->action = [callback, projectId, root, binding]() { return callback(projectId, root, binding); };
        m_jorvFinishes.insert(projectId, finish);
    }

    const WorkspaceRunScope scope = run->scope();
    if (WorkspaceRunRouter::needsEndpoint(scope, m_handlers)) {
        std::weak_ptr<RunContext> weakRun = run;
        run->lease = WorkspaceHostLease::openForRun({projectId, in.workspaceRoot, scope, m_handlers,
                                                     [self, weakRun] {
                                                         auto locked = weakRun.lock();
                                                         return self && locked && locked->active(self->m_disposed);
                                                     },
                                                     m_clock});
    }

    if (!run->officeRun) {
        if (run->mcpOn) {
            auto loading = loadMcpAccess();
            run->access = co_await loading;
            if (!self) co_return run->stoppedText();
        } else {
            run->access = std::make_shared<EmptyRunMcpAccess>();
        }
        if (run->marker->cancelled) co_return run->stoppedText();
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

    const Json request = buildRequest(*run);
    markStage(run, QStringLiteral("tools_configured"));
    const RunEnvironment environment = runEnvironment(*run);

    std::unique_ptr<QProcess> process = m_options.prewarmEnabled ? m_pool.take(run->invocation->warmKey()) : nullptr;
    run->warm = process != nullptr;
    if (!process) {
        auto starting = startProcess(*run->invocation, false, environment);
        process = co_await starting;
        if (!self) co_return run->stoppedText();
    }
    {
        auto warming = prewarm();
        Q_UNUSED(warming);
    }

    auto state = std::make_shared<RuntimeRunState>();
    state->process = std::move(process);
    run->state = state;
    m_runs.insert(projectId, state);
    if (m_startMarkers.value(projectId) == run->marker) m_startMarkers.remove(projectId);
    markStage(run, QStringLiteral("process_started"));
    emit changed();
    if (run->marker->cancelled || state->terminating || (run->access && !run->access->isCurrent())) {
        stopRun(state);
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
        if (locked->reader.stopped()) stopReading(*raw);
        if (locked->wake) locked->wake();
    };
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, drain);
    QObject::connect(raw, &QProcess::readyReadStandardError, raw, [weakRun, raw] {
        auto locked = weakRun.lock();
        if (!locked) return;
        locked->stderrBytes.append(raw->readAllStandardError());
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
        locked->exitTimer = clockPtr->singleShot(kExitDrainMs, [weakRun] {
            auto again = weakRun.lock();
            if (!again) return;
            again->exitDeadlinePassed = true;
            if (again->wake) again->wake();
        });
    });
    QObject::connect(raw, &QProcess::readChannelFinished, raw, [weakRun, raw] {
        auto locked = weakRun.lock();
        if (!locked || raw->bytesAvailable() > 0) return;
        locked->reader.finish();
        if (locked->wake) locked->wake();
    });

    if (run->warm) {
        Json claim = Json::object();
        claim["protocol_version"] = 1;
        claim["request"] = request;
        claim["environment"] = environment.toJson();
        writeLine(*raw, claim);
        markStage(run, QStringLiteral("preloaded_runtime_claimed"));
    } else {
        Json line = request;
        line["protocol_version"] = 1;
        writeLine(*raw, line);
    }
    drain();

    if (in.pursuitGoal) {
        const qint64 remaining = std::max<qint64>(0, kPursuitBudgetMs - run->elapsedMs(clock()));
        std::weak_ptr<RuntimeRunState> weakState = state;
        state->taskDeadline = m_clock->singleShot(remaining, [self, weakState] {
            auto locked = weakState.lock();
            if (!self || !locked) return;
            locked->deadlineExpired = true;
            locked->terminating = true;
            self->terminate(locked);
        });
    }

    auto reading = readUntilDone(run);
    QString answer = co_await reading;
    co_return answer;
}

QCoro::Task<QString> RuntimeSessionController::readUntilDone(std::shared_ptr<RunContext> run) {
    QPointer<RuntimeSessionController> self(this);
    auto state = run->state;
    QProcess* process = state->process.get();
    while (true) {
        if (state->stopSignal.isCompleted()) break;
        if (run->reader.tooLarge()) throw StateError(QStringLiteral("runtime_event_line_too_large"));
        if (run->reader.hasLine()) {
            bool leave = false;
            auto handling = handleLine(run, run->reader.take(), &leave);
            co_await handling;
            if (!self) co_return run->stoppedText();
            if (leave) break;
            continue;
        }
        if (run->reader.ended() || run->exitDeadlinePassed) break;
        FirstOf race;
        run->wake = race.settler(0);
        auto stopping = state->stopSignal.onComplete(race.settler(1));
        co_await race;
        run->wake = nullptr;
        if (!self) co_return run->stoppedText();
    }
    run->wake = nullptr;
    run->reader.stop();
    stopReading(*process);
    if (process->state() != QProcess::NotRunning) {
        auto exiting = waitForExit(process, m_clock, -1);
        co_await exiting;
        if (!self) co_return run->stoppedText();
    }
    markStage(run, QStringLiteral("process_exited"));
    const int code = exitCodeOf(*process);
    if (state->deadlineExpired) co_return kOverBudget;
    if (state->terminating) co_return run->inputs.pursuitGoal ? kPursuitPaused : kStoppedRunning;
    if (code != 0) {
        QString detail = run->lastError;
        if (detail.isEmpty()) {
            run->stderrBytes.append(process->readAllStandardError());
            detail = text::trimmed(QString::fromUtf8(run->stderrBytes.right(kStderrKeptBytes)));
        }
        QString answer = QStringLiteral("Kelto 执行失败（exit %1）").arg(code);
        if (!detail.isEmpty()) answer += QLatin1Char('\n') + run->redact(detail);
        co_return answer;
    }
    if (run->finalAnswer) {
        QString answer = *run->finalAnswer;
        co_return answer;
    }
    co_return kNoAnswer;
}

QCoro::Task<void> RuntimeSessionController::handleLine(std::shared_ptr<RunContext> run, QByteArray line,
                                                       bool* leave) {
    const QString textLine = QString::fromUtf8(line);
    if (text::isBlank(textLine)) co_return;
    Json event = decodeBridgeEvent(textLine);
    if (run->firstLine) {
        run->firstLine = false;
        markStage(run, QStringLiteral("first_bridge_event"));
    }
    const QString type = jsonread::string(event, "type");
    if (type == QStringLiteral("request_phase")) {
        static const QStringList phases{
            QStringLiteral("catalog_snapshot_reused"), QStringLiteral("catalog_fetch_started"),
            QStringLiteral("catalog_fetch_completed"), QStringLiteral("model_request_sent"),
            QStringLiteral("model_headers_received"),  QStringLiteral("model_transport_failed")};
        const QString stage = jsonread::string(event, "stage");
        if (phases.contains(stage)) markStage(run, stage);
    }
    if (type == QStringLiteral("catalog_snapshot") && event.contains("snapshot") && event["snapshot"].is_object()) {
        const Json& snapshot = event["snapshot"];
        const bool usable = snapshot.contains("gateway") && snapshot["gateway"].is_object() &&
                            snapshot["gateway"].contains("catalogVersion") &&
                            snapshot["gateway"]["catalogVersion"] == Json(1) && snapshot.contains("models") &&
                            snapshot["models"].is_array();
        if (usable) {
            m_catalogSnapshot = snapshot;
            m_catalogScope = catalogScope(*run);
        }
    }
    {
        const Json* inner = &event;
        if (type == QStringLiteral("stream") && event.contains("event") && event["event"].is_object())
            inner = &event["event"];
        const QString innerType = jsonread::string(*inner, "type");
        if ((innerType == QStringLiteral("message.delta") || innerType == QStringLiteral("message.done") ||
             innerType == QStringLiteral("message.completed")) &&
            !text::isBlank(jsonread::string(*inner, "text")))
            markStage(run, QStringLiteral("first_public_content"));
    }
    if (type == QStringLiteral("runtime_ready")) markStage(run, QStringLiteral("runtime_ready"));
    if (run->access) event = run->access->redactEvent(event);
    auto& state = *run->state;
    if (type == QStringLiteral("error")) {
        // Any value counts, in its text form: an object keeps its detail.
        const QString error = text::trimmed(jsonread::optText(event, "error").value_or(QString()));
        if (!error.isEmpty()) run->lastError = error;
    }
    auto pendingId = [&event]() -> std::optional<QString> {
        const Json& request = event["request"];
        if (!request.contains("id") || request["id"].is_null()) return std::nullopt;
        return jsonTextForm(request["id"]);
    };
    if (type == QStringLiteral("permission_request") && event.contains("request") && event["request"].is_object())
        state.pendingPermissionId = pendingId();
    if (type == QStringLiteral("clarification_request") && event.contains("request") && event["request"].is_object())
        state.pendingClarificationId = pendingId();
    if (type == QStringLiteral("result")) {
        state.resultSeen = true;
        state.taskDeadline.cancel();
    }
    if (type == QStringLiteral("permission_resume_live") && !jsonread::string(event, "pending_id").isEmpty())
        completeLiveResume(state, event);
    QPointer<RuntimeSessionController> self(this);
    auto delivering = deliver(run, event);
    co_await delivering;
    // The callback may have destroyed the controller (and with it the clock
    // markStage reads).
    if (!self) {
        *leave = true;
        co_return;
    }
    if (state.terminating) {
        *leave = true;
        co_return;
    }
    if (type == QStringLiteral("result") && event.contains("result") && event["result"].is_object()) {
        const Json& result = event["result"];
        if (result.contains("answer") && result["answer"].is_string()) {
            const QString answer = text::trimmed(QString::fromStdString(result["answer"].get<std::string>()));
            if (!answer.isEmpty()) {
                run->finalAnswer = answer;
                markStage(run, QStringLiteral("first_public_content"));
            }
        }
    }
}

QCoro::Task<void> RuntimeSessionController::cleanUp(std::shared_ptr<RunContext> run) {
    QPointer<RuntimeSessionController> self(this);
    auto& in = run->inputs;
    run->ended = true;
    run->exitTimer.cancel();
    if (auto state = run->state) {
        state->taskDeadline.cancel();
        if (state->terminationStarted && !state->terminated.isCompleted()) {
            FirstOf race;
            auto listening = state->terminated.onComplete(race.settler(0));
            co_await race;
        }
        if (state->process) QObject::disconnect(state->process.get(), nullptr, nullptr, nullptr);
    }
    if (!self) co_return;
    if (run->state && m_runs.value(in.projectId) == run->state) m_runs.remove(in.projectId);
    if (m_startMarkers.value(in.projectId) == run->marker) m_startMarkers.remove(in.projectId);
    if (run->snapshot) {
        auto closing = run->snapshot->close();
        co_await closing;
        if (!self) co_return;
    }
    if (run->lease) run->lease->close();
    if (in.extensionAuthoring && m_extensionFinished) {
        auto finishing = m_extensionFinished(in.projectId, in.workspaceRoot, *in.extensionAuthoring);
        try {
            co_await finishing;
        } catch (const std::exception&) {
            // The shell's own clean-up; the run's answer stands.
        }
        if (!self) co_return;
    }
    if (in.jorvAuthoring && m_jorvFinishes.contains(in.projectId)) {
        auto finishing = callJorvFinish(in.projectId);
        co_await finishing;
        if (!self) co_return;
        m_jorvFinishes.remove(in.projectId);
    }
    // A process still running here (a failed run) is killed, never waited
    // for on the interface thread.
    if (auto state = run->state; state && state->process) {
        QProcess* raw = state->process.release();
        if (raw->state() == QProcess::NotRunning) {
            raw->deleteLater();
        } else {
            QObject::connect(raw, &QProcess::finished, raw, &QObject::deleteLater);
            raw->kill();
        }
    }
    emit changed();
}

}  // namespace kelto
