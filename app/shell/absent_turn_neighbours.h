/*
 * Implements eight turn ports in a single class without fields, so one object can stand behind all
 * of them at once. Queries answer with false, nothing or an empty text, commands do nothing, and
 * functions that transform or update a text hand back the one they were given. A turn can
 * therefore call any port that fill() has set without testing it for null first.
 */
#pragma once

// The turn's neighbours until they exist: no office binding, no local
// skills, no title requests, no side panel, no runtime-log outbox, no
// notice banner and no Jorv-managed folders. Each port answers as if the
// feature were absent.

#include "app/shell/interfaces/turn_neighbours.h"

namespace kelto {

class AbsentTurnNeighbours final : public OfficeTurnPort,
                                   public SkillTurnPort,
                                   public ConversationTitlePort,
                                   public PursuitGoalPort,
                                   public WorkbenchPanelPort,
                                   public RuntimeLogOutboxPort,
                                   public ServiceNoticePort,
                                   public JorvAuthoringPort {
public:
    // `ports` with every null entry set to one shared absent object.
    static TurnNeighbours fill(TurnNeighbours ports);

    std::optional<OfficeTurnBinding> binding(const QString&) const override { return std::nullopt; }
    bool agentTargetVisible(const QString&) const override { return false; }
    // The result is a callable that does nothing, not an empty std::function, because calling an
    // empty one throws std::bad_function_call.
    std::function<void()> holdAutomaticSave(const QString&) override {
        return [] {};
    }
    void finishPresentationPreview(const QString&) override {}
    // The prompt comes back unchanged, since an empty text here would lose what the user wrote.
    QString officeRuntimePrompt(const QString&, const QString& prompt) override { return prompt; }

    QCoro::Task<QList<LocalSkillRecord>> loadLocalSkillRecords() override;
    void loadLocalSkills() override {}
    QCoro::Task<bool> matchesExtensionWorkspace(QString, QString, QString) override;
    // The one member that reports failure, through its task; callers have to be ready for a
    // StateError.
    QCoro::Task<QString> pluginStudioSkillRoot() override;
    QCoro::Task<void> refreshMemorySurface() override;

    bool shouldGenerateForFirstPrompt(const QString&) const override { return false; }
    bool shouldGenerateForDefaultProject(const QString&) const override { return false; }
    QString latestUserPrompt(const QString&) const override { return {}; }
    void generateProjectTitle(const QString&, const QString&) override {}

    QCoro::Task<void> controlPursuitGoal(QString, QString, QString) override;

    bool chatShownFor(const QString&) const override { return false; }
    void showChatForTurn(const QString&) override {}
    void runConfigurationSent(const QString&) override {}
    bool sidePanelMayAutoOpen(const QString&) const override { return false; }
    void openSidePanel() override {}
    void noteAgentChanges(const QString&, const Json&, const QString&) override {}
    // Returning the previous summary leaves the shown text as it was; an empty text would wipe it.
    QString billingUsageSummary(const std::optional<KeltoBillingSnapshot>&, const QString& previous) const override {
        return previous;
    }
    std::optional<PlanUsage> planUsageFromBilling(const std::optional<KeltoBillingSnapshot>&) const override {
        return std::nullopt;
    }
    // Works as a real formatter even here, as it needs nothing but the number.
    QString formatUsagePercent(qint64 percent) const override;

    QCoro::Task<void> enqueue(QString, Json) override;
    void flush() override {}

    void show(const ServiceNoticeData&) override {}
    void clear() override {}

    QCoro::Task<bool> isManagedWorkspace(QString) override;
};

}  // namespace kelto
