#pragma once

// The neighbours a conversation turn reaches that are built elsewhere; null
// entries get the absent forms (`AbsentTurnNeighbours`).

#include <memory>

#include "app/shell/interfaces/conversation_title_port.h"
#include "app/shell/interfaces/jorv_authoring_port.h"
#include "app/shell/interfaces/office_turn_port.h"
#include "app/shell/interfaces/pursuit_goal_port.h"
#include "app/shell/interfaces/runtime_log_outbox_port.h"
#include "app/shell/interfaces/service_notice_port.h"
#include "app/shell/interfaces/skill_turn_port.h"
#include "app/shell/interfaces/workbench_panel_port.h"

namespace kelto {

struct TurnNeighbours {
    std::shared_ptr<OfficeTurnPort> office;
    std::shared_ptr<SkillTurnPort> skills;
    std::shared_ptr<ConversationTitlePort> titles;
    std::shared_ptr<PursuitGoalPort> pursuit;
    std::shared_ptr<WorkbenchPanelPort> panel;
    std::shared_ptr<RuntimeLogOutboxPort> runtimeLogs;
    std::shared_ptr<ServiceNoticePort> notices;
    std::shared_ptr<JorvAuthoringPort> jorvAuthoring;
};

}  // namespace kelto
