// Prints the fold cost per event at 1,000 and 20,000 events (goal: at most
// 2,000 ns each, and flat) and the time to decode 500 stored timelines of 200
// entries on the shared pool (goal: at most 400 ms), beside the same work on
// one thread.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "app/runtime/execution_timeline.h"
#include "app/runtime/execution_timeline_decoding.h"
#include "engine/clock.h"
#include "engine/json.h"

using namespace kelto;

namespace {

// Reads one JSON row per line, skips blank lines and keeps only each row's "event" member. An
// unreadable file ends the process in qFatal, which the catch in main does not see.
std::vector<Json> fixtureEvents() {
    QFile file(QStringLiteral(KELTO_TIMELINE_EVENTS));
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", KELTO_TIMELINE_EVENTS);
    std::vector<Json> events;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        Json row = parseJson(line);
        if (row.contains("op")) break;  // the run ends here
        events.push_back(row["event"]);
    }
    return events;
}

// Round `round` of the fixture with every id made unique to that round.
void renumber(Json& value, int round) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string& key = it.key();
            // Round 3 turns the id "a" into "a-3" and revision 1 into 1 + 2 × 3 = 7. Round 0 gets
            // a suffix too. A key listed here whose value is no string falls through to the
            // branches below.
            if (it->is_string() && (key == "event_id" || key == "id" || key == "step_id" || key == "stream_id" ||
                                    key == "call_id" || key == "role")) {
                *it = it->get<std::string>() + "-" + std::to_string(round);
            } else if (key == "revision" && it->is_number_integer()) {
                *it = it->get<std::int64_t>() + 2 * std::int64_t{round};
            } else {
                renumber(*it, round);
            }
        }
    } else if (value.is_array()) {
        for (auto& item : value) renumber(item, round);
    }
}

// Copies whole rounds of base and cuts the last one short: with 300 events and a count of 1,000,
// rounds 0 to 2 go in whole and round 3 gives its first 100. base must not be empty, since the
// outer loop ends only when out is full.
std::vector<Json> repeated(const std::vector<Json>& base, std::size_t count) {
    std::vector<Json> out;
    out.reserve(count);
    for (int round = 0; out.size() < count; ++round) {
        for (const auto& event : base) {
            if (out.size() == count) break;
            Json copy = event;
            renumber(copy, round);
            out.push_back(std::move(copy));
        }
    }
    return out;
}

// The fastest of five trials counts, which leaves out trials slowed by other load. Each trial
// folds into a new timeline, built before the timer starts, while the clock runs on across trials.
// events must not be empty, as its size is the divisor.
double foldNsPerEvent(const std::vector<Json>& events, ManualClock& clock) {
    double best = 1e300;
    for (int trial = 0; trial < 5; ++trial) {
        ExecutionTimeline timeline(QStringLiteral("run-bench"));
        const auto start = std::chrono::steady_clock::now();
        for (const auto& event : events) {
            clock.advance(1);
            timeline.accept(event);
        }
        const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, ns / double(events.size()));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) try {
    QCoreApplication app(argc, argv);
    ManualClock clock;
    Clock::setCurrent(&clock);
    const std::vector<Json> base = fixtureEvents();

    const double small = foldNsPerEvent(repeated(base, 1000), clock);
    const double large = foldNsPerEvent(repeated(base, 20000), clock);
    std::printf("fold 1000 events: %.0f ns/event\n", small);
    std::printf("fold 20000 events: %.0f ns/event\n", large);
    // A flat cost gives a ratio near 1; if each accept walked all earlier events, it would near
    // 20.
    std::printf("ratio 20k/1k: %.2f (must stay under 1.5; goal <= 2000 ns/event)\n", large / small);

    // One stored timeline of 200 entries, varied by run id so all 500 differ.
    ExecutionTimeline source(QStringLiteral("run-bench"));
    for (const auto& event : repeated(base, 20000)) {
        // Counts entries, not events, and checks before each accept, so the loop stops at 199
        // entries or when the events run out.
        if (source.entries().size() >= 199) break;
        clock.advance(1);
        source.accept(event);
    }
    source.finish(QStringLiteral("failed"));
    const QString text = source.encode();
    QStringList texts;
    for (int i = 0; i < 500; ++i) {
        QString variant = text;
        // Matches the encoder's exact spelling, without spaces. If that changed, nothing would be
        // replaced and all 500 texts would be the same.
        variant.replace(QStringLiteral("\"runId\":\"run-bench\""), QStringLiteral("\"runId\":\"run-%1\"").arg(i));
        texts << variant;
    }
    std::printf("stored timeline: %zu entries, %lld bytes\n", source.entries().size(),
                static_cast<long long>(text.toUtf8().size()));

    // The same work on this one thread, for comparison with the pool.
    const auto serialStart = std::chrono::steady_clock::now();
    const DecodedTimelines serial = decodeExecutionTimelines(texts, clock.epochMillis());
    const auto serialMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - serialStart).count();
    std::printf("decode 500 x 200 entries on one thread: %.1f ms (%lld decoded)\n", serialMs,
                static_cast<long long>(serial.size()));

    bool done = false;
    std::size_t decoded = 0;
    QEventLoop loop;
    const auto start = std::chrono::steady_clock::now();
    // The coroutine reaches its captures through the lambda object, so run stays a named variable
    // that outlives it.
    auto run = [&]() -> QCoro::Task<> {
        auto task = decodeExecutionTimelinesInBackground(texts);
        const DecodedTimelines result = co_await task;
        // Only results that hold a value count, so one failed decode misses the 500 that main asks
        // for.
        for (const auto& value : result) decoded += value.has_value() ? 1 : 0;
        done = true;
        loop.quit();
    };
    auto running = run();
    // If the coroutine finished without suspending, its quit() came before exec() and had no
    // effect; entering the loop then would wait forever.
    if (!done) loop.exec();
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("decode 500 x 200 entries on the pool (%d threads): %.1f ms (%zu decoded; goal <= 400 ms)\n",
                QThreadPool::globalInstance()->maxThreadCount(), ms, decoded);
    // The clock is a local of main, so the global pointer to it is cleared before it goes.
    Clock::setCurrent(nullptr);
    // The one-thread time is printed for comparison only and does not affect the exit code.
    const bool met = large / small < 1.5 && small <= 2000 && large <= 2000 && ms <= 400 && decoded == 500;
    return met ? 0 : 1;
} catch (const std::exception& failure) {
    // A failure ends the benchmark with its message rather than an abort.
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
}
