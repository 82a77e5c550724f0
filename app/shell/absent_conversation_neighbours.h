#pragma once

// The conversation operations' neighbours until they exist: every dialog is
// dismissed, the update presenter stays complete, nothing is captured and
// the file space remembers nothing.

#include "app/shell/interfaces/conversation_neighbours.h"

namespace kelto {

class AbsentConversationNeighbours final : public ShellDialogs,
                                           public UpdatePresenterPort,
                                           public ApplicationCapturePort,
                                           public ConversationSpacePort {
public:
    // `ports` with every null entry but `feedback` set to one shared absent object.
    static ConversationNeighbours fill(ConversationNeighbours ports);

    QCoro::Task<bool> confirm(ShellConfirmation) override;
    QCoro::Task<std::optional<QHash<QString, QString>>> assistantFeedback() override;
    QCoro::Task<std::optional<ProjectGroupDialogResult>> projectGroupName(std::optional<QString>,
                                                                          std::optional<QString>) override;
    QCoro::Task<std::optional<QString>> directoryPath(QString) override;
    QCoro::Task<QStringList> openFiles() override;

    ExperimentUpdatePhase phase() const override { return ExperimentUpdatePhase::complete; }
    QString buildLabel() const override { return {}; }
    void openExperimentUpdater() override {}

    QCoro::Task<std::optional<AttachmentItem>> captureApplication() override;

    void rememberSpaceFile(const QString&, const QString&, const QString&) override {}
    bool hasActiveDocument() const override { return false; }
    void toggleSidebarInDocument() override {}
};

}  // namespace kelto
