// Prints the median cost of visibleProcessEntriesFor on an 80-row trace as a
// running turn refreshes it (one row grows every refresh, a new row arrives
// every tenth; goal ≤ 1 ms), the same for a trace of rows never seen before
// (for information), and of one frame of focus bookkeeping for a 20 KB
// streaming answer growing 40 characters a frame (goal ≤ 2 ms). Exits 1 when
// a goal is missed.

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/conversation/process_stream_entry.h"
#include "app/conversation/runtime_trace_stream.h"
#include "app/ui/stream_focus_tracker.h"

using namespace kelto;

namespace {

using Clock = std::chrono::steady_clock;

double medianMs(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

QList<RuntimeTraceItem> rowPool(int count) {
    const char* titles[] = {"read_text", "search_text", "run_shell", "write_text", "list_dir", "fetch_url", "P2"};
    const char* statuses[] = {"completed", "running", "failed", "completed"};
    QList<RuntimeTraceItem> rows;
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        rows << RuntimeTraceItem{QStringLiteral("tool-") + n,
                                 i % 7 == 6 ? QStringLiteral("progress") : QStringLiteral("tool"),
                                 QString::fromUtf8(titles[i % 7]),
                                 QStringLiteral("/Users/me/project/src/module_%1/file_%1.ts").arg(n),
                                 QString::fromUtf8(statuses[i % 4]),
                                 QString(),
                                 i % 3 == 0 ? QString::fromUtf8("正在查看第 %1 个文件的内容").arg(n) : QString(),
                                 QStringLiteral("/Users/me/project/src/module_%1/file_%1.ts").arg(n)};
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    constexpr int kRefreshes = 2000;
    const auto pool = rowPool(int(kMaxTraceRows) + kRefreshes / 10);
    QList<ProcessStreamEntry> entries;
    std::vector<double> samples;
    QString growing;
    for (int i = 0; i < kRefreshes; ++i) {
        QList<RuntimeTraceItem> trace = pool.mid(i / 10, kMaxTraceRows);
        growing += QString::fromUtf8("继续");
        trace.last().detail += growing;
        const auto start = Clock::now();
        entries = visibleProcessEntriesFor(trace, entries, true, std::nullopt);
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double refresh = medianMs(samples);
    std::printf("visibleProcessEntriesFor, 80 rows, running turn: median %.3f ms (%lld lines; goal <= 1 ms)\n", refresh,
                static_cast<long long>(entries.size()));

    // Rows never seen before: every refresh derives all 80 lines.
    const auto fresh = rowPool(int(kMaxTraceRows) * 200);
    samples.clear();
    for (int i = 0; i < 200; ++i) {
        const auto trace = fresh.mid(i * kMaxTraceRows, kMaxTraceRows);
        const auto start = Clock::now();
        entries = visibleProcessEntriesFor(trace, entries, true, std::nullopt);
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("visibleProcessEntriesFor, 80 new rows: median %.3f ms (information)\n", medianMs(samples));

    const QString sentence = QString::fromUtf8("流式回答的一段文字 with some English words, 还有标点。");
    QString answer;
    while (answer.size() < 20 * 1024) answer += sentence;
    StreamFocusTracker tracker;
    samples.clear();
    qint64 now = 0;
    for (qsizetype shown = 40; shown <= answer.size(); shown += 40) {
        const QString text = answer.left(shown);
        const auto start = Clock::now();
        tracker.sync(text, true, now);
        tracker.advance(now);
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        now += 16'667;
    }
    const double frame = medianMs(samples);
    std::printf(
        "focus bookkeeping, 20 KB answer +40 chars/frame: median %.4f ms per frame (%lld chunks live; goal "
        "<= 2 ms)\n",
        frame, static_cast<long long>(tracker.chunks().size()));
    return refresh <= 1.0 && frame <= 2.0 ? 0 : 1;
}
