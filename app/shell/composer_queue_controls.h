#pragma once

// What the composer's queue panel gets of the active conversation's queue:
// the waiting inputs, whether sending is paused, and the five actions.

#include <QList>
#include <QString>

#include <functional>

#include "app/shell/queued_chat_input.h"

namespace kelto {

struct ComposerQueueControls {
    QList<QueuedChatInput> items;
    bool paused = false;
    // The composer's interrupting send.
    std::function<void()> interrupt;
    std::function<void()> resume;
    std::function<void(const QString& id)> sendNow;
    std::function<void(const QString& id)> edit;
    std::function<void(const QString& id)> remove;
};

}  // namespace kelto
