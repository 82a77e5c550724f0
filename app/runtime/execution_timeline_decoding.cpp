#include "app/runtime/execution_timeline_decoding.h"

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
    auto task = runOnWorker([texts = std::move(texts), nowMs] { return decodeExecutionTimelines(texts, nowMs); });
    co_return co_await task;
}

}  // namespace kelto
