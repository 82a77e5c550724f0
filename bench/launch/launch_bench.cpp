// Frame costs at 1440×900 with software raster, on the manual clock: a frame
// is the wall time from the clock's frame tick to the end of the window's
// flush.
//
// 1. The launch overlay over a workbench: the page's 900 ms intro, eight
//    seconds of the brand stage's cycle with the form on screen, and five
//    leaves with the mark's flight (each rewound and played again).
// 2. The conversation reveal: the loading surface over a page of text
//    opening ten times (the first frame of each takes the capture).
//
//   xvfb-run -s "-screen 0 1440x900x24" build/bin/launch_bench
//
// For a profiler, KELTO_BENCH_ONLY=launch or reveal runs one part and
// KELTO_BENCH_ROUNDS=n runs n rounds of each (the stage's seconds scale with
// it). KELTO_BENCH_MOMENTS=1 also prints each frame of the intro, and the
// median and worst of each frame of the leave and of the reveal over the
// rounds.

#include "app/accounts/views/auth_launch_overlay.h"
#include "app/accounts/views/auth_launch_page.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/global_loading_surface.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/ui/views/kelto_brand_mark.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_theme.h"
#include "app/ui/views/launch_handoff_anchor.h"

#include "engine/clock.h"
#include "engine/testing/flush_watch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace kelto;

namespace {

constexpr qint64 kFrameMicros = 16'700;

double cpuMillis() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A frame's wall time and the CPU time this process spent in it (the
// latter is what other work on a busy machine cannot stretch).
struct Frame {
    double wall = 0, cpu = 0;
};

struct Figures {
    double median = 0, worst = 0;
    double cpuMedian = 0, cpuWorst = 0;
    size_t frames = 0;
};

Figures figuresOf(const std::vector<Frame>& frames) {
    if (frames.empty()) return {};
    std::vector<double> wall, cpu;
    for (const Frame& f : frames) {
        wall.push_back(f.wall);
        cpu.push_back(f.cpu);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], wall.back(), cpu[cpu.size() / 2], cpu.back(), frames.size()};
}

// A page of conversation under the loading surface.
class TextPage : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), KeltoColors::paper());
        painter.setPen(KeltoColors::ink());
        painter.setFont(KeltoFonts::text(14, 400));
        for (int y = 60; y < height() - 40; y += 26)
            painter.drawText(QPointF(240, y),
                             QStringLiteral("这是一段对话内容 — a line of the conversation, number %1").arg(y / 26));
        painter.fillRect(QRect(240, 300, 420, 160), KeltoColors::paperSoft());
    }
};

// The workbench under the launch page, with the mark's anchor in its rail.
class Workbench : public QWidget {
public:
    explicit Workbench(QWidget* parent) : QWidget(parent) {
        auto* anchor = new LaunchHandoffAnchor(new KeltoBrandMark(28), this);
        anchor->setGeometry(18, 52, 28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), KeltoColors::paper());
        painter.fillRect(QRect(0, 0, 64, height()), KeltoColors::paperSoft());
    }
};

class Bench {
public:
    Bench() {
        Clock::setCurrent(&m_clock);
        m_window.resize(1440, 900);
        m_window.show();
        m_window.installEventFilter(&m_watch);
        m_window.windowHandle()->installEventFilter(&m_watch);
        settle();
    }
    ~Bench() { Clock::setCurrent(nullptr); }

    QWidget* window() { return &m_window; }

    // One frame: `work` runs inside the frame tick; the frame ends when the
    // window has painted and flushed what the tick changed.
    Frame frame(const std::function<void()>& work = [] {}) {
        Timer tick = m_clock.frameTicks([&](qint64) { work(); });
        QElapsedTimer wall;
        const int before = m_watch.flushes;
        const double cpu = cpuMillis();
        wall.start();
        m_clock.advanceMicros(kFrameMicros);
        tick.cancel();
        for (int turn = 0; turn < 4 && m_watch.flushes == before; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return {wall.nsecsElapsed() / 1e6, cpuMillis() - cpu};
    }

    void settle() {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }

private:
    ManualClock m_clock{1'700'000'000'000'000};
    QWidget m_window;
    test::FlushWatch m_watch;
};

struct LaunchFigures {
    Figures intro, stage, leave, all;
};

bool printsMoments() { return qEnvironmentVariableIsSet("KELTO_BENCH_MOMENTS"); }

// Each frame's median and worst over the rounds, as "frame:median/worst".
void printMoments(const char* what, const std::vector<std::vector<double>>& byIndex) {
    std::printf("%s moments:", what);
    for (size_t i = 0; i < byIndex.size(); ++i) {
        std::vector<double> walls = byIndex[i];
        std::sort(walls.begin(), walls.end());
        std::printf(" %zu:%.1f/%.1f", i, walls[walls.size() / 2], walls.back());
    }
    std::printf("\n");
}

int rounds(int standard) {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KELTO_BENCH_ROUNDS", &ok);
    return ok && n > 0 ? std::min(n, standard) : standard;
}

bool runs(const char* part) {
    const QByteArray only = qgetenv("KELTO_BENCH_ONLY");
    return only.isEmpty() || only == part;
}

LaunchFigures launchPage(Bench& bench) {
    QWidget* window = bench.window();
    auto* workbench = new Workbench(window);
    workbench->setGeometry(window->rect());
    workbench->show();
    AuthLaunchInputs in;
    in.ready = true;
    auto* overlay = new AuthLaunchOverlay(in, window);
    overlay->setGeometry(window->rect());
    overlay->show();
    bench.settle();
    std::vector<Frame> intro, stage, leave;
    // The intro and the stage's first seconds.
    for (int i = 0; i < 54; ++i) intro.push_back(bench.frame());
    const int leaves = rounds(5);
    for (int i = 0; i < 96 * leaves; ++i) stage.push_back(bench.frame());
    std::vector<std::vector<double>> leaveByIndex;
    for (int round = 0; round < leaves; ++round) {
        in.active = false;
        const size_t start = leave.size();
        leave.push_back(bench.frame([&] { overlay->setInputs(in); }));
        while (overlay->isMounted()) leave.push_back(bench.frame());
        for (size_t i = start; i < leave.size(); ++i) {
            if (leaveByIndex.size() <= i - start) leaveByIndex.resize(i - start + 1);
            leaveByIndex[i - start].push_back(leave[i].wall);
        }
        in.active = true;
        overlay->setInputs(in);
        for (int i = 0; i < 40; ++i) stage.push_back(bench.frame());
    }
    delete overlay;
    delete workbench;
    if (printsMoments()) {
        std::vector<std::vector<double>> introByIndex;
        for (const Frame& f : intro) introByIndex.push_back({f.wall});
        printMoments("intro", introByIndex);
        printMoments("leave", leaveByIndex);
    }
    std::vector<Frame> all = intro;
    all.insert(all.end(), stage.begin(), stage.end());
    all.insert(all.end(), leave.begin(), leave.end());
    return {figuresOf(intro), figuresOf(stage), figuresOf(leave), figuresOf(all)};
}

struct RevealFigures {
    Figures opening, first;
    // Where in the leave the worst frame fell, and its median over the
    // rounds: a slow moment shows in every round, a hiccup in one.
    int worstIndex = 0;
    double worstIndexMedian = 0;
};

RevealFigures reveal(Bench& bench) {
    QWidget* window = bench.window();
    auto* surface = new GlobalLoadingSurface(new TextPage, false, true, window);
    surface->setGeometry(window->rect());
    surface->show();
    bench.settle();
    std::vector<Frame> opening, first;
    std::vector<std::vector<double>> byIndex;
    for (int round = 0, n = rounds(10); round < n; ++round) {
        const size_t start = opening.size();
        surface->setReady(false);
        surface->setPreparing(true);
        for (int i = 0; i < 10; ++i) bench.frame();
        first.push_back(bench.frame([&] { surface->setReady(true); }));
        opening.push_back(first.back());
        while (surface->leave()->value() < 1) opening.push_back(bench.frame());
        for (size_t i = start; i < opening.size(); ++i) {
            if (byIndex.size() <= i - start) byIndex.resize(i - start + 1);
            byIndex[i - start].push_back(opening[i].wall);
        }
        surface->setPreparing(false);
        bench.frame();
    }
    delete surface;
    if (printsMoments()) printMoments("reveal", byIndex);
    RevealFigures figures{figuresOf(opening), figuresOf(first)};
    for (size_t i = 0; i < byIndex.size(); ++i) {
        std::vector<double>& walls = byIndex[i];
        std::sort(walls.begin(), walls.end());
        const double median = walls[walls.size() / 2];
        if (median > figures.worstIndexMedian) {
            figures.worstIndexMedian = median;
            figures.worstIndex = int(i);
        }
    }
    return figures;
}

bool meets(const Figures& f) { return f.median <= 8.0 && f.worst <= 16.0; }

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    KeltoFonts::ensureLucide();
    const KeltoThemeData theme = KeltoTheme::build(InterfaceTheme::mist);
    app.setPalette(theme.palette);
    app.setFont(theme.font);
    app.setStyleSheet(theme.styleSheet);
    KeltoColors::use(InterfaceTheme::mist);

    Bench bench;
    const LaunchFigures launch = runs("launch") ? launchPage(bench) : LaunchFigures{};
    const RevealFigures opened = runs("reveal") ? reveal(bench) : RevealFigures{};
    auto line = [](const char* what, const Figures& f) {
        std::printf("%s, %zu frames: median %.2f ms, worst %.2f ms (CPU: median %.2f ms, worst %.2f ms)\n", what,
                    f.frames, f.median, f.worst, f.cpuMedian, f.cpuWorst);
    };
    line("launch page intro", launch.intro);
    line("launch page stage", launch.stage);
    line("launch page leave", launch.leave);
    line("launch page, all", launch.all);
    line("conversation reveal", opened.opening);
    line("  its first frames (capture)", opened.first);
    std::printf("  its slowest moment: frame %d of the leave (%.0f ms in), median %.2f ms\n", opened.worstIndex,
                opened.worstIndex * kFrameMicros / 1e3, opened.worstIndexMedian);
    const bool met = meets(launch.all) && meets(opened.opening);
    std::printf("goal: median at most 8 ms, worst at most 16 ms, each — %s\n", met ? "met" : "missed");
    return met ? 0 : 1;
}
