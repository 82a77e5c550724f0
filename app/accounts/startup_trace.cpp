/*
 * Times start-up stages against a start point fixed at the first use of either method, so elapsed
 * milliseconds count from that call; 1500 microseconds give 1.5. With tracing off, a mark writes
 * nothing.
 */
#include "app/accounts/startup_trace.h"

#include "engine/clock.h"
#include "engine/startup_trace.h"

namespace kelto {

namespace {
struct TraceState {
    bool enabled = startuptrace::enabledNow();
    qint64 startMicros = Clock::current().monotonicMicros();
};
TraceState& state() {
    static TraceState s;
    return s;
}
}  // namespace

bool StartupTrace::enabled() { return state().enabled; }

void StartupTrace::mark(const QString& stage) {
    const TraceState& s = state();
    if (!s.enabled) return;
    startuptrace::write(stage, double(Clock::current().monotonicMicros() - s.startMicros) / 1000.0);
}

}  // namespace kelto
