/*
 * Records what a turn asks of its neighbours and hands back answers set beforehand. Requests for
 * an action mostly append a line to the shared log, while questions mostly read a public field and
 * leave no line. The log is an ordinary member, so the const methods could not write to it. The
 * coroutines here await nothing, and QCoro starts a task at once, so a logged line is already
 * there when the call returns.
 */
#include "app/shell/testing/recording_turn_neighbours.h"

#include "engine/failure.h"

namespace kelto::test {

// Static because the object cannot get a shared pointer to itself from `this`. Each assignment
// converts the same pointer to another base, so all eight ports lead to one log.
TurnNeighbours RecordingTurnNeighbours::ports(const std::shared_ptr<RecordingTurnNeighbours>& self) {
    TurnNeighbours ports;
    ports.office = self;
    ports.skills = self;
    ports.titles = self;
    ports.pursuit = self;
    ports.panel = self;
    ports.runtimeLogs = self;
    ports.notices = self;
    ports.jorvAuthoring = self;
    return ports;
}

// An unknown project gives an empty optional, not a default binding. The found value is wrapped
// explicitly because the two arms of the conditional need a common type.
std::optional<OfficeTurnBinding> RecordingTurnNeighbours::binding(const QString& projectId) const {
    const auto found = bindings.constFind(projectId);
    return found == bindings.constEnd() ? std::nullopt : std::optional<OfficeTurnBinding>(*found);
}

bool RecordingTurnNeighbours::agentTargetVisible(const QString&) const { return targetsVisible; }

// The returned function keeps a copy of the target but a plain `this`, so it must not run after
// the recorder is gone. Each run of it adds a line: target "deck" gives "office.hold deck", then
// "office.release deck".
std::function<void()> RecordingTurnNeighbours::holdAutomaticSave(const QString& target) {
    log.append("office.hold " + target);
    return [this, target] { log.append("office.release " + target); };
}

void RecordingTurnNeighbours::finishPresentationPreview(const QString& target) {
    log.append("office.finishPreview " + target);
}

QString RecordingTurnNeighbours::officeRuntimePrompt(const QString&, const QString& prompt) { return prompt; }

// The line is logged before the failure, so a failed load still shows as asked for. The exception
// is kept in the task and reaches the caller when it awaits, not at the call.
QCoro::Task<QList<LocalSkillRecord>> RecordingTurnNeighbours::loadLocalSkillRecords() {
    log.append("skills.records");
    if (skillRecordsFailure) throw StateError(*skillRecordsFailure);
    co_return skillRecords;
}

void RecordingTurnNeighbours::loadLocalSkills() { log.append("skills.reload"); }

// The owner is reduced to "owner" or "-", so expectations need not contain an account key: an
// empty owner, project p1 and root /w give "skills.matchesWorkspace p1 /w -".
QCoro::Task<bool> RecordingTurnNeighbours::matchesExtensionWorkspace(QString owner, QString projectId,
                                                                     QString workspaceRoot) {
    log.append("skills.matchesWorkspace " + projectId + " " + workspaceRoot + " " + (owner.isEmpty() ? "-" : "owner"));
    co_return workspaceMatches;
}

QCoro::Task<QString> RecordingTurnNeighbours::pluginStudioSkillRoot() { co_return studioSkillRoot; }

// Logged under "memory.", so entries("skills.") does not return it.
QCoro::Task<void> RecordingTurnNeighbours::refreshMemorySurface() {
    log.append("memory.refresh");
    co_return;
}

bool RecordingTurnNeighbours::shouldGenerateForFirstPrompt(const QString& projectId) const {
    return firstPromptTitles.contains(projectId);
}

bool RecordingTurnNeighbours::shouldGenerateForDefaultProject(const QString& projectId) const {
    return defaultProjectTitles.contains(projectId);
}

QString RecordingTurnNeighbours::latestUserPrompt(const QString& projectId) const {
    return latestPrompts.value(projectId);
}

void RecordingTurnNeighbours::generateProjectTitle(const QString& projectId, const QString& prompt) {
    log.append("titles.generate " + projectId + " " + prompt);
}

// The action becomes part of the entry's first word: action "stop" for p1 starts with
// "pursuit.stop p1". An empty reason leaves a space at the end, which an exact comparison has to
// include.
QCoro::Task<void> RecordingTurnNeighbours::controlPursuitGoal(QString action, QString projectId, QString reason) {
    log.append("pursuit." + action + " " + projectId + " " + reason);
    co_return;
}

bool RecordingTurnNeighbours::chatShownFor(const QString& projectId) const { return chatShown.contains(projectId); }

void RecordingTurnNeighbours::showChatForTurn(const QString& projectId) { log.append("panel.showChat " + projectId); }

void RecordingTurnNeighbours::runConfigurationSent(const QString&) {}

bool RecordingTurnNeighbours::sidePanelMayAutoOpen(const QString&) const { return mayAutoOpen; }

void RecordingTurnNeighbours::openSidePanel() { log.append("panel.open"); }

void RecordingTurnNeighbours::noteAgentChanges(const QString& projectId, const Json&, const QString&) {
    log.append("panel.noteAgentChanges " + projectId);
}

QString RecordingTurnNeighbours::billingUsageSummary(const std::optional<KeltoBillingSnapshot>&,
                                                     const QString& previous) const {
    return previous;
}

std::optional<PlanUsage> RecordingTurnNeighbours::planUsageFromBilling(
    const std::optional<KeltoBillingSnapshot>&) const {
    return std::nullopt;
}

QString RecordingTurnNeighbours::formatUsagePercent(qint64 percent) const {
    return "percent " + QString::number(percent);
}

// At most eight characters of the key are logged, so "account-1234" appears as "account-" and a
// shorter key appears whole.
QCoro::Task<void> RecordingTurnNeighbours::enqueue(QString accountKey, Json payload) {
    log.append("outbox.enqueue " + accountKey.left(8) + " " + QString::fromStdString(payload.dump()));
    co_return;
}

void RecordingTurnNeighbours::flush() { log.append("outbox.flush"); }

// A second notice replaces the stored one, while the log keeps a line for both.
void RecordingTurnNeighbours::show(const ServiceNoticeData& shown) {
    notice = shown;
    log.append("notice.show " + enumName(shown.tone) + " " + shown.title + "|" + shown.message);
}

void RecordingTurnNeighbours::clear() {
    notice.reset();
    log.append("notice.clear");
}

// Compares whole strings with no path clean-up: "/w/" does not match "/w".
QCoro::Task<bool> RecordingTurnNeighbours::isManagedWorkspace(QString workspaceRoot) {
    co_return managedWorkspaces.contains(workspaceRoot);
}

// Keeps call order and repeats. The match is case-sensitive and covers the start of an entry, so
// "office." finds both holds and releases, "office.hold" just the holds.
QStringList RecordingTurnNeighbours::entries(const QString& prefix) const {
    QStringList out;
    for (const QString& entry : log) {
        if (entry.startsWith(prefix)) out.append(entry);
    }
    return out;
}

}  // namespace kelto::test
