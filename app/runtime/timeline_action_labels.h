#pragma once

// Short Chinese labels of tool calls shown as timeline titles.

#include <QString>

#include "engine/json.h"

namespace kelto {

// `args` is the already safe map of the call's parameters.
QString timelineOperationLabel(const QString& tool, const Json& args);
QString timelineActionLabel(const QString& tool);

}  // namespace kelto
