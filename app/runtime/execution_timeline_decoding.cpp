#include "app/runtime/execution_timeline_decoding.h"

#include <QThreadPool>

#include <algorithm>
#include <vector>

#include "engine/clock.h"
#include "engine/worker.h"

namespace kelto {

DecodedTimelines decodeExecutionTimelines(const QStringList& texts, qint64 nowMs) {
    DecodedTimelines out;
    for (const auto& text : texts) {
        if (out.contains(text)) continue;
        out.emplace(text, ExecutionTimeline::decode(text, false, nowMs));  // moved in, not copied
    }
    return out;
}

QCoro::Task<DecodedTimelines> decodeExecutionTimelinesInBackground(QStringList texts) {
    const qint64 nowMs = Clock::current().epochMillis();
    texts.removeDuplicates();
    if (texts.isEmpty()) co_return DecodedTimelines();
    // A long conversation holds hundreds of timelines: split them over the
    // pool's threads, a few dozen each, so opening it waits for the slowest
    // share rather than for all of them in a row.
    constexpr qsizetype kLeastPerShare = 32;
    const qsizetype threads = std::max(1, workerPool()->maxThreadCount());
    const qsizetype shares = std::clamp<qsizetype>(texts.size() / kLeastPerShare, 1, threads);
    const qsizetype perShare = (texts.size() + shares - 1) / shares;
    std::vector<QCoro::Task<DecodedTimelines>> running;
    running.reserve(std::size_t(shares));
    for (qsizetype from = 0; from < texts.size(); from += perShare) {
        QStringList share = texts.mid(from, perShare);
        running.push_back(
            runOnWorker([share = std::move(share), nowMs] { return decodeExecutionTimelines(share, nowMs); }));
    }
    DecodedTimelines out;
    out.reserve(texts.size());
    for (auto& task : running) {
        DecodedTimelines part = co_await task;
        for (auto it = part.begin(); it != part.end(); ++it) out.emplace(it.key(), std::move(it.value()));
    }
    co_return out;
}

}  // namespace kelto
