// Heap growth of the controller over one run of 1,000,000 events from the
// agent runtime stand-in ("scenario:flood-1000000"). The heap in use
// (mallinfo2: arena plus mapped blocks) is sampled every 10,000 events; the
// figure is the largest sample minus the one taken at the 10,000th event,
// when every per-run structure exists. Goal: under 2 MB.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <malloc.h>

#include <algorithm>
#include <cstdio>

#include "app/runtime/runtime_session_controller.h"

namespace {

using kelto::Json;

qint64 heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

struct Figures {
    qint64 events = 0;
    qint64 baseline = -1;
    qint64 peak = 0;
    qint64 afterRun = 0;
    qint64 ms = 0;
    QString answer;
};

Figures flood(kelto::RuntimeSessionController& controller, int events) {
    Figures figures;
    bool done = false;
    kelto::RuntimeRunInputs in;
    in.projectId = QStringLiteral("bench");
    in.prompt = QStringLiteral("scenario:flood-%1").arg(events);
    in.model = QStringLiteral("auto");
    in.workspaceRoot = QStringLiteral("/tmp");
    in.onEvent = [&figures](Json event) -> QCoro::Task<void> {
        if (event.value("type", "") != "stream") co_return;
        if (++figures.events % 10'000 != 0) co_return;
        const qint64 heap = heapInUse();
        if (figures.baseline < 0) figures.baseline = heap;
        figures.peak = std::max(figures.peak, heap);
    };
    QElapsedTimer timer;
    timer.start();
    auto body = [&]() -> QCoro::Task<void> {
        auto running = controller.run(std::move(in));
        figures.answer = co_await running;
        done = true;
    };
    auto task = body();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    figures.ms = timer.elapsed();
    figures.afterRun = heapInUse();
    return figures;
}

}  // namespace

int main(int argc, char** argv) try {
    QCoreApplication app(argc, argv);
    const int events = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    kelto::RuntimeSessionOptions options;
    options.bridgeRoot = QStringLiteral(KELTO_STANDIN_ROOT);
    options.prewarmEnabled = false;
    kelto::RuntimeSessionController controller(std::move(options));
    flood(controller, 20'000);  // first use of every code path
    const Figures f = flood(controller, events);
    const double mb = 1024.0 * 1024.0;
    std::printf("%lld events in %lld ms (%s); heap growth during the run %.2f MB (goal < 2 MB), after it %.2f MB\n",
                static_cast<long long>(f.events), static_cast<long long>(f.ms), qPrintable(f.answer),
                (f.peak - f.baseline) / mb, (f.afterRun - f.baseline) / mb);
    return f.peak - f.baseline < qint64{2} * 1024 * 1024 ? 0 : 1;
} catch (const std::exception& failure) {
    // A failure ends the benchmark with its message rather than an abort.
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
}
