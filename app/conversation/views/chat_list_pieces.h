#pragma once

// What other subsystems put into the conversation list, as factories the
// list calls: the Jorv artifact card, the run's changes card, an artifact
// row, and the ink-painting stage of an image slot. Whoever builds the
// workspace fills them; an empty slot gets a plain stand-in.

#include <QColor>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

#include "app/ui/runtime_artifact_item.h"

namespace kelto {

struct ImageWaitStageInputs {
    quint32 seed = 0;
    bool running = false;
    bool stopping = false;
    bool failed = false;
    qint64 startedAtMs = 0;
    QString imagePath;  // empty while there is none
    QString message;
    bool english = false;
    QColor seal = QColor(0xAE, 0x3C, 0x30);
    std::function<void()> onOpen;  // none: no open action
};

struct ChatListPieces {
    std::function<QWidget*(const RuntimeArtifactItem& artifact, std::function<void()> onOpen)> jorvArtifactCard;
    // The run's file changes in the workbench's own form.
    std::function<QWidget*(const QVariant& changes)> changesCard;
    std::function<QWidget*(const RuntimeArtifactItem& artifact, std::function<void()> onTap)> artifactListRow;
    std::function<QWidget*(const ImageWaitStageInputs& inputs)> imageWaitStage;

    // Every slot filled with its stand-in.
    static ChatListPieces plain();
    // Empty slots take the stand-in.
    ChatListPieces filled() const;
};

}  // namespace kelto
