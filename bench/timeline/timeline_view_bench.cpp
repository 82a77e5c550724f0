// A running turn on screen, offscreen and software-rastered at 1440×900:
// a live run reaching 400 actions at 50 events a second (a start and a
// result per action, a reasoning summary every 25), its process group
// unfolded with every row shown, under the live pill, in a scroll area kept
// at the bottom. Each event is one frame: fold it into the timeline, bring
// the changed blocks up to date, lay out and paint the whole window into its
// raster backing store (the offscreen platform's is a QImage).
//
// Prints the frame median and worst (goal: median under 8 ms) and what was
// laid out again: rows of settled entries refreshed after they settled, and
// updates of blocks whose entries had not changed (goal: none of either).
//
//   build/bin/timeline_view_bench
//
// The program exits 1 when a goal is missed.

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "app/conversation/views/execution_block_view.h"
#include "app/conversation/views/execution_entry_view.h"
#include "app/conversation/views/execution_live_status.h"
#include "app/runtime/execution_timeline.h"
#include "app/runtime/execution_timeline_reading.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_text_action.h"
#include "engine/clock.h"
#include "engine/json.h"

using namespace kelto;

namespace {

constexpr int kActions = 400;
constexpr qint64 kEventMs = 20;  // 50 events a second

std::vector<Json> runEvents() {
    std::vector<Json> out;
    for (int i = 0; i < kActions; ++i) {
        const std::string id = "s" + std::to_string(i);
        if (i % 25 == 0) {
            out.push_back({{"type", "stream"},
                           {"event",
                            {{"type", "reasoning.done"},
                             {"reasoning_kind", "summary"},
                             {"stream_id", "r" + std::to_string(i)},
                             {"text", "先看第 " + std::to_string(i) + " 个文件的结构，再决定下一步。"}}}});
        }
        const bool command = i % 3 == 0;
        Json start = {{"type", "step_started"}, {"step_id", id}};
        Json done = {{"type", "step_result"}, {"step_id", id}, {"status", "success"}, {"elapsed_ms", 120 + i % 900}};
        if (command) {
            const std::string line = "npm test -- --shard=" + std::to_string(i % 8);
            start["action"] = done["action"] = "run_shell";
            start["params"] = done["params"] = Json{{"command", line}};
            done["result"] = {{"stdout", "12 passed"}, {"exit_code", 0}};
        } else {
            const std::string path = "src/module_" + std::to_string(i) + "/index.ts";
            start["action"] = done["action"] = "read_text";
            start["target"] = done["target"] = path;
        }
        out.push_back({{"type", "stream"}, {"event", start}});
        out.push_back({{"type", "stream"}, {"event", done}});
    }
    return out;
}

// This thread's processor time in ms: unlike the wall clock, it does not
// count the time other programs on a busy machine take from us.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The message list's part in a running turn: one view per flow block,
// keyed by its first entry, updated only when its entries changed.
class LiveColumn : public QWidget {
public:
    LiveColumn() : m_timeline(QStringLiteral("bench-run")) {
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(340, 24, 340, 24);
        m_column->setSpacing(6);
        m_column->addStretch(1);
        m_pill = new ExecutionLiveStatus({}, true, [] {});
        m_column->addWidget(m_pill);
    }

    void accept(const Json& event) {
        if (!m_timeline.accept(event)) return;
        const auto blocks = timelineFlowBlocks(m_timeline);
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            const QString key = blocks[i].first().id;
            Shown& shown = m_shown[key];
            if (shown.view && shown.entries == blocks[i]) continue;  // nothing new for this block
            shown.entries = blocks[i];
            ExecutionBlockInputs in;
            in.entries = blocks[i];
            in.live = true;
            if (!shown.view) {
                auto state = std::make_shared<ExecutionBlockState>();
                state->expanded = true;  // the user unfolded the group
                shown.view = new ExecutionBlockView(std::move(in), state);
                m_column->insertWidget(int(i), shown.view);
            } else {
                shown.view->setInputs(std::move(in));
            }
            // Every row stays shown: press "Show more" whenever it comes.
            while (KeltoTextAction* more = shown.view->showMore()) {
                more->click();
                ++showMorePresses;
            }
        }
        m_pill->setEntries(QList<ExecutionEntry>(m_timeline.entries().begin(), m_timeline.entries().end()));
    }

    // Rows and blocks laid out again after they had settled.
    void countRelayouts() {
        for (auto& [key, shown] : m_shown) {
            if (!shown.view) continue;
            // A block whose entries stopped changing is never updated again.
            const int updates = shown.view->updates();
            if (shown.lastUpdates >= 0 && shown.entries == shown.lastEntries && updates != shown.lastUpdates)
                ++settledBlockUpdates;
            shown.lastUpdates = updates;
            shown.lastEntries = shown.entries;
            for (ExecutionEntryView* row : shown.view->entryViews()) {
                const auto it = m_settledRows.find(row);
                if (row->entry().active()) continue;
                if (it == m_settledRows.end())
                    m_settledRows.emplace(row, row->refreshes());
                else if (it->second != row->refreshes())
                    ++settledRowRefreshes, it->second = row->refreshes();
            }
        }
    }

    qsizetype rows() const {
        qsizetype n = 0;
        for (const auto& [key, shown] : m_shown)
            if (shown.view) n += shown.view->entryViews().size();
        return n;
    }
    int builds() const {
        int n = 0;
        for (const auto& [key, shown] : m_shown)
            if (shown.view) n += shown.view->builds();
        return n;
    }

    int showMorePresses = 0;
    int settledRowRefreshes = 0;
    int settledBlockUpdates = 0;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::paper()); }

private:
    struct Shown {
        ExecutionBlockView* view = nullptr;
        QList<ExecutionEntry> entries;
        QList<ExecutionEntry> lastEntries;
        int lastUpdates = -1;
    };
    ExecutionTimeline m_timeline;
    QVBoxLayout* m_column;
    ExecutionLiveStatus* m_pill;
    std::map<QString, Shown> m_shown;
    std::map<ExecutionEntryView*, int> m_settledRows;
};

}  // namespace

int main(int argc, char** argv) try {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    KeltoFonts::ensureLucide();
    ManualClock clock(1'700'000'000'000'000);
    Clock::setCurrent(&clock);

    QScrollArea window;
    window.setFrameShape(QFrame::NoFrame);
    window.setWidgetResizable(true);
    // The message list draws its own thin scroll bar; Fusion's is not ours to time.
    window.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new LiveColumn;
    window.setWidget(column);
    window.resize(1440, 900);
    window.show();
    QCoreApplication::processEvents();

    std::vector<double> frames, folding, layout, painting, cpu;
    QElapsedTimer timer, part;
    const std::vector<Json> events = runEvents();
    for (const Json& event : events) {
        timer.start();
        const double cpuStart = threadMs();
        part.start();
        clock.advance(kEventMs);
        column->accept(event);
        folding.push_back(part.nsecsElapsed() / 1e6);
        part.start();
        // Nested layouts settle one level per pass of their requests.
        for (int pass = 0; pass < 12; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.verticalScrollBar()->setValue(window.verticalScrollBar()->maximum());
        layout.push_back(part.nsecsElapsed() / 1e6);
        part.start();
        window.repaint();  // the whole window into its raster backing store
        painting.push_back(part.nsecsElapsed() / 1e6);
        frames.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back(threadMs() - cpuStart);
        QCoreApplication::processEvents();  // what is left: deferred deletes
        column->countRelayouts();
    }
    Clock::setCurrent(nullptr);

    const double med = median(frames);
    const double worst = *std::max_element(frames.begin(), frames.end());
    std::vector<double> last(frames.end() - 100, frames.end());
    std::printf("timeline view: %zu frames, %lld rows shown, %d block builds, %d show-more presses\n", frames.size(),
                static_cast<long long>(column->rows()), column->builds(), column->showMorePresses);
    std::printf("  frame median %.2f ms (goal < 8), worst %.2f ms, median of the last 100 %.2f ms\n", med, worst,
                median(last));
    const auto tail = [](const std::vector<double>& v) { return median(std::vector<double>(v.end() - 100, v.end())); };
    std::printf("  processor time of the interface thread per frame: median %.2f ms, last 100 %.2f ms\n", median(cpu),
                tail(cpu));
    std::printf(
        "  of which: fold and update %.2f ms, layout %.2f ms, paint %.2f ms (medians; last 100: %.2f, %.2f, %.2f)\n",
        median(folding), median(layout), median(painting), tail(folding), tail(layout), tail(painting));
    std::printf("  settled rows refreshed again: %d, unchanged blocks updated again: %d (goal: 0 and 0)\n",
                column->settledRowRefreshes, column->settledBlockUpdates);
    const bool ok =
        med < 8.0 && column->settledRowRefreshes == 0 && column->settledBlockUpdates == 0 && column->rows() == kActions;
    return ok ? 0 : 1;
} catch (const std::exception& failure) {
    // A failure ends the benchmark with its message rather than an abort.
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
}
