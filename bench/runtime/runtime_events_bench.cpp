// Runtime events a second through the run controller, from the agent runtime
// stand-in ("scenario:flood-<n>-<bytes>": answer deltas of 1 KB and 20 KB a
// line) to the run's event callback: reading, decoding, redaction, the run's
// own bookkeeping and delivery. The figure is the rate between the first and
// the last delivered delta, the median of five runs; beside it, the rate a
// bare reader of the same output splits lines at (the stand-in and the pipe,
// what the controller cannot go faster than).
//
// Goal: at least twice the rates measured before the event path was reworked
// (kBefore, same machine).
//
//   runtime_events_bench                 the figures and the goal
//   runtime_events_bench <events> <bytes>  one run, for instruction counts

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/runtime/runtime_session_controller.h"
#include "engine/line_reader.h"

namespace {

using kelto::Json;

struct Size {
    int bytes;
    int events;
    double before;  // events a second before the rework
};

// `before`: the median of three runs of this benchmark on the code the rework
// started from (each the median of five), at a load of 5 to 8 on 15 cores.
constexpr Size kSizes[] = {{1024, 60'000, 67'898}, {20'480, 6'000, 3'339}};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run of `events` deltas; the deltas a second between the first and the
// last one delivered.
double throughRun(kelto::RuntimeSessionController& controller, int events, int bytes) {
    int seen = 0;
    std::chrono::steady_clock::time_point first;
    std::chrono::steady_clock::time_point last;
    bool done = false;
    QString answer;
    kelto::RuntimeRunInputs in;
    in.projectId = QStringLiteral("bench");
    in.prompt = QStringLiteral("scenario:flood-%1-%2").arg(events).arg(bytes);
    in.model = QStringLiteral("auto");
    in.workspaceRoot = QStringLiteral("/tmp");
    in.onEvent = [&](Json event) -> QCoro::Task<void> {
        const auto type = event.find("type");
        if (type == event.end() || *type != "stream") co_return;
        last = std::chrono::steady_clock::now();
        if (seen++ == 0) first = last;
    };
    auto body = [&]() -> QCoro::Task<void> {
        auto running = controller.run(std::move(in));
        answer = co_await running;
        done = true;
    };
    auto task = body();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (seen != events || answer != QStringLiteral("flooded %1").arg(events)) {
        throw std::runtime_error(qPrintable(
            QStringLiteral("run delivered %1 of %2 events, answered \"%3\"").arg(seen).arg(events).arg(answer)));
    }
    const double seconds = std::chrono::duration<double>(last - first).count();
    return seconds > 0 ? (seen - 1) / seconds : 0;
}

// The same output split into lines by a bare reader: the floor of a run.
double bareRead(int events, int bytes) {
    QProcess process;
    kelto::LineReader reader(qsizetype{64} * 1024 * 1024);
    int lines = 0;
    std::chrono::steady_clock::time_point start;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        if (lines == 0) start = std::chrono::steady_clock::now();
        reader.append(process.readAllStandardOutput());
        while (reader.hasLine()) {
            reader.take();
            ++lines;
        }
    });
    process.start(QStringLiteral("node"), {QStringLiteral(KELTO_STANDIN_ROOT "/runtime/cli.js"),
                                           QStringLiteral("bridge"), QStringLiteral("--stdin")});
    if (!process.waitForStarted()) throw std::runtime_error("node did not start");
    process.write(QStringLiteral("{\"goal\":\"scenario:flood-%1-%2\"}\n").arg(events).arg(bytes).toUtf8());
    while (process.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double seconds = secondsSince(start);
    return seconds > 0 ? lines / seconds : 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

kelto::RuntimeSessionOptions standInOptions() {
    kelto::RuntimeSessionOptions options;
    options.bridgeRoot = QStringLiteral(KELTO_STANDIN_ROOT);
    options.prewarmEnabled = false;
    return options;
}

}  // namespace

int main(int argc, char** argv) try {
    QCoreApplication app(argc, argv);
    kelto::RuntimeSessionController controller(standInOptions());
    if (argc == 3) {
        const int events = std::atoi(argv[1]);
        const int bytes = std::atoi(argv[2]);
        std::printf("%d events of %d bytes: %.0f a second\n", events, bytes, throughRun(controller, events, bytes));
        return 0;
    }
    throughRun(controller, 2'000, 1024);  // first use of every code path
    bool met = true;
    for (const Size& size : kSizes) {
        std::vector<double> rates;
        rates.reserve(5);
        for (int round = 0; round < 5; ++round) rates.push_back(throughRun(controller, size.events, size.bytes));
        const double rate = median(rates);
        const double bare = bareRead(size.events, size.bytes);
        const double goal = 2 * size.before;
        std::printf(
            "%5d-byte events: %8.0f a second through the controller (runs %.0f–%.0f), bare reader %8.0f; "
            "before %.0f, goal >= %.0f: %s\n",
            size.bytes, rate, *std::min_element(rates.begin(), rates.end()),
            *std::max_element(rates.begin(), rates.end()), bare, size.before, goal, rate >= goal ? "met" : "missed");
        met = met && rate >= goal;
    }
    return met ? 0 : 1;
} catch (const std::exception& failure) {
    // A failure ends the benchmark with its message rather than an abort.
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
}
