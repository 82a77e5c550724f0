#pragma once

// The trace row of a shadow permission verdict: what the policy would have
// done with a workspace action, recorded without blocking anything.

#include <optional>

#include "app/ui/runtime_trace_item.h"
#include "engine/json.h"

namespace kelto {

// None when the event has no "observation" map or its action is empty.
std::optional<RuntimeTraceItem> runtimePermissionTraceItemFromEvent(const Json& event, qsizetype traceLength);

}  // namespace kelto
