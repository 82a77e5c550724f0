/*
 * Passes a stage name to the trace while tracing is on.
 */
#include "host/startup_stage.h"

#include "engine/startup_trace.h"

namespace kelto {

void startupStage(const QString& stage) {
    if (startuptrace::enabledNow()) startuptrace::write(stage);
}

}  // namespace kelto
