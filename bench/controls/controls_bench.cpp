// Frame costs of the shared controls, at 1440×900 with software raster:
//
// 1. A menu opening over 100 frames stepped at 16.7 ms, and 100 theme switches
//    cycling the ten themes with 200 controls on screen (manual clock; a
//    frame is the wall time from the clock's frame tick to the end of the
//    window's flush).
// 2. The control gallery with three popovers animating without pause (the
//    menu button's menu, the select field's and the action menu, each opened
//    again every 300 ms, 100 ms apart) for three seconds of real time, once
//    with one 16 ms timer per animation (as the clock had it before) and once
//    on the clock's shared frame ticker: window flushes and paint time per
//    second, CPU per tick, and how often one widget paints between two ticks.
// 3. The cost of asking whether motion is reduced: opening the desktop
//    setting per call (as it was) against the kept value.
//
//   xvfb-run -s "-screen 0 1440x900x24" build/bin/controls_bench

#undef signals
#include <gio/gio.h>

#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_palette.h"
#include "app/ui/tests/controls_gallery.h"
#include "app/ui/views/kelto_action_menu_base.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_select_field_base.h"
#include "app/ui/views/kelto_theme.h"

#include "engine/clock.h"
#include "engine/desktop_settings.h"
#include "engine/testing/flush_watch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

using namespace kelto;

namespace {

constexpr qint64 kFrameMicros = 16'700;

// Times every flush of the watched window and counts paints per widget
// between frame ticks.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    QObject* window = nullptr;
    QObject* handle = nullptr;
    bool counting = false;
    std::vector<double> flushMs;
    QHash<QObject*, int> paintsThisTick;
    int ticks = 0;
    int mostInOneTick = 0;
    qint64 widgetTicks = 0;  // (widget, tick) pairs with a paint
    qint64 repeated = 0;     // … with more than one

    void tick() {
        if (!counting) return;
        ++ticks;
        for (int n : std::as_const(paintsThisTick)) {
            mostInOneTick = std::max(mostInOneTick, n);
            ++widgetTicks;
            if (n > 1) ++repeated;
        }
        paintsThisTick.clear();
    }

    bool notify(QObject* receiver, QEvent* event) override {
        if (!counting) return QApplication::notify(receiver, event);
        if (event->type() == QEvent::Paint) ++paintsThisTick[receiver];
        if (event->type() != QEvent::UpdateRequest || (receiver != window && receiver != handle))
            return QApplication::notify(receiver, event);
        QElapsedTimer wall;
        wall.start();
        const bool done = QApplication::notify(receiver, event);
        flushMs.push_back(wall.nsecsElapsed() / 1e6);
        return done;
    }
};

// The clock as it was: each caller of frameTicks on a 16 ms timer of its own.
class SeparateTimersClock final : public Clock {
public:
    qint64 epochMicros() const override { return m_system.epochMicros(); }
    qint64 monotonicMicros() const override { return m_system.monotonicMicros(); }
    Timer singleShot(qint64 ms, std::function<void()> fn, QObject* context) override {
        return m_system.singleShot(ms, std::move(fn), context);
    }
    Timer repeating(qint64 ms, std::function<void()> fn, QObject* context) override {
        return m_system.repeating(ms, std::move(fn), context);
    }
    Timer frameTicks(std::function<void(qint64)> fn, QObject* context) override {
        return m_system.repeating(
            SystemClock::kFrameIntervalMs, [this, fn = std::move(fn)] { fn(monotonicMicros()); }, context);
    }

private:
    SystemClock m_system;
};

struct Figures {
    double median = 0, worst = 0;
};

Figures figuresOf(std::vector<double> ms) {
    if (ms.empty()) return {};
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

double cpuMillis() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

class Bench {
public:
    Bench() {
        Clock::setCurrent(&m_clock);
        m_window.resize(1440, 900);
        m_scope = new KeltoAppearanceScope(&m_window);
        m_scope->setGeometry(m_window.rect());
        m_overlay = new KeltoRouteOverlay(&m_window);
        m_window.show();
        m_window.installEventFilter(&m_watch);
        m_window.windowHandle()->installEventFilter(&m_watch);
        settle();
    }
    ~Bench() { Clock::setCurrent(nullptr); }

    QWidget* scope() { return m_scope; }

    // One frame: `work` runs inside the frame tick; the frame ends when the
    // window has painted and flushed what the tick changed.
    double frame(const std::function<void()>& work) {
        Timer tick = m_clock.frameTicks([&](qint64) { work(); });
        QElapsedTimer wall;
        const int before = m_watch.flushes;
        wall.start();
        m_clock.advanceMicros(kFrameMicros);
        tick.cancel();
        // A frame that changed nothing ends when the event queue is empty.
        for (int turn = 0; turn < 4 && m_watch.flushes == before; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return wall.nsecsElapsed() / 1e6;
    }

    void settle() {
        for (int i = 0; i < 30; ++i) {
            m_clock.advanceMicros(kFrameMicros);
            QCoreApplication::processEvents();
        }
    }

    // Frames of menu openings, the menu opened again each time its entrance
    // has finished, until 100 frames are measured.
    Figures menuOpening(KeltoMenuButton* button) {
        std::vector<double> ms;
        while (ms.size() < 100) {
            ms.push_back(frame([&] { button->showMenu(); }));
            KeltoOverlayRoute* route = m_overlay->top();
            while (ms.size() < 100 && route && route->value() < 1) ms.push_back(frame([] {}));
            if (route) m_overlay->remove(route);
            settle();
        }
        return figuresOf(ms);
    }

    Figures themeSwitches() {
        std::vector<double> ms;
        for (int i = 0; i < 100; ++i) {
            const InterfaceTheme theme = kAllInterfaceThemes[(i + 1) % kAllInterfaceThemes.size()];
            ms.push_back(frame([&] {
                KeltoTheme::build(theme);
                m_scope->setAppearance(&KeltoColors::active(), QStringLiteral("English"));
            }));
        }
        return figuresOf(ms);
    }

private:
    ManualClock m_clock{1'700'000'000'000'000};
    QWidget m_window;
    KeltoAppearanceScope* m_scope = nullptr;
    KeltoRouteOverlay* m_overlay = nullptr;
    test::FlushWatch m_watch;
};

struct LiveFigures {
    double seconds = 0;
    double ticksPerSecond = 0;
    double flushesPerSecond = 0;
    Figures flush;
    double paintMsPerSecond = 0;
    double cpuMsPerTick = 0;
    int mostPaintsInOneTick = 0;  // by one widget between two ticks
    double repeatedShare = 0;     // of the widgets' ticks with more than one paint
};

// The gallery on the given clock with three popovers opening in turn.
LiveFigures livePopovers(TimingApplication& app, Clock& clock) {
    Clock::setCurrent(&clock);
    QWidget window;
    window.resize(1440, 900);
    const gallery::ControlSheet sheet = gallery::buildControlSheet(&window);
    window.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents();

    auto* select = static_cast<KeltoSelectFieldBase*>(sheet.selectField);
    auto* actions = static_cast<KeltoActionMenuBase*>(sheet.actionMenu);
    const auto overlayOf = [](QWidget* pane) { return KeltoRouteOverlay::of(pane->findChild<QWidget*>()); };
    int turn = 0;
    int frame = 0;
    // Every sixth tick (about 100 ms) the next popover closes and opens
    // again: each one is always in its 300 ms entrance. The ticks also mark
    // the frames whose paints are counted; on the clock of separate timers
    // they are one more timer among the animations'.
    const auto reopen = [&] {
        switch (turn++ % 3) {
            case 0:
                if (KeltoRouteOverlay* o = overlayOf(sheet.menuPane); o && o->top()) o->remove(o->top());
                sheet.menuButton->showMenu();
                break;
            case 1:
                if (KeltoRouteOverlay* o = overlayOf(sheet.selectPane); o && o->top()) o->remove(o->top());
                select->openMenu();
                break;
            default:
                if (KeltoRouteOverlay* o = overlayOf(sheet.actionPane); o && o->top()) o->remove(o->top());
                actions->openMenu();
                break;
        }
    };
    Timer frames = clock.frameTicks([&](qint64) {
        app.tick();
        if (frame++ % 6 == 0) reopen();
    });
    settle.restart();
    while (settle.elapsed() < 400) QCoreApplication::processEvents();

    app.window = &window;
    app.handle = window.windowHandle();
    app.flushMs.clear();
    app.paintsThisTick.clear();
    app.ticks = app.mostInOneTick = 0;
    app.widgetTicks = app.repeated = 0;
    app.counting = true;
    const double cpuStart = cpuMillis();
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = cpuMillis() - cpuStart;
    app.counting = false;
    frames.cancel();

    LiveFigures f;
    f.seconds = seconds;
    f.ticksPerSecond = app.ticks / seconds;
    f.flushesPerSecond = app.flushMs.size() / seconds;
    f.flush = figuresOf(app.flushMs);
    double paintMs = 0;
    for (double ms : app.flushMs) paintMs += ms;
    f.paintMsPerSecond = paintMs / seconds;
    f.cpuMsPerTick = app.ticks ? cpu / app.ticks : 0;
    f.mostPaintsInOneTick = app.mostInOneTick;
    f.repeatedShare = app.widgetTicks ? double(app.repeated) / app.widgetTicks : 0;
    Clock::setCurrent(nullptr);
    return f;
}

void printLive(const char* name, const LiveFigures& f) {
    std::printf(
        "  %-24s %5.1f ticks/s, %5.1f flushes/s, flush median %.2f ms worst %.2f ms, painting %.1f ms/s,\n"
        "  %-24s CPU %.2f ms per tick; a widget painted at most %d times in one tick, more than once in %.1f %% of "
        "its ticks\n",
        name, f.ticksPerSecond, f.flushesPerSecond, f.flush.median, f.flush.worst, f.paintMsPerSecond, "",
        f.cpuMsPerTick, f.mostPaintsInOneTick, 100 * f.repeatedShare);
}

// Microseconds per question, asked `n` times.
template <typename Ask>
double microsPerCall(int n, Ask ask) {
    QElapsedTimer wall;
    wall.start();
    int yes = 0;
    for (int i = 0; i < n; ++i) yes += ask() ? 1 : 0;
    const double us = wall.nsecsElapsed() / 1e3 / n;
    return yes >= 0 ? us : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Deliver update requests at once instead of on the platform's idle timer.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    TimingApplication app(argc, argv);
    KeltoFonts::ensureLucide();
    KeltoTheme::build(InterfaceTheme::light);
    desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                                 QStringLiteral("true"));

    bool framesMet = false;
    {
        Bench bench;
        gallery::ControlGrid grid = gallery::buildControlGrid(200, bench.scope());
        grid.root->setGeometry(bench.scope()->rect());
        grid.root->show();
        bench.settle();
        const Figures menu = bench.menuOpening(grid.menuButton);
        const Figures themes = bench.themeSwitches();
        std::printf("menu opening, 100 frames at 16.7 ms: median %.2f ms, worst %.2f ms\n", menu.median, menu.worst);
        std::printf("theme switches, 100 across ten themes, %d controls: median %.2f ms, worst %.2f ms\n",
                    grid.controls, themes.median, themes.worst);
        framesMet = menu.median < 8 && themes.median < 8;
        std::printf("goal: median under 8 ms — %s\n", framesMet ? "met" : "missed");
    }

    KeltoTheme::build(InterfaceTheme::light);
    std::printf("gallery with three popovers animating, 3 s of real time:\n");
    SeparateTimersClock separate;
    const LiveFigures before = livePopovers(app, separate);
    printLive("one timer per animation", before);
    SystemClock shared;
    const LiveFigures after = livePopovers(app, shared);
    printLive("shared frame ticker", after);
    std::printf("goal: at most one paint per widget per frame tick — %s\n",
                after.mostPaintsInOneTick <= 1 ? "met" : "missed");

    desktopsettings::clearOverrides();
    const char* schema = "org.gnome.desktop.interface";
    const double opened = microsPerCall(2000, [schema] {
        // As it was: the schema looked up and a settings object opened per call.
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* found = source ? g_settings_schema_source_lookup(source, schema, TRUE) : nullptr;
        if (!found) return false;
        g_settings_schema_unref(found);
        GSettings* settings = g_settings_new(schema);
        const bool enabled = g_settings_get_boolean(settings, "enable-animations");
        g_object_unref(settings);
        return !enabled;
    });
    desktopappearance::reduceMotion();
    const double kept = microsPerCall(200000, [] { return desktopappearance::reduceMotion(); });
    std::printf("reduced motion asked: opening the setting %.2f µs per call, the kept value %.3f µs per call\n", opened,
                kept);
    return framesMet && after.mostPaintsInOneTick <= 1 ? 0 : 1;
}
