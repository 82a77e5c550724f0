#pragma once

// Test neighbours of the conversation operations that write what the shell
// asks of them to one log ("updater.open", "capture", "space.remember <id>
// <path> <reason>", "space.toggleSidebar", "feedback.enqueue <key> <json>",
// "feedback.flush") and answer what the test sets. The feedback outbox keeps
// its entries as files in `outboxDir`; a flush with `sendOnFlush` deletes
// them, as a sent entry is.

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "app/shell/interfaces/conversation_neighbours.h"

namespace kelto::test {

class RecordingConversationNeighbours final : public FeedbackOutboxPort,
                                              public UpdatePresenterPort,
                                              public ApplicationCapturePort,
                                              public ConversationSpacePort {
public:
    // Every port of `self` but the dialogs (`dialogs`, when given).
    static ConversationNeighbours ports(const std::shared_ptr<RecordingConversationNeighbours>& self,
                                        std::shared_ptr<ShellDialogs> dialogs = nullptr, bool withFeedback = true);

    Json snapshot(const Json& payload) override;
    QCoro::Task<QString> enqueue(QString storageKey, Json record) override;
    QCoro::Task<void> flush() override;

    ExperimentUpdatePhase phase() const override { return updatePhase; }
    QString buildLabel() const override { return updateBuild; }
    void openExperimentUpdater() override { log.append("updater.open"); }

    QCoro::Task<std::optional<AttachmentItem>> captureApplication() override;

    void rememberSpaceFile(const QString& projectId, const QString& path, const QString& reason) override;
    bool hasActiveDocument() const override { return activeDocument; }
    void toggleSidebarInDocument() override { log.append("space.toggleSidebar"); }

    ExperimentUpdatePhase updatePhase = ExperimentUpdatePhase::complete;
    QString updateBuild;
    std::optional<AttachmentItem> captureAnswer;
    std::function<void()> whileCapturing;
    bool activeDocument = false;
    bool sendOnFlush = true;
    QTemporaryDir outboxDir;
    QStringList log;
    QStringList pendingFiles;
};

}  // namespace kelto::test
