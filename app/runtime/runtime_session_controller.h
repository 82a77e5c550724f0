#pragma once

// Carries conversation turns to the agent runtime: finds and starts (or
// claims) a runtime process, hands it the request, reads its events and
// turns every way a run can end into one answer text. Owns stopping: the
// soft abort line, the hard stop that checkpoints and kills the process
// tree, the pursuit budget and the stop of everything at quit.

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/accounts/account_service_settings.h"
#include "app/runtime/mcp_probe.h"
#include "app/runtime/mcp_tool_catalog.h"
#include "app/runtime/run_environment.h"
#include "app/runtime/run_neighbours.h"
#include "app/runtime/permission_approval_state.h"
#include "app/runtime/runtime_authoring_finishes.h"
#include "app/runtime/runtime_command_runner.h"
#include "app/runtime/runtime_info.h"
#include "app/runtime/runtime_information_cache.h"
#include "app/runtime/runtime_memory_summary.h"
#include "app/runtime/runtime_bridge_discovery.h"
#include "app/runtime/runtime_run_inputs.h"
#include "app/runtime/warm_runtime_pool.h"
#include "app/runtime/workspace_command_handlers.h"
#include "engine/clock.h"
#include "engine/json.h"

#ifndef KELTO_DEVELOPMENT_BUILD
#define KELTO_DEVELOPMENT_BUILD 0
#endif

namespace kelto {

struct RuntimeRunState;
struct RuntimeStartMarker;

// The account a command acts for; blank values leave the account variables
// of the application blanked too.
struct RuntimeAccountAccess {
    std::optional<QString> accessToken;
    std::optional<QString> apiKey;
    std::optional<QString> baseUrl;
};

struct RuntimeSessionOptions {
    Clock* clock = nullptr;  // nullptr: Clock::current()
    // The runtime folder; absent: discovered once from the running program.
    std::optional<QString> bridgeRoot;
    bool developmentBuild = KELTO_DEVELOPMENT_BUILD != 0;
    // The running program's folder; empty: the application's.
    QString executableFolder;
    AccountServiceSettings accountService = AccountServiceSettings::defaults();
    RunMcpLoader mcpLoader;
    std::shared_ptr<RunAuthoringPrompts> authoringPrompts;
    // Whether runs prepare a pre-started process for the next run.
    bool prewarmEnabled = true;
};

class RuntimeSessionController : public QObject {
    Q_OBJECT
public:
    explicit RuntimeSessionController(RuntimeSessionOptions options, QObject* parent = nullptr);
    ~RuntimeSessionController() override;

    const QString& bridgeRoot() const { return m_bridgeRoot; }

    // One turn; fails only for bad inputs (a FormatError naming the code).
    QCoro::Task<QString> run(RuntimeRunInputs inputs);
    bool isRunningProject(const QString& projectId) const;
    bool requestAbort(const QString& projectId);
    // Hard stop of one project's run, or of everything.
    void abort(std::optional<QString> projectId = std::nullopt);
    bool respondToPermission(const QString& action, const QString& projectId,
                             std::optional<QString> context = std::nullopt);
    bool respondToClarification(const QString& answer, const QString& projectId);
    // The user's decision on a pending permission, sent to the same runtime
    // process while its run goes on; never fails.
    QCoro::Task<PermissionLiveResumeResult> submitLivePermissionResume(QString projectId, QString pendingId,
                                                                       QString taskId, QString requestId,
                                                                       QString decision, QString reason);
    QCoro::Task<void> terminateAllRunsNow(qint64 timeoutMs = 3000);
    // True once the project has neither a run nor a start marker; polls
    // every 50 ms and gives up (false) after 1.2 s.
    QCoro::Task<bool> waitForProjectExit(QString projectId);
    QCoro::Task<void> prewarm();
    void dispose();

    void setCommandHandlers(WorkspaceCommandHandlers handlers) { m_handlers = std::move(handlers); }
    void setExtensionAuthoringFinished(RuntimeAuthoringFinished fn) { m_finishes.setExtensionFinished(std::move(fn)); }
    void setJorvAuthoringFinished(RuntimeAuthoringFinished fn) { m_finishes.setJorvFinished(std::move(fn)); }

    const WarmRuntimePool& warmPool() const { return m_pool; }

    // ---- one-shot commands (each a fresh runtime process) ----
    // The answering event, or nothing; never fails.
    QCoro::Task<std::optional<Json>> runCommand(Json request, RuntimeCommandOptions options = {});
    QCoro::Task<std::optional<Json>> syncRuntimeLogs(QString artifactDir, QString taskId, QString sessionId,
                                                     RuntimeAccountAccess access);
    // The trimmed title, "" without one.
    QCoro::Task<QString> generateTitle(QString prompt, QString model, RuntimeAccountAccess access);
    // Fails with a StateError "JORV_REVIEW_UNAVAILABLE" without a plan.
    QCoro::Task<Json> generateJorvAcceptancePlan(Json context, QString model, RuntimeAccountAccess access);
    QCoro::Task<std::optional<qint64>> clearSessionMemory(QString workspaceRoot, QString sessionId);
    QCoro::Task<bool> deleteMemory(QString workspaceRoot, QString memoryId, QString sessionId);
    QCoro::Task<RuntimeNativeAvailability> loadNativeAvailability();
    QCoro::Task<bool> pingModel(QString model, RuntimeAccountAccess access);
    QCoro::Task<std::optional<qint64>> reloadSkills(std::optional<QString> extensionOwner);
    QCoro::Task<bool> controlPursuitGoal(QString workspaceRoot, QString sessionId, QString action, QString reason,
                                         RuntimeAccountAccess access);
    // The trimmed transcript; fails with a StateError carrying the user's text.
    QCoro::Task<QString> transcribeAudio(QString audioPath, RuntimeAccountAccess access);
    void cancelAudioTranscription();
    QCoro::Task<std::optional<RuntimeMemorySummary>> loadMemorySummary(QString workspaceRoot, QString sessionId,
                                                                       QString model);

    // ---- runtime information ----
    // The account's models, reasoning levels, context window and tool
    // availability, or nothing. Callers for the same account scope share one
    // pending load (one process); a newer load or a stop of everything makes
    // older ones give nothing. Also refreshes the cached catalog snapshot.
    QCoro::Task<std::optional<RuntimeInfo>> loadRuntimeInfo(RuntimeAccountAccess access,
                                                            std::optional<QString> accountOwnerKey);
    const RuntimeInformationCache& runtimeInformation() const { return m_information; }

    // ---- MCP tools ----
    // Lists the tools of the configuration's connections again unless the
    // cached catalog is fresh for it (or `force`); one refresh at a time.
    // `isCurrent` empty: the configuration's own test. Fails only when the
    // snapshot file cannot be written; callers may ignore that.
    QCoro::Task<void> refreshMcpCatalog(std::shared_ptr<const RunMcpAccess> configuration,
                                        std::function<bool()> isCurrent = {}, bool force = false);
    // The cached tools when fresh for this configuration, else nothing.
    std::optional<Json> freshMcpTools(const RunMcpAccess& configuration) const;
    const McpToolCatalog& mcpToolCatalog() const { return *m_mcpCatalog; }
    // Checks one connection; the redacted "mcp_probe" event, or an
    // McpProbeFailure whose message is the user's text.
    QCoro::Task<Json> probeMcp(std::shared_ptr<const RunMcpAccess> configuration, QString serverId,
                               std::function<bool()> isCurrent = {});
    // The running probe, if any, fails with "检测已取消或账号已变化。".
    void cancelMcpProbe();
    bool isProbingMcp() const;

    static QString decodeFailureText(const std::exception& error);
    // The prompt asks for a slide redesign: "/ppt" (any case) alone or
    // followed by white space (the ECMAScript class, U+3000 included).
    static bool isSlideCommand(const QString& prompt);

signals:
    void changed();

private:
    struct RunContext;
    QCoro::Task<QString> runStarted(std::shared_ptr<RunContext> run);
    QCoro::Task<QString> readUntilDone(std::shared_ptr<RunContext> run);
    QCoro::Task<void> handleLine(std::shared_ptr<RunContext> run, QByteArray line, bool* leave);
    void markStage(const std::shared_ptr<RunContext>& run, const QString& stage);
    QCoro::Task<void> deliver(std::shared_ptr<RunContext> run, Json event);
    QCoro::Task<void> cleanUp(std::shared_ptr<RunContext> run);
    QCoro::Task<std::shared_ptr<RunMcpAccess>> loadMcpAccess();

    QCoro::Task<std::unique_ptr<QProcess>> startProcess(RuntimeBridgeInvocation invocation, bool warm,
                                                        const RunEnvironment& environment);
    static QCoro::Task<std::unique_ptr<QProcess>> startRuntimeProcess(RuntimeBridgeInvocation invocation, bool warm,
                                                                      QProcessEnvironment environment);

    // The run's hooks: the MCP tools it may hand over, the completion of a
    // live permission resume, and what a stop of everything forgets.
    std::optional<Json> cachedMcpToolSnapshot(const RunMcpAccess& access) const {
        return m_mcpCatalog->freshTools(access.fingerprint());
    }
    void completeLiveResume(RuntimeRunState& state, const Json& event);
    void invalidateRuntimeInformation() {
        m_information.invalidate();
        m_mcpCatalog->clear();
    }

    RunEnvironment accountEnvironment(const RuntimeAccountAccess& access) const;
    QCoro::Task<std::optional<RuntimeInfo>> fetchRuntimeInfo(RuntimeAccountAccess access, QString scope,
                                                             qint64 generation);

    Clock& clock() const { return *m_clock; }

    Clock* m_clock;
    RuntimeSessionOptions m_options;
    QString m_bridgeRoot;
    QString m_executableFolder;
    WarmRuntimePool m_pool;
    WorkspaceCommandHandlers m_handlers;
    RuntimeAuthoringFinishes m_finishes;
    QHash<QString, std::shared_ptr<RuntimeRunState>> m_runs;
    QHash<QString, std::shared_ptr<RuntimeStartMarker>> m_startMarkers;
    // One-shot commands; their processes are terminated with everything else.
    std::unique_ptr<RuntimeCommandRunner> m_commands;
    // The catalog snapshot runs reuse and the pending information loads.
    RuntimeInformationCache m_information;
    std::unique_ptr<McpToolCatalog> m_mcpCatalog;
    std::unique_ptr<McpProbe> m_mcpProbe;
    bool m_disposed = false;
};

}  // namespace kelto
