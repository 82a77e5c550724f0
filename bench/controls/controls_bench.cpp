// Prints the median and worst frame of two scenes at 1440×900 with software
// raster: a menu opening over 100 frames stepped at 16.7 ms, and 100 theme
// switches cycling the ten themes with 200 controls on screen. A frame is the
// wall time from the clock's frame tick to the end of the window's flush.
//
//   xvfb-run -s "-screen 0 1440x900x24" build/bin/controls_bench

#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_palette.h"
#include "app/ui/tests/controls_gallery.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_theme.h"

#include "engine/clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kelto;

namespace {

constexpr qint64 kFrameMicros = 16'700;

// Sees the window's update requests, which paint and flush the backing store.
class FlushWatch : public QObject {
public:
    int flushes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) ++flushes;
        return QObject::eventFilter(watched, event);
    }
};

struct Figures {
    double median = 0, worst = 0;
};

Figures figuresOf(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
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
    FlushWatch m_watch;
};

}  // namespace

int main(int argc, char** argv) {
    // Deliver update requests at once instead of on the platform's idle timer.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    KeltoFonts::ensureLucide();
    KeltoTheme::build(InterfaceTheme::light);

    Bench bench;
    gallery::ControlGrid grid = gallery::buildControlGrid(200, bench.scope());
    grid.root->setGeometry(bench.scope()->rect());
    grid.root->show();
    bench.settle();

    const Figures menu = bench.menuOpening(grid.menuButton);
    const Figures themes = bench.themeSwitches();
    std::printf("menu opening, 100 frames at 16.7 ms: median %.2f ms, worst %.2f ms\n", menu.median, menu.worst);
    std::printf("theme switches, 100 across ten themes, %d controls: median %.2f ms, worst %.2f ms\n", grid.controls,
                themes.median, themes.worst);
    std::printf("goal: median under 8 ms — %s\n", menu.median < 8 && themes.median < 8 ? "met" : "missed");
    return 0;
}
