// Median "first_bridge_event" timing over 20 turns, cold (no pre-started
// process) versus warm (each turn at least 1 s after the last, so the next
// warm process is ready).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/runtime/runtime_session_controller.h"

namespace {

using kelto::Json;

// Waits at least `ms` while still turning the event loop, so queued work such as a prewarm in
// progress can advance; a plain sleep would hold it back.
void spinFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Needs at least one value. With an even count it averages the middle pair: for 20 turns, sorted
// indexes 9 and 10.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::vector<double> measure(bool warm, int turns) {
    kelto::RuntimeSessionOptions options;
    options.bridgeRoot = QStringLiteral(KELTO_STANDIN_ROOT);
    options.prewarmEnabled = warm;
    kelto::RuntimeSessionController controller(std::move(options));
    if (warm) {
        // The first turn has no earlier turn to wait after, so it gets its second of preparation
        // here.
        auto prewarming = controller.prewarm();
        spinFor(1000);
    }
    std::vector<double> figures;
    for (int i = 0; i < turns; ++i) {
        double firstEvent = -1;
        bool claimed = false;
        bool done = false;
        kelto::RuntimeRunInputs in;
        in.projectId = QStringLiteral("bench");
        in.prompt = QStringLiteral("say hello");
        in.model = QStringLiteral("auto");
        in.workspaceRoot = QStringLiteral("/tmp");
        // Captures the locals of this iteration by reference, which holds because the iteration
        // does not go on until `done` is set. The figure is the event's own `elapsed_ms`, not a
        // time taken here.
        in.onEvent = [&](Json event) -> QCoro::Task<void> {
            if (event.value("type", "") == "request_timing") {
                if (event["stage"] == "first_bridge_event") firstEvent = event["elapsed_ms"].get<double>();
                if (event["stage"] == "preloaded_runtime_claimed") claimed = true;
            }
            co_return;
        };
        // The closure needs a name that lives through the wait: the coroutine reaches its captures
        // through the closure after each suspension.
        auto body = [&]() -> QCoro::Task<void> {
            auto running = controller.run(std::move(in));
            co_await running;
            done = true;
        };
        auto task = body();
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(0);
        }
        if (warm && !claimed) std::fprintf(stderr, "turn %d was not warm\n", i);
        figures.push_back(firstEvent);
        spinFor(warm ? 1000 : 50);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int turns = 20;
    const double cold = median(measure(false, turns));
    const double warm = median(measure(true, turns));
    // Cold 200 ms and warm 50 ms give 75 % saved, which meets the goal. A cold median of zero or
    // less counts as nothing saved.
    const double saved = cold > 0 ? 100.0 * (cold - warm) / cold : 0.0;
    std::printf("first_bridge_event median over %d turns: cold %.1f ms, warm %.1f ms, saved %.1f %%\n", turns, cold,
                warm, saved);
    const bool met = saved >= 70.0;
    std::printf("goal: the warm path saves at least 70 %% — %s\n", met ? "met" : "missed");
    return met ? 0 : 1;
}
