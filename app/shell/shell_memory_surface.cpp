/*
 * Reads memory figures and skill records through asynchronous ports and turns them into the texts
 * and lists the view shows, changing them inside the context's stateChange. Every operation that
 * writes after a wait first notes which conversation, store or account it began with, and drops
 * its result if that has changed or the surface is gone. Edits go through a confirmation, then the
 * runtime, then a refresh, so the visible entries come from a new summary and are not patched
 * locally. The turn has to be set before a refresh can do anything.
 */
#include "app/shell/shell_memory_surface.h"

#include <QPointer>

#include <exception>

#include "app/accounts/auth_service.h"
#include "app/runtime/runtime_session_controller.h"
#include "app/shell/shell_timelines.h"
#include "app/shell/shell_turn.h"
#include "app/shell/shell_turn_context.h"
#include "app/ui/safe_asr_error_message.h"
#include "app/ui/usage_figures.h"
#include "engine/detach.h"

namespace kelto {

namespace {

QString n(qint64 value) { return QString::number(value); }

}  // namespace

// The context and the timelines are kept by reference and must outlive this object. The turn
// arrives later through setTurn.
ShellMemorySurface::ShellMemorySurface(ShellTurnContext& context, ShellTimelines& timelines,
                                       ConversationNeighbours neighbours, std::shared_ptr<SkillTurnPort> extensions,
                                       QObject* parent)
    : QObject(parent),
      m_context(context),
      m_timelines(timelines),
      m_neighbours(std::move(neighbours)),
      m_extensions(std::move(extensions)) {}

// Takes a snapshot of where an edit would land. The session id is derived from the active project,
// and is empty while no turn is set.
ShellMemorySurface::Scope ShellMemorySurface::scope() const {
    const ShellConversations& conversations = m_context.conversations;
    return {m_turn ? m_turn->scopedRuntimeSession(conversations.activeProjectId) : QString(),
            conversations.activeRuntime.workspaceRoot, conversations.storeGeneration(),
            m_context.accounts.generation()};
}

// Builds the scope afresh and compares every field, so a change of session, workspace, store or
// account generation each makes an edit stale.
bool ShellMemorySurface::stillCurrent(const Scope& remembered) const {
    const Scope now = scope();
    return m_context.mounted() && now.sessionId == remembered.sessionId &&
           now.workspaceRoot == remembered.workspaceRoot && now.store == remembered.store &&
           now.generation == remembered.generation;
}

// Loads the summary, then rewrites the texts, the entries and the project's runtime state in one
// state change. Without a runtime or a turn it returns and leaves everything as it was.
QCoro::Task<void> ShellMemorySurface::refreshMemorySurface() {
    ShellConversations& conversations = m_context.conversations;
    RuntimeSessionController* runtime = m_context.runtime();
    if (!runtime || !m_turn) co_return;
    const QString projectId = conversations.activeProjectId;
    const quint64 store = conversations.storeGeneration();
    // The coroutine can resume after this object is destroyed. The guard lives in the coroutine's
    // own frame, so it can still be tested then.
    QPointer<ShellMemorySurface> self(this);
    QCoro::Task<std::optional<RuntimeMemorySummary>> loading =
        runtime->loadMemorySummary(conversations.activeRuntime.workspaceRoot, m_turn->scopedRuntimeSession(projectId),
                                   m_context.settings.selectedModel);
    const std::optional<RuntimeMemorySummary> summary = co_await loading;
    // The guard has to be tested first, because the other conditions read members. Project and
    // store are compared so that a late summary is not shown for another conversation.
    if (!self || !m_context.mounted() || conversations.activeProjectId != projectId ||
        conversations.storeGeneration() != store) {
        co_return;
    }
    // A failed load replaces only the count text; the status, layers and entries keep their
    // earlier values.
    if (!summary) {
        m_context.stateChange([&] { memoryCountText = QStringLiteral("读取失败，请刷新重试"); });
        co_return;
    }
    // Read after the wait, so the snapshot is the one current when the figures are written.
    // Without an auth hook there is no billing.
    const std::optional<KeltoBillingSnapshot> billing =
        m_context.hooks.auth ? m_context.hooks.auth->currentBilling() : std::nullopt;
    WorkbenchPanelPort& panel = *m_context.neighbours.panel;
    m_context.stateChange([&] {
        // A layer the summary does not name counts as 0.
        const auto layer = [&](const char* key) { return summary->context.layers.value(QString::fromLatin1(key), 0); };
        memoryStatus =
            n(summary->sessionTotal) + QStringLiteral(" session / ") + n(summary->total) + QStringLiteral(" total");
        memoryCountText = QStringLiteral("共 ") + n(summary->total) + QStringLiteral(" 条 · 当前会话 ") +
                          n(summary->sessionTotal) + QStringLiteral(" 条");
        memoryLayersText = QStringLiteral("sys ") + formatTokenCount(layer("sys")) + QStringLiteral(" · mem ") +
                           formatTokenCount(layer("mem")) + QStringLiteral(" · chat ") +
                           formatTokenCount(layer("chat")) + QStringLiteral(" · task ") +
                           formatTokenCount(layer("task"));
        QList<MemoryEntry> entries;
        for (const RuntimeMemoryEntry& entry : summary->recent) entries.append({entry.id, entry.label, entry.value});
        memoryEntries = MemoryEntry::orPlaceholder(entries);

        // The runtime state is read here, not before the wait, so that the changes are laid over
        // whatever the project holds now. A project without a stored view starts from its idle
        // state.
        const RuntimeUiState runtimeView = conversations.runtimeViews.contains(projectId)
                                               ? conversations.runtimeViews.value(projectId)
                                               : conversations.idleRuntimeForProject(projectId);
        RuntimeUiState::Changes changes;
        Json layers = Json::object();
        for (auto it = summary->context.layers.cbegin(); it != summary->context.layers.cend(); ++it) {
            layers[it.key().toStdString()] = it.value();
        }
        changes.contextLayers = layers;
        changes.usageSummary = panel.billingUsageSummary(billing, runtimeView.usageSummary);
        if (const std::optional<PlanUsage> plan = panel.planUsageFromBilling(billing)) changes.planUsage = plan;
        // Any one of three marks counts as a turn in progress: the conversation's running set, the
        // shell's own running record, or an active input.
        const bool turning = conversations.running.contains(projectId) ||
                             m_context.records.shellRunning.contains(projectId) ||
                             m_context.records.activeInputs.contains(projectId);
        // The summary's estimate fills the gauge only when the figures there did not come from
        // provider usage and no turn is in progress. Otherwise a refresh would overwrite measured
        // usage with an estimate.
        if (runtimeView.contextUsageSource != ContextUsageSource::providerUsage && !turning) {
            // A window of 0 or less becomes 32000, both in the stored figure and in the gauge
            // text.
            const qint64 window =
                summary->context.windowTokens > 0 ? summary->context.windowTokens : kFallbackWindowTokens;
            changes.contextWindowTokens = window;
            changes.contextEstimatedTokens = summary->context.estimatedTokens;
            changes.contextProgress = summary->context.fraction;
            changes.contextUsageSource = ContextUsageSource::memorySummary;
            changes.contextSummary = contextUsageText(
                summary->context.estimatedTokens, ContextUsageSource::memorySummary, window, summary->context.fraction);
        }
        conversations.setRuntimeForProject(projectId, runtimeView.copyWith(changes));
    });
    // Called once the new runtime state is stored, outside the state change.
    m_timelines.updateRealtimeContextUsage(projectId);
}

// Takes no text and stores no entry; it only refreshes the surface.
QCoro::Task<void> ShellMemorySurface::addMemoryEntry() {
    QCoro::Task<void> refreshing = refreshMemorySurface();
    co_await refreshing;
}

// Touches no member after the wait, so it can finish even if the surface has gone meanwhile.
// Callers must make their own check before going on.
QCoro::Task<bool> ShellMemorySurface::confirm(QString title, QString message, QString label) {
    ShellConfirmation confirmation{std::move(title), std::move(message), std::move(label), true};
    QCoro::Task<bool> asking = m_neighbours.dialogs->confirm(confirmation);
    const bool confirmed = co_await asking;
    co_return confirmed;
}

// The scope is taken before the question is asked, so the answer applies to the session the user
// was looking at. If they switch to another session while the dialog is open, nothing is cleared.
QCoro::Task<void> ShellMemorySurface::resetProjectMemory() {
    const Scope remembered = scope();
    QPointer<ShellMemorySurface> self(this);
    QCoro::Task<bool> asking =
        confirm(QStringLiteral("清空当前会话记忆？"),
                QStringLiteral("这会清除当前会话保存的记忆，不删除聊天记录或其他会话的记忆。"), QStringLiteral("清空"));
    const bool confirmed = co_await asking;
    // The guard comes before stillCurrent, which is a member call and needs a living object.
    if (!self || !confirmed || !stillCurrent(remembered)) co_return;
    RuntimeSessionController* runtime = m_context.runtime();
    if (!runtime) co_return;
    QCoro::Task<std::optional<qint64>> clearing =
        runtime->clearSessionMemory(remembered.workspaceRoot, remembered.sessionId);
    // The returned count is not used; the refresh that follows shows what is left, whatever the
    // outcome.
    co_await clearing;
    // Checked again because the refresh works on the active conversation, which may have changed
    // during the clearing.
    if (!self || !stillCurrent(remembered)) co_return;
    QCoro::Task<void> refreshing = refreshMemorySurface();
    co_await refreshing;
}

// Follows the same steps as resetProjectMemory for a single entry: remember the scope, ask, check,
// edit, check, refresh.
QCoro::Task<void> ShellMemorySurface::updateMemoryEntry(QString memoryId) {
    // The placeholder row stands in for an empty list, so the user is not even asked.
    if (memoryId == MemoryEntry::placeholder().id) co_return;
    const Scope remembered = scope();
    QPointer<ShellMemorySurface> self(this);
    QCoro::Task<bool> asking =
        confirm(QStringLiteral("删除这条记忆？"), QStringLiteral("删除后将不再用于后续检索，聊天记录不会删除。"),
                QStringLiteral("删除"));
    const bool confirmed = co_await asking;
    if (!self || !confirmed || !stillCurrent(remembered)) co_return;
    RuntimeSessionController* runtime = m_context.runtime();
    if (!runtime) co_return;
    QCoro::Task<bool> deleting = runtime->deleteMemory(remembered.workspaceRoot, memoryId, remembered.sessionId);
    const bool deleted = co_await deleting;
    // If the runtime reports that nothing was deleted, the list stays as it is and no message is
    // shown.
    if (!self || !deleted || !stillCurrent(remembered)) co_return;
    QCoro::Task<void> refreshing = refreshMemorySurface();
    co_await refreshing;
}

// Replaces the skill list and its status line together. Five skills of which two have the author
// "Kelto" read as 5 installed and 2 maintained, and the reload count is appended only when a
// reload reported one.
void ShellMemorySurface::applyLocalSkillRecords(const QList<LocalSkillRecord>& records,
                                                std::optional<qint64> reloaded) {
    QList<SkillItem> skills;
    for (const LocalSkillRecord& record : records) skills.append(skillItemFromLocalRecord(record));
    const qsizetype kelto = std::count_if(
        skills.cbegin(), skills.cend(), [](const SkillItem& skill) { return skill.author == QLatin1String("Kelto"); });
    const QString suffix =
        reloaded ? QStringLiteral("；runtime 已重载 ") + n(*reloaded) + QStringLiteral(" 个 skill") : QString();
    m_context.stateChange([&] {
        localSkills = skills;
        skillStatus = skills.isEmpty()
                          ? QStringLiteral("未找到本地 SKILL.md") + suffix
                          : QStringLiteral("已安装 ") + n(skills.size()) + QStringLiteral(" 个 Skill · Kelto 维护 ") +
                                n(kelto) + QStringLiteral(" 个") + suffix;
    });
}

// Reads the records, asks the runtime to reload its skills, then publishes either the list or an
// error text. Account generation and owner are noted first, since both waits leave time for an
// account switch.
QCoro::Task<void> ShellMemorySurface::reloadLocalSkills() {
    const qint64 generation = m_context.accounts.generation();
    const std::optional<QString> owner = m_context.hooks.mcpOwner ? m_context.hooks.mcpOwner() : std::nullopt;
    QPointer<ShellMemorySurface> self(this);
    // Testing the guard first matters here too: the lambda reads members through this, which may
    // no longer exist.
    const auto current = [&] {
        return self && m_context.mounted() && m_context.accounts.generation() == generation &&
               (m_context.hooks.mcpOwner ? m_context.hooks.mcpOwner() : std::nullopt) == owner;
    };
    QList<LocalSkillRecord> records;
    std::optional<qint64> reloaded;
    // The failure is carried out of the catch block so that success and error pass the same
    // staleness check before anything is shown.
    std::optional<QString> failure;
    try {
        QCoro::Task<QList<LocalSkillRecord>> reading = m_extensions->loadLocalSkillRecords();
        records = co_await reading;
        // The surface may have gone during the first wait. Without a runtime the reload is
        // skipped, and the records are still shown, just without a reload count.
        if (RuntimeSessionController* runtime = self ? m_context.runtime() : nullptr) {
            QCoro::Task<std::optional<qint64>> reloading = runtime->reloadSkills(owner);
            reloaded = co_await reloading;
        }
    } catch (const std::exception& error) {
        // Secrets are redacted here because the text ends up in the visible status line.
        failure = redactErrorSecrets(errorTextForm(error));
    }
    if (!current()) co_return;
    if (failure) {
        m_context.stateChange([&] {
            localSkills.clear();
            skillStatus = QStringLiteral("Skill 加载失败：") + *failure;
        });
        co_return;
    }
    applyLocalSkillRecords(records, reloaded);
}

// Gives an empty list when nothing was chosen for the active conversation.
QList<ComposerSkill> ShellMemorySurface::selectedComposerSkills() const {
    return m_context.conversations.chosenSkills.value(m_context.conversations.activeProjectId);
}

// Hands the records to the caller without touching the list on display; reloadLocalSkills is the
// one that updates it.
QCoro::Task<QList<LocalSkillRecord>> ShellMemorySurface::loadLocalSkillRecords() {
    QCoro::Task<QList<LocalSkillRecord>> reading = m_extensions->loadLocalSkillRecords();
    QList<LocalSkillRecord> records = co_await reading;
    co_return records;
}

// Starts the reload without waiting for it. The outcome shows up in localSkills and skillStatus.
void ShellMemorySurface::loadLocalSkills() { detach(reloadLocalSkills(), QStringLiteral("local skills")); }

// The strings are taken by value, so they stay alive in the coroutine while the check is awaited.
QCoro::Task<bool> ShellMemorySurface::matchesExtensionWorkspace(QString owner, QString projectId,
                                                                QString workspaceRoot) {
    QCoro::Task<bool> checking = m_extensions->matchesExtensionWorkspace(owner, projectId, workspaceRoot);
    const bool matches = co_await checking;
    co_return matches;
}

QCoro::Task<QString> ShellMemorySurface::pluginStudioSkillRoot() {
    QCoro::Task<QString> locating = m_extensions->pluginStudioSkillRoot();
    QString root = co_await locating;
    co_return root;
}

}  // namespace kelto
