#include "app/accounts/startup_trace.h"

#include <chrono>

#include "engine/diagnostics.h"
#include "engine/json.h"

namespace kelto {

namespace {
struct TraceState {
    bool enabled = qgetenv("KELTO_STARTUP_PROFILE") == "1";
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
TraceState& state() {
    static TraceState s;
    return s;
}
}  // namespace

bool StartupTrace::enabled() { return state().enabled; }

void StartupTrace::mark(const QString& stage) {
    TraceState& s = state();
    if (!s.enabled) return;
    using namespace std::chrono;
    const double elapsed = double(duration_cast<microseconds>(steady_clock::now() - s.start).count()) / 1000.0;
    const double epoch = double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
    Json line = Json::object();
    line["event"] = "kelto_startup";
    line["stage"] = stage.toStdString();
    line["elapsedMs"] = elapsed;
    line["epochMs"] = epoch;
    writeStandardErrorLine(dumpJsonBytes(line));
}

}  // namespace kelto
