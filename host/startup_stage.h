#pragma once

#include <QString>

namespace kelto {

// Writes {"event":"kelto_startup","stage":…,"epochMs":…} to standard error
// when KELTO_STARTUP_PROFILE is "1" (read each time).
void startupStage(const QString& stage);

}  // namespace kelto
