#include "host/startup_stage.h"

#include <chrono>

#include "engine/diagnostics.h"
#include "engine/json.h"

namespace kelto {

void startupStage(const QString& stage) {
    if (qgetenv("KELTO_STARTUP_PROFILE") != "1") return;
    using namespace std::chrono;
    const double epochMs = double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
    Json line = Json::object();
    line["event"] = "kelto_startup";
    line["stage"] = stage.toStdString();
    line["epochMs"] = epochMs;
    writeStandardErrorLine(dumpJsonBytes(line));
}

}  // namespace kelto
