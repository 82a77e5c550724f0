#pragma once

// The neighbours the conversation operations reach that are built
// elsewhere; null entries get the absent forms (`AbsentConversationNeighbours`),
// except `feedback`, whose absence means no feedback action is offered.

#include <memory>

#include "app/shell/interfaces/application_capture_port.h"
#include "app/shell/interfaces/conversation_space_port.h"
#include "app/shell/interfaces/feedback_outbox_port.h"
#include "app/shell/interfaces/shell_dialogs.h"
#include "app/shell/interfaces/update_presenter_port.h"

namespace kelto {

struct ConversationNeighbours {
    std::shared_ptr<ShellDialogs> dialogs;
    std::shared_ptr<FeedbackOutboxPort> feedback;
    std::shared_ptr<UpdatePresenterPort> updates;
    std::shared_ptr<ApplicationCapturePort> capture;
    std::shared_ptr<ConversationSpacePort> space;
};

}  // namespace kelto
