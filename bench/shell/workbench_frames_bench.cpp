// Frames of the signed-in workbench at 1440×900 (xcb, software raster):
//
// 1. Dragging the sidebar's resize handle from 240 to 420 over 100 frames.
// 2. Resizing the window across the breakpoints 720, 920 and 1040, 100
//    frames from 1100 down to 700 and back.
// 3. The same resize with the workbench hidden: Qt's floor, printed beside.
//
// A frame is the wall time from the step (one drag move, one resize) to the
// end of the window's flush, as bench/controls measures it. Goal: median
// under 8 ms; the worst frame is printed too.
//
//   KELTO_BENCH=1 xvfb-run -s "-screen 0 1440x900x24" build/bin/shell_workbench_frames_bench
//
// KELTO_BENCH_FRAMES=<n> takes n frames a phase instead of 100. Under
// `valgrind --tool=callgrind --instr-atstart=no` each phase is counted and
// dumped on its own ("still", "drag", "resize", "bare"). Where the X server runs
// here (Xvfb, Xorg), its processor time per frame is printed too.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QThread>
#include <QWindow>

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

#include <unistd.h>

#include "app/accounts/views/auth_launch_overlay.h"
#include "app/shell/kelto_shell_state.h"
#include "app/shell/testing/fake_auth_service.h"
#include "app/shell/testing/recording_file_space.h"
#include "app/shell/testing/recording_jorv.h"
#include "app/shell/views/shell_root.h"
#include "app/shell/views/shell_workbench.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "engine/method_channel.h"
#include "engine/testing/flush_watch.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

constexpr double kGoalMs = 8.0;

// This thread's processor time: what is left of a frame is the X server's
// share and waiting.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The X server serving DISPLAY, if it runs on this machine: an X or Xvfb
// process whose arguments name the display.
qint64 xServerPid() {
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.indexOf('.');
    const QByteArray name = dot < 0 ? display : display.left(dot);
    if (!name.startsWith(':')) return 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok) continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> args = file.readAll().split('\0');
        const QByteArray program = args.value(0).mid(args.value(0).lastIndexOf('/') + 1);
        if (program != "Xvfb" && program != "Xorg" && program != "X") continue;
        if (args.contains(name)) return pid;
    }
    return 0;
}

// The X server's processor time so far (user and system), or -1.
double xServerCpuMs(qint64 pid) {
    if (pid <= 0) return -1;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = file.readAll();
    // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1e3 / double(sysconf(_SC_CLK_TCK));
}

int framesPerPhase() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KELTO_BENCH_FRAMES", &ok);
    return ok && n > 0 ? n : 100;
}

// Instruction counts of one phase alone; nothing outside callgrind.
// (Instrumentation stays on once started: stopping it again skews the counts.)
void startCounting() {
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
}
void dumpCounts(const char* phase) { CALLGRIND_DUMP_STATS_AT(phase); }

struct Figures {
    double median = 0, worst = 0;
};

Figures figuresOf(std::vector<double> ms) {
    if (ms.empty()) return {};
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

void send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Flush on the next turn, not on a 16 ms update timer, so a frame measures work.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QApplication app(argc, argv);
    test::TempHome home;
    Messenger messenger;
    test::FakeAuthService auth;
    test::RecordingJorv jorv;
    test::RecordingFileSpace space;
    AccountSession account;
    account.accountId = QStringLiteral("a");
    account.accessToken = QStringLiteral("token");
    auth.account = account;

    KeltoShellStateOptions options;
    options.messenger = &messenger;
    options.auth = &auth;
    options.jorv = &jorv;
    options.fileSpace = &space;
    options.preferencesStore = AppPreferencesStore(home.file("prefs.json"));
    options.initialPreferences = AppPreferences{};
    KeltoShellState state(std::move(options));

    QWidget window;
    window.resize(1440, 900);
    auto* root = new ShellRoot(state, &window);
    root->setGeometry(window.rect());
    new KeltoRouteOverlay(&window);
    window.show();
    test::FlushWatch watch;
    // Widgets post their update requests to the window widget, Qt to its handle.
    window.installEventFilter(&watch);
    window.windowHandle()->installEventFilter(&watch);
    state.initState();
    if (!test::spinUntil([&] { return root->workbench() != nullptr; })) {
        std::printf("the workbench never showed\n");
        return 1;
    }
    ShellWorkbench* bench = root->workbench();
    // The launch page's exit runs first; frames are measured without it.
    if (!test::spinUntil([&] { return !root->launchOverlay()->isMounted(); })) {
        std::printf("the launch page never left\n");
        return 1;
    }

    // The step alone, before any paint: where a missed goal comes from.
    std::vector<double> work;
    std::vector<double> cpu;
    const auto frame = [&](const std::function<void()>& step) {
        const int before = watch.flushes;
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = cpuMs();
        step();
        work.push_back(wall.nsecsElapsed() / 1e6);
        for (int turn = 0; turn < 8 && watch.flushes == before; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        cpu.push_back(cpuMs() - cpuStart);
        return wall.nsecsElapsed() / 1e6;
    };
    const auto settle = [&] {
        for (int i = 0; i < 30; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
    };

    const int frames = framesPerPhase();
    // The floor: painting the still workbench whole.
    std::vector<double> still;
    startCounting();
    for (int i = 0; i < std::min(30, frames); ++i) {
        QElapsedTimer wall;
        wall.start();
        bench->repaint();
        still.push_back(wall.nsecsElapsed() / 1e6);
    }
    dumpCounts("still");

    // 1. The handle from 240 to 420.
    state.setState([&] { state.settings().sidebarWidth = 240; });
    root->refresh();
    settle();
    QWidget* handle = window.findChild<QWidget*>(QStringLiteral("sidebar-resize-handle"));
    if (!handle) {
        std::printf("no sidebar handle\n");
        return 1;
    }
    std::vector<double> drag;
    cpu.clear();
    send(handle, QEvent::MouseButtonPress, QPointF(4, 300), Qt::LeftButton);
    const QPoint origin = handle->mapToGlobal(QPoint(4, 300));
    const qint64 xPid = xServerPid();
    const double xDragStart = xServerCpuMs(xPid);
    startCounting();
    for (int i = 1; i <= frames; ++i) {
        drag.push_back(frame([&] {
            const QPointF global(origin.x() + 180.0 * i / frames, origin.y());
            QMouseEvent e(QEvent::MouseMove, handle->mapFromGlobal(global), global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
            QApplication::sendEvent(handle, &e);
        }));
    }
    dumpCounts("drag");
    const double xDrag = xServerCpuMs(xPid) - xDragStart;
    const Figures dragCpu = figuresOf(cpu);
    cpu.clear();
    send(handle, QEvent::MouseButtonRelease, QPointF(4, 300), Qt::NoButton);
    const double reached = state.settings().sidebarWidth;
    settle();

    // 2. Across the breakpoints and back.
    std::vector<double> resize;
    const double xResizeStart = xServerCpuMs(xPid);
    startCounting();
    const int half = std::max(1, frames / 2);
    for (int i = 0; i < frames; ++i) {
        const int width = i < half ? 1100 - i * 400 / half : 700 + (i - half) * 400 / half;
        resize.push_back(frame([&] {
            window.resize(width, 900);
            root->setGeometry(window.rect());
        }));
    }
    dumpCounts("resize");
    const double xResize = xServerCpuMs(xPid) - xResizeStart;
    const Figures resizeCpu = figuresOf(cpu);
    const Figures w = figuresOf(work);

    // 3. The same resize with the workbench hidden: what Qt's xcb window
    // costs by itself (the window then fills itself with its palette),
    // from the same start as the resize: at 1440, as the drag left it.
    root->hide();
    window.resize(1440, 900);
    settle();
    std::vector<double> bare;
    cpu.clear();
    const double xBareStart = xServerCpuMs(xPid);
    startCounting();
    for (int i = 0; i < frames; ++i) {
        const int width = i < half ? 1100 - i * 400 / half : 700 + (i - half) * 400 / half;
        bare.push_back(frame([&] { window.resize(width, 900); }));
    }
    dumpCounts("bare");
    const double xBare = xServerCpuMs(xPid) - xBareStart;
    const Figures bareCpu = figuresOf(cpu);

    const Figures d = figuresOf(drag);
    const Figures r = figuresOf(resize);
    std::printf("handle drag 240→%.0f, %d frames: median %.2f ms, worst %.2f ms\n", reached, frames, d.median, d.worst);
    // Shrinking and growing frames apart: the backing store's segment
    // behaves differently either way.
    const auto halves = [half](const std::vector<double>& ms) {
        return std::pair(figuresOf({ms.begin(), ms.begin() + half}).median,
                         figuresOf({ms.begin() + half, ms.end()}).median);
    };
    const auto [rShrink, rGrow] = halves(resize);
    std::printf(
        "resize 1100↔700 across 720/920/1040, %d frames: median %.2f ms, worst %.2f ms (shrinking %.2f, growing "
        "%.2f)\n",
        frames, r.median, r.worst, rShrink, rGrow);
    const Figures b = figuresOf(bare);
    const auto [bShrink, bGrow] = halves(bare);
    std::printf(
        "the same resize with the workbench hidden: median %.2f ms, worst %.2f ms (shrinking %.2f, growing %.2f)\n",
        b.median, b.worst, bShrink, bGrow);
    std::printf("processor time of this thread: drag median %.2f ms, resize median %.2f ms, hidden %.2f ms\n",
                dragCpu.median, resizeCpu.median, bareCpu.median);
    if (xPid > 0) {
        std::printf("X server's processor time per frame (mean): drag %.2f ms, resize %.2f ms, hidden %.2f ms\n",
                    xDrag / frames, xResize / frames, xBare / frames);
    }
    std::printf("of which the steps before painting: median %.2f ms, worst %.2f ms\n", w.median, w.worst);
    const Figures p = figuresOf(still);
    std::printf("the still workbench painted whole: median %.2f ms\n", p.median);
    std::printf("goal: median under %.0f ms\n", kGoalMs);
    root->deleteLater();
    state.dispose();
    const bool ok = reached == 420 && d.median < kGoalMs && r.median < kGoalMs;
    return ok ? 0 : 1;
}
