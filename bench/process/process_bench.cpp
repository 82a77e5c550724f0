// Prints the median cost of visibleProcessEntriesFor on an 80-row trace (it
// runs on every refresh of a running turn; goal ≤ 1 ms) and of one frame of
// focus bookkeeping for a 20 KB streaming answer growing 40 characters a
// frame (goal for the whole frame ≤ 2 ms).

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

QList<RuntimeTraceItem> fullTrace() {
    const char* titles[] = {"read_text", "search_text", "run_shell", "write_text", "list_dir", "fetch_url", "P2"};
    const char* statuses[] = {"completed", "running", "failed", "completed"};
    QList<RuntimeTraceItem> rows;
    for (int i = 0; i < kMaxTraceRows; ++i) {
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

    const auto trace = fullTrace();
    QList<ProcessStreamEntry> entries;
    std::vector<double> samples;
    for (int i = 0; i < 2000; ++i) {
        const auto start = Clock::now();
        entries = visibleProcessEntriesFor(trace, entries, true, std::nullopt);
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double linesMs = medianMs(samples);
    std::printf("visibleProcessEntriesFor, 80 rows: median %.3f ms (%lld lines; goal <= 1 ms)\n", linesMs,
                static_cast<long long>(entries.size()));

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
    const double frameMs = medianMs(samples);
    std::printf(
        "focus bookkeeping, 20 KB answer +40 chars/frame: median %.4f ms per frame (%lld chunks live; goal <= 2 ms)\n",
        frameMs, static_cast<long long>(tracker.chunks().size()));
    return linesMs <= 1.0 && frameMs <= 2.0 ? 0 : 1;
}
