/*
 * Declares one test object that takes the place of all the neighbours a turn talks to. A test
 * creates it in a shared pointer, sets the public fields, passes the result of `ports` to the code
 * that runs turns, and afterwards reads `log`, `entries` or `notice`. As one object serves all the
 * ports, calls to different neighbours stand in the log in the order they came. Answers are read
 * from the fields during the call, so a test can change them between calls.
 */
#pragma once

// Test neighbours of a turn that write what the shell asks of them to one
// log ("office.hold <target>", "skills.reload", "titles.generate <id>
// <prompt>", "panel.noteAgentChanges <id>", "outbox.enqueue <key> <json>",
// "notice.show <tone> <title>|<message>", …) and answer what the test sets.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "app/shell/interfaces/turn_neighbours.h"

namespace kelto::test {

// If two bases declared a virtual method with the same name and parameters, one function here
// would override both and their calls would look alike in the log. Check for this before adding a
// port.
class RecordingTurnNeighbours final : public OfficeTurnPort,
                                      public SkillTurnPort,
                                      public ConversationTitlePort,
                                      public PursuitGoalPort,
                                      public WorkbenchPanelPort,
                                      public RuntimeLogOutboxPort,
                                      public ServiceNoticePort,
                                      public JorvAuthoringPort {
public:
    // Every port of `self`.
    static TurnNeighbours ports(const std::shared_ptr<RecordingTurnNeighbours>& self);

    std::optional<OfficeTurnBinding> binding(const QString& projectId) const override;
    bool agentTargetVisible(const QString& target) const override;
    std::function<void()> holdAutomaticSave(const QString& target) override;
    void finishPresentationPreview(const QString& target) override;
    QString officeRuntimePrompt(const QString& projectId, const QString& prompt) override;

    QCoro::Task<QList<LocalSkillRecord>> loadLocalSkillRecords() override;
    void loadLocalSkills() override;
    QCoro::Task<bool> matchesExtensionWorkspace(QString owner, QString projectId, QString workspaceRoot) override;
    QCoro::Task<QString> pluginStudioSkillRoot() override;
    QCoro::Task<void> refreshMemorySurface() override;

    bool shouldGenerateForFirstPrompt(const QString& projectId) const override;
    bool shouldGenerateForDefaultProject(const QString& projectId) const override;
    QString latestUserPrompt(const QString& projectId) const override;
    void generateProjectTitle(const QString& projectId, const QString& prompt) override;

    QCoro::Task<void> controlPursuitGoal(QString action, QString projectId, QString reason) override;

    bool chatShownFor(const QString& projectId) const override;
    void showChatForTurn(const QString& projectId) override;
    void runConfigurationSent(const QString& projectId) override;
    bool sidePanelMayAutoOpen(const QString& projectId) const override;
    void openSidePanel() override;
    void noteAgentChanges(const QString& projectId, const Json& result, const QString& workspaceRoot) override;
    QString billingUsageSummary(const std::optional<KeltoBillingSnapshot>& billing,
                                const QString& previous) const override;
    std::optional<PlanUsage> planUsageFromBilling(const std::optional<KeltoBillingSnapshot>& billing) const override;
    QString formatUsagePercent(qint64 percent) const override;

    QCoro::Task<void> enqueue(QString accountKey, Json payload) override;
    void flush() override;

    void show(const ServiceNoticeData& notice) override;
    // Removes the notice and logs that; it does not empty `log`.
    void clear() override;

    QCoro::Task<bool> isManagedWorkspace(QString workspaceRoot) override;

    // Log entries that start with `prefix`.
    QStringList entries(const QString& prefix) const;

    // Grows for the life of the object; no method here removes entries.
    QStringList log;
    QHash<QString, OfficeTurnBinding> bindings;
    // One answer for every target, whatever its name.
    bool targetsVisible = true;
    QList<LocalSkillRecord> skillRecords;
    // When set, loadLocalSkillRecords throws a StateError with this text and does not reach
    // `skillRecords`.
    std::optional<QString> skillRecordsFailure;
    // False until a test sets it, so a workspace match has to be asked for.
    bool workspaceMatches = false;
    QString studioSkillRoot = QStringLiteral("/skills/kelto-plugin-studio");
    QSet<QString> firstPromptTitles;
    QSet<QString> defaultProjectTitles;
    // A project without an entry gives an empty prompt.
    QHash<QString, QString> latestPrompts;
    // Filled by the test alone: showChatForTurn logs its call but adds nothing here, so
    // chatShownFor keeps its answer afterwards.
    QSet<QString> chatShown;
    bool mayAutoOpen = false;
    QSet<QString> managedWorkspaces;
    // The notice the banner would show now.
    std::optional<ServiceNoticeData> notice;
};

}  // namespace kelto::test
