// Prints the median cost of visibleProcessEntriesFor on an 80-row trace as a
// running turn refreshes it (one row grows every refresh, a new row arrives
// every tenth; goal ≤ 1 ms), the same for a trace of rows never seen before
// (for information), and of one frame of a 20 KB streaming Markdown answer in
// focus, growing 40 characters a frame (goal ≤ 2 ms): the new text through
// `MarkdownText` and `FocusMarkdownBody`, the frame tick, the layout and the
// paint of what changed in a scroll area that keeps the answer's end in
// view, on the offscreen platform; the same with the focus off for
// comparison. Exits 1 when a goal is missed.
//
//   build/bin/process_bench            all of it
//   build/bin/process_bench --frames   the trace parts cut short, for a
//                                      profiler run over the frames

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/conversation/process_stream_entry.h"
#include "app/conversation/runtime_trace_stream.h"
#include "app/conversation/views/markdown_text.h"
#include "app/ui/views/focus_markdown_body.h"
#include "app/ui/views/stream_focus_scope.h"
#include "engine/clock.h"

using namespace kelto;

namespace {

using Steady = std::chrono::steady_clock;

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

struct StreamedFrames {
    std::vector<double> samples;
    qsizetype mostChunks = 0;
};

// Streams `answer` 40 characters a frame into a Markdown body in a scroll
// area that keeps its end in view. A frame: the new text, the clock's frame
// tick, the layout, the scroll to the end and one paint.
StreamedFrames streamFrames(const QString& answer, bool focus, ManualClock& clock) {
    QScrollArea view;
    view.setWidgetResizable(true);
    auto* scope = new StreamFocusScope;
    auto* column = new QVBoxLayout(scope);
    column->setContentsMargins(0, 0, 0, 0);
    auto* markdown = new MarkdownText(QString());
    auto* body = new FocusMarkdownBody(markdown, scope);
    column->addWidget(body);
    scope->setFocusEnabled(focus);
    view.setWidget(scope);
    view.resize(720, 900);
    view.show();
    QCoreApplication::processEvents();
    StreamedFrames out;
    for (qsizetype shown = 40; shown <= answer.size(); shown += 40) {
        const auto start = Steady::now();
        markdown->setText(answer.left(shown));
        clock.advanceMicros(16'667);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        out.samples.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
        out.mostChunks = std::max(out.mostChunks, body->tracker().chunks().size());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);

    const bool framesOnly = QCoreApplication::arguments().contains(QStringLiteral("--frames"));
    const int kRefreshes = framesOnly ? 10 : 2000;
    const auto pool = rowPool(int(kMaxTraceRows) + kRefreshes / 10);
    QList<ProcessStreamEntry> entries;
    std::vector<double> samples;
    QString growing;
    for (int i = 0; i < kRefreshes; ++i) {
        QList<RuntimeTraceItem> trace = pool.mid(i / 10, kMaxTraceRows);
        growing += QString::fromUtf8("继续");
        trace.last().detail += growing;
        const auto start = Steady::now();
        entries = visibleProcessEntriesFor(trace, entries, true, std::nullopt);
        samples.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    }
    const double refresh = medianMs(samples);
    std::printf("visibleProcessEntriesFor, 80 rows, running turn: median %.3f ms (%lld lines; goal <= 1 ms)\n", refresh,
                static_cast<long long>(entries.size()));

    // Rows never seen before: every refresh derives all 80 lines.
    const auto fresh = rowPool(int(kMaxTraceRows) * 200);
    samples.clear();
    for (int i = 0; i < (framesOnly ? 1 : 200); ++i) {
        const auto trace = fresh.mid(i * kMaxTraceRows, kMaxTraceRows);
        const auto start = Steady::now();
        entries = visibleProcessEntriesFor(trace, entries, true, std::nullopt);
        samples.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    }
    std::printf("visibleProcessEntriesFor, 80 new rows: median %.3f ms (information)\n", medianMs(samples));

    // A Markdown answer of 20 KB, streamed in focus, and for comparison with
    // the scope disabled.
    const QString section = QString::fromUtf8(
        "## 第 %1 步：检查固定的依赖\n\n"
        "流式回答的一段文字 with some **English** words, `inline code` 和一个 "
        "[链接](https://docs.example/guide)，还有标点。每一段都会在到达时慢慢变得清楚。\n\n"
        "1. 读取记录的摘要\n2. 下载并比对\n   - 不一致时停止\n\n"
        "```bash\nscripts/build -j3\n```\n\n");
    QString answer;
    for (int i = 1; answer.toUtf8().size() < qsizetype{20} * 1024; ++i) answer += section.arg(i);
    ManualClock clock;
    kelto::Clock::setCurrent(&clock);
    const StreamedFrames focused = streamFrames(answer, true, clock);
    const StreamedFrames plain = streamFrames(answer, false, clock);
    kelto::Clock::setCurrent(nullptr);
    const double frame = medianMs(focused.samples);
    std::printf(
        "one frame of a 20 KB Markdown answer in focus, +40 chars/frame: median %.3f ms, worst %.3f ms "
        "(up to %lld pieces focusing; goal <= 2 ms)\n",
        frame, *std::max_element(focused.samples.begin(), focused.samples.end()),
        static_cast<long long>(focused.mostChunks));
    std::printf("the same with the focus scope disabled: median %.3f ms (information)\n", medianMs(plain.samples));
    return refresh <= 1.0 && frame <= 2.0 ? 0 : 1;
}
