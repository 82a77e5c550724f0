#pragma once

// The shell's side of the composer's queue controls: the waiting inputs are
// carried in their own form, which the composer does not know.

#include <QList>
#include <QVariant>

#include "app/conversation/composer_inputs.h"
#include "app/shell/queued_chat_input.h"

namespace kelto {

inline QList<QueuedChatInput> queuedInputsOf(const ComposerQueueControls& controls) {
    return controls.items.value<QList<QueuedChatInput>>();
}

inline void setQueuedInputs(ComposerQueueControls& controls, const QList<QueuedChatInput>& inputs) {
    controls.items = QVariant::fromValue(inputs);
    controls.itemCount = int(inputs.size());
}

}  // namespace kelto
