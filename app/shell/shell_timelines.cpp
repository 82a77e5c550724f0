/*
 * Keeps each project's execution timeline in step with the chat: a run starts with a timeline and
 * a pipeline message, later syncs re-encode the timeline into that message, and finishing writes
 * it at once. Saves between those points are debounced through timers in the shared turn records,
 * which also hold the timelines and stopwatch starts. The rest estimates context usage for a
 * conversation, works out which reasoning levels a model offers, and queues runtime logs for the
 * account's outbox.
 */
#include "app/shell/shell_timelines.h"

#include <algorithm>
#include <array>

#include "app/accounts/account_storage_identity.h"
#include "app/accounts/live_billing_refresh.h"
#include "app/shell/model_menu.h"
#include "app/shell/shell_turn_context.h"
#include "app/ui/string_table.h"
#include "app/ui/usage_figures.h"
#include "engine/detach.h"
#include "engine/failure.h"

namespace kelto {

namespace {

// Offered levels come out in this order, whatever order the catalog uses, and effective() relies
// on it when it takes the last match. Ultra is missing because forModel appends it separately.
constexpr std::array<AppReasoningLevel, 7> kUpToMax = {
    AppReasoningLevel::autoLevel, AppReasoningLevel::off,   AppReasoningLevel::low, AppReasoningLevel::medium,
    AppReasoningLevel::high,      AppReasoningLevel::xhigh, AppReasoningLevel::max};

// Searches from the end because earlier runs leave their pipeline messages in the list, and only
// the newest belongs to the current timeline. Gives -1 when there is none.
qsizetype lastPipelineIndex(const QList<ChatMessage>& messages) {
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages[i].kind == ChatMessageKind::pipeline) return i;
    }
    return -1;
}

// The parameters are taken by value so that the coroutine owns them after the detaching caller has
// returned. The flush waits until the entry is stored; if storing throws, it is skipped.
QCoro::Task<void> enqueueRuntimeLog(std::shared_ptr<RuntimeLogOutboxPort> outbox, QString key, Json payload) {
    QCoro::Task<void> stored = outbox->enqueue(std::move(key), std::move(payload));
    co_await stored;
    outbox->flush();
}

}  // namespace

namespace reasoninglevels {

// Finds the catalog entry for the model, then filters the known levels by what it supports. A
// plain model listing high and low gives low, high, ultra; a model without an entry gives auto,
// ultra.
QList<AppReasoningLevel> forModel(const std::optional<RuntimeInfo>& info, const QString& model) {
    if (!info) return {AppReasoningLevel::autoLevel, AppReasoningLevel::ultra};
    const QString key = model == QLatin1String("auto") ? info->defaultModel.value_or(QString()) : model;
    QList<const RuntimeModelChoice*> candidates;
    for (const RuntimeModelChoice& entry : info->models) {
        // The pointers refer into info->models, so they hold only as long as info does.
        // Unavailable entries can't match.
        if (entry.available && (entry.value == key || entry.id == key)) candidates.append(&entry);
    }
    const RuntimeModelChoice* entry = nullptr;
    // A match on value wins over one on id. Without a value match, an id counts only when a single
    // entry has it, since several would leave the choice ambiguous.
    for (const RuntimeModelChoice* candidate : candidates) {
        if (candidate->value == key) {
            entry = candidate;
            break;
        }
    }
    if (!entry && candidates.size() == 1) entry = candidates.first();
    const bool autoModel =
        entry && (entry->id == QLatin1String("auto-pro") || entry->id == QLatin1String("auto-light"));
    const QStringList supported = entry ? entry->reasoningLevels.value_or(QStringList()) : QStringList();
    QList<AppReasoningLevel> levels;
    for (AppReasoningLevel level : kUpToMax) {
        const QString name = enumName(level);
        if (!supported.contains(name)) continue;
        // Automatic models are limited twice: the entry must support the level and the runtime
        // information must allow it. Other models need only the first.
        if (autoModel && !info->allowedReasoningLevels.contains(name)) continue;
        levels.append(level);
    }
    // "auto" leads for automatic models and when nothing else is offered
    // (once, when the catalog lists it too).
    if ((autoModel || levels.isEmpty()) && (levels.isEmpty() || levels.first() != AppReasoningLevel::autoLevel)) {
        levels.prepend(AppReasoningLevel::autoLevel);
    }
    // Added without consulting the catalog, so the list always has a last entry to offer.
    levels.append(AppReasoningLevel::ultra);
    return levels;
}

// Falls back to the nearest offered level below the request: with low, high and ultra on offer,
// medium becomes low. The list must run from lower to higher, because the last level that fits is
// kept.
AppReasoningLevel effective(const QList<AppReasoningLevel>& levels, AppReasoningLevel requested) {
    if (levels.contains(requested)) return requested;
    std::optional<AppReasoningLevel> below;
    for (AppReasoningLevel level : levels) {
        if (int(level) <= int(requested)) below = level;
    }
    if (below) return *below;
    // Everything on offer is above the request, so the lowest is taken; an empty list returns the
    // request unchanged.
    return levels.isEmpty() ? requested : levels.first();
}

}  // namespace reasoninglevels

ShellTimelines::ShellTimelines(ShellTurnContext& context) : m_context(context) {}

// The pointer is borrowed from the records and may dangle once the project's entry is replaced, as
// a new run does. Null means no timeline.
ExecutionTimeline* ShellTimelines::timeline(const QString& projectId) const {
    const auto found = m_context.records.timelines.constFind(projectId);
    return found == m_context.records.timelines.constEnd() ? nullptr : found->get();
}

// Whole milliseconds, rounded down: 1,999 microseconds give 1. finishExecutionTimeline leaves the
// start in place, so it doesn't stop this count.
std::optional<qint64> ShellTimelines::stopwatchMs(const QString& projectId) const {
    const auto found = m_context.records.stopwatchStartMicros.constFind(projectId);
    if (found == m_context.records.stopwatchStartMicros.constEnd()) return std::nullopt;
    return (Clock::current().monotonicMicros() - *found) / 1000;
}

// Replaces the project's earlier timeline and restarts its stopwatch, while the earlier pipeline
// message stays in the chat. Nothing is saved here; the new message reaches storage with a later
// save.
void ShellTimelines::startExecutionTimeline(const QString& projectId) {
    if (LiveBillingRefresh* billing = m_context.liveBilling()) billing->setActive(true);
    ShellTurnRecords& records = m_context.records;
    records.stopwatchStartMicros.insert(projectId, Clock::current().monotonicMicros());
    auto timeline =
        std::make_shared<ExecutionTimeline>(QStringLiteral("run-") + QString::number(m_context.uniqueMicros()));
    Json received = Json::object();
    received["type"] = "progress";
    received["phase"] = "DECIDE";
    received["message"] = "任务已接收";
    // Accepted before the timeline is encoded below, so the message shows a first step from the
    // outset.
    timeline->accept(received);
    ChatMessage pipeline;
    pipeline.author = QStringLiteral("Kelto");
    pipeline.kind = ChatMessageKind::pipeline;
    pipeline.text = timeline->encode();
    pipeline.time = DateTime::now();
    records.timelines.insert(projectId, timeline);
    m_context.conversations.messagesForProject(projectId).append(std::move(pipeline));
}

// Does nothing without both a timeline and a pipeline message. The message text changes at once in
// either mode; saveNow decides only when it is stored.
void ShellTimelines::syncExecutionTimeline(const QString& projectId, bool saveNow) {
    const ExecutionTimeline* current = timeline(projectId);
    if (!current) return;
    QList<ChatMessage>& messages = m_context.conversations.messagesForProject(projectId);
    const qsizetype index = lastPipelineIndex(messages);
    if (index < 0) return;
    messages[index].text = current->encode();
    auto& timers = m_context.records.timelineSyncTimers;
    if (saveNow) {
        // Drops the waiting save, since the one below already covers its changes.
        timers.erase(projectId);
        persistMessages(projectId);
        return;
    }
    const auto pending = timers.find(projectId);
    // A running timer isn't restarted, so a steady stream of events still gets saved at intervals
    // instead of being put off again and again. The waiting save picks up the newest text when it
    // fires.
    if (pending != timers.end() && pending->second.isActive()) return;
    timers[projectId] = Clock::current().singleShot(kSyncDebounceMs, [this, projectId] {
        m_context.records.timelineSyncTimers.erase(projectId);
        if (m_context.mounted()) persistMessages(projectId);
    });
}

// The timeline is finished before the sync so that the saved text contains the outcome.
void ShellTimelines::finishExecutionTimeline(const QString& projectId, const QString& outcome, const QString& reason) {
    ShellTurnRecords& records = m_context.records;
    if (ExecutionTimeline* current = timeline(projectId)) {
        const auto runtime = m_context.conversations.runtimeViews.constFind(projectId);
        // Read from the runtime view, so the turn's token summary must be there before this call;
        // otherwise the timeline ends with an empty one.
        const QString usage =
            runtime == m_context.conversations.runtimeViews.constEnd() ? QString() : runtime->turnTokenSummary;
        current->finish(outcome, reason, usage);
    }
    bool open = false;
    // Billing refresh is shared by the projects: if A finishes while B still runs, it stays
    // active, and it goes inactive once no other timeline is open.
    for (auto it = records.timelines.cbegin(); it != records.timelines.cend(); ++it) {
        if (it.key() != projectId && !it.value()->ended()) open = true;
    }
    if (LiveBillingRefresh* billing = m_context.liveBilling()) billing->setActive(open);
    syncExecutionTimeline(projectId, true);
}

// The ids are copied and the timers cleared before any saving, so the loop doesn't depend on the
// map staying unchanged and no timer repeats a save.
void ShellTimelines::flushPendingSaves() {
    auto& timers = m_context.records.timelineSyncTimers;
    QStringList pending;
    for (const auto& [id, timer] : timers) {
        if (timer.isActive()) pending.append(id);
    }
    timers.clear();
    for (const QString& id : pending) persistMessages(id);
}

bool ShellTimelines::hasPendingSave(const QString& projectId) const {
    const auto& timers = m_context.records.timelineSyncTimers;
    const auto found = timers.find(projectId);
    return found != timers.end() && found->second.isActive();
}

void ShellTimelines::persistMessages(const QString& projectId) {
    m_context.conversations.persistProjectMessages(projectId);
}

// Needs a valid account, an outbox and a complete identity; if one is missing, the log is silently
// not queued. The identity's key files the entry under its account.
void ShellTimelines::queueRuntimeLogSync(const QString& artifactDir, const QString& taskId, const QString& sessionId) {
    const std::optional<AccountSession> account = m_context.account();
    if (!account || !account->isValid() || !m_context.neighbours.runtimeLogs) return;
    std::optional<AccountStorageIdentity> identity;
    try {
        identity = m_context.accounts.identityForAccount(account);
    } catch (const Failure&) {
        return;  // no complete identity: no outbox to use
    }
    if (!identity) return;
    Json payload = Json::object();
    payload["artifactDir"] = qStringToJson(artifactDir);
    payload["taskId"] = qStringToJson(taskId);
    payload["sessionId"] = qStringToJson(sessionId);
    // Not awaited, so the caller goes on before the entry is stored.
    detach(enqueueRuntimeLog(m_context.neighbours.runtimeLogs, identity->key(), std::move(payload)),
           QStringLiteral("runtime log outbox"));
}

// Replaces the conversation's usage figures with a local estimate. Unless forced, an estimate of
// zero or one no higher than a reported figure changes nothing; forced, zero resets the view to no
// usage.
void ShellTimelines::updateRealtimeContextUsage(const QString& projectId, bool force, bool includeDraft) {
    if (!m_context.mounted()) return;
    ShellConversations& conversations = m_context.conversations;
    const auto stored = conversations.runtimeViews.constFind(projectId);
    const RuntimeUiState runtime =
        stored == conversations.runtimeViews.constEnd() ? conversations.idleRuntimeForProject(projectId) : *stored;
    qint64 window = kFallbackContextWindow;
    const qint64 modelWindow = contextWindowForModel(m_context.settings.selectedModel);
    // The provider's own window wins over the model's; the runtime's last
    // figure is the fallback.
    const bool providerWindow =
        runtime.contextUsageSource == ContextUsageSource::providerUsage && runtime.contextWindowTokens > 0;
    // With a model window of 200,000 and a stored one of 128,000, the result is 200,000, or
    // 128,000 if the provider reported it.
    if (modelWindow > 0 && !providerWindow) {
        window = modelWindow;
    } else if (runtime.contextWindowTokens > 0) {
        window = runtime.contextWindowTokens;
    }
    const bool active = projectId == conversations.activeProjectId;
    // The composer belongs to the active project, so its draft and attachments must not count
    // towards another, which uses its stored attachments.
    const QString draft = includeDraft && active ? conversations.composer.text() : QString();
    const QList<AttachmentItem> attachments =
        active ? conversations.composerAttachments : conversations.attachments.value(projectId);
    const qint64 estimate = estimateRealtimeMessageTokens(conversations.messages.value(projectId), attachments, draft);
    if (!force) {
        if (estimate <= 0) return;
        const bool reported = runtime.contextUsageSource == ContextUsageSource::providerUsage ||
                              runtime.contextUsageSource == ContextUsageSource::memorySummary;
        // A reported 12,000 stands against an estimate of 11,500 but gives way to 12,500. The
        // source then becomes localRealtime, so later estimates, even lower ones, pass this check
        // until a new report arrives.
        if (reported && runtime.contextEstimatedTokens >= estimate) return;
    }
    // Capped at full: 50,000 of 200,000 gives 0.25, and 250,000 gives 1.0.
    const double progress = window > 0 ? std::min(double(estimate) / double(window), 1.0) : 0.0;
    const ContextUsageSource source = estimate > 0 ? ContextUsageSource::localRealtime : ContextUsageSource::none;
    const QString summary = estimate > 0 ? contextUsageText(estimate, source, window, progress) : S::noContextUsage();
    m_context.stateChange([&] {
        RuntimeUiState::Changes changes;
        changes.contextEstimatedTokens = estimate;
        changes.contextProgress = progress;
        changes.contextUsageSource = source;
        changes.contextSummary = summary;
        changes.contextWindowTokens = window;
        conversations.setRuntimeForProject(projectId, runtime.copyWith(changes));
    });
}

qint64 ShellTimelines::contextWindowForModel(const QString& model) const {
    return modelmenu::contextWindowForModel(m_context.accounts.runtimeInformation(), model,
                                            m_context.conversations.activeRuntime.contextWindowTokens);
}

QList<AppReasoningLevel> ShellTimelines::reasoningLevelsForModel(const QString& model) const {
    return reasoninglevels::forModel(m_context.accounts.runtimeInformation(), model);
}

// Fits the request to what the model offers, so the result can differ from the setting.
AppReasoningLevel ShellTimelines::effectiveReasoning(const QString& model, AppReasoningLevel requested) const {
    return reasoninglevels::effective(reasoningLevelsForModel(model), requested);
}

// Projects with an office binding have their own level, low until one is recorded; the others
// share the setting.
AppReasoningLevel ShellTimelines::reasoningForProject(const QString& projectId) const {
    if (m_context.neighbours.office && m_context.neighbours.office->binding(projectId)) {
        return m_context.records.reasoningLevels.value(projectId, AppReasoningLevel::low);
    }
    return m_context.settings.reasoningLevel;
}

// Closes steps still marked running with the given status. Steps with another status keep theirs,
// and the caller's list is unchanged.
QList<RuntimeTraceItem> ShellTimelines::completeRunningTrace(const QList<RuntimeTraceItem>& trace,
                                                             const QString& status) {
    QList<RuntimeTraceItem> out = trace;
    for (RuntimeTraceItem& item : out) {
        if (item.status == QLatin1String("running")) item.status = status;
    }
    return out;
}

// A single attachment with an editor context turns the whole prompt into the design comment
// wording, even among ordinary files. Labels a.png and b.pdf without one give
// "处理这些附件：a.png、b.pdf"; with no label text, the wording without a list is used.
QString ShellTimelines::attachmentOnlyPrompt(const QList<AttachmentItem>& attachments) {
    QStringList labels;
    bool designComment = false;
    for (const AttachmentItem& item : attachments) {
        labels.append(item.displayLabel());
        if (item.editorContext) designComment = true;
    }
    const QString joined = labels.join(QStringLiteral("、"));
    if (designComment) {
        return joined.isEmpty() ? QStringLiteral("根据设计评论附件修改对应源文件，并重新渲染验证。")
                                : QStringLiteral("根据设计评论附件修改对应源文件，并重新渲染验证：") + joined;
    }
    return joined.isEmpty() ? QStringLiteral("处理这些附件") : QStringLiteral("处理这些附件：") + joined;
}

}  // namespace kelto
