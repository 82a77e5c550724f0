/*
 * Writes each start-up stage as one JSON line on standard error. write() does not ask
 * enabledNow(); that is left to the caller.
 */
#include "engine/startup_trace.h"

#include "engine/clock.h"
#include "engine/diagnostics.h"
#include "engine/json.h"

namespace kelto::startuptrace {

bool enabledNow() { return qgetenv("KELTO_STARTUP_PROFILE") == "1"; }

void write(const QString& stage, std::optional<double> elapsedMs) {
    Json line = Json::object();
    line["event"] = "kelto_startup";
    line["stage"] = stage.toStdString();
    if (elapsedMs) line["elapsedMs"] = *elapsedMs;
    // Microseconds become fractional milliseconds: 1500 gives 1.5.
    line["epochMs"] = double(Clock::current().epochMicros()) / 1000.0;
    writeStandardErrorLine(dumpJsonBytes(line));
}

}  // namespace kelto::startuptrace
