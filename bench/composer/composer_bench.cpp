// Frame costs of the composer, at 1440×900 with software raster:
//
// 1. A key press typed into a draft of 10,000 characters (prose in
//    paragraphs, the caret at its end): the wall time from the key's
//    delivery to the end of the window's flush, over 200 presses.
// 2. The effort tray open at `ultra`, its heat shimmering on the clock's
//    frame ticks: the wall time of each of 120 frames stepped at 16.7 ms,
//    from the tick to the end of the flush.
//
// Goal for both: median under 8 ms (worst reported).
//
//   xvfb-run -s "-screen 0 1440x900x24" build/bin/composer_bench
//
// The program exits 1 when a median misses its goal or a step ends
// without a flush.

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/conversation/views/composer.h"
#include "app/conversation/views/composer_control_row.h"
#include "app/conversation/views/composer_field.h"
#include "app/conversation/views/effort_tray.h"
#include "app/conversation/views/reasoning_level_menu.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_theme.h"
#include "engine/clock.h"
#include "engine/testing/flush_watch.h"

using namespace kelto;

namespace {

constexpr qint64 kFrameMicros = 16'700;
constexpr double kGoalMs = 8;

class Ground : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::paper()); }
};

struct Figures {
    double median = 0, worst = 0;
};

Figures figuresOf(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

QString draftOf(qsizetype length) {
    const QString sentence = QStringLiteral(
        "The report needs the quarterly figures in one table, 按季度汇总并标出同比变化, and a short note on what "
        "changed since the last review. ");
    QString text;
    for (int i = 0; text.size() < length; ++i) text += i % 6 == 5 ? QStringLiteral("\n\n") : sentence;
    return text.left(length);
}

class Bench {
public:
    Bench() {
        Clock::setCurrent(&m_clock);
        KeltoTheme::build(InterfaceTheme::light);
        m_window.resize(1440, 900);
        m_in.reasoningLevels = {AppReasoningLevel::low, AppReasoningLevel::medium, AppReasoningLevel::high,
                                AppReasoningLevel::ultra};
        m_in.reasoningLevel = AppReasoningLevel::ultra;
        m_in.models = {MenuChoice{}};
        m_in.models[0].value = QStringLiteral("auto");
        m_in.models[0].label = QStringLiteral("Auto");
        m_composer = new Composer(&m_draft, m_in, {}, {}, &m_window);
        m_overlay = new KeltoRouteOverlay(&m_window);
        m_window.show();
        m_window.installEventFilter(&m_watch);
        m_window.windowHandle()->installEventFilter(&m_watch);
        place();
        settle();
    }
    ~Bench() { Clock::setCurrent(nullptr); }

    void place() {
        const int w = 820;
        const int h = m_composer->heightForWidth(w);
        m_composer->setGeometry((1440 - w) / 2, 900 - 24 - h, w, h);
    }

    void settle() {
        for (int i = 0; i < 30; ++i) {
            m_clock.advanceMicros(kFrameMicros);
            QCoreApplication::processEvents();
        }
    }

    // Waits for the flush that follows `work` (at most 200 ms).
    double untilFlushed(const std::function<void()>& work) {
        const int before = m_watch.flushes;
        QElapsedTimer wall;
        wall.start();
        work();
        while (m_watch.flushes == before && wall.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (m_watch.flushes == before) ++unflushed;
        return wall.nsecsElapsed() / 1e6;
    }
    int unflushed = 0;

    Figures typing() {
        m_draft.setText(draftOf(10'000));
        place();
        m_composer->field()->setFocus();
        settle();
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i) {
            const QChar ch = QLatin1Char(i % 7 == 6 ? ' ' : char('a' + i % 26));
            ms.push_back(untilFlushed([&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(m_composer->field(), &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(m_composer->field(), &release);
                place();  // the shell gives the composer the height it asks for
            }));
            m_clock.advanceMicros(kFrameMicros);
        }
        return figuresOf(ms);
    }

    Figures ultraTray() {
        ReasoningLevelMenu* menu = m_composer->controlRow()->reasoningMenu();
        menu->showEffortTray();
        settle();  // the entrance has played
        EffortTray* tray = menu->tray();
        if (!tray || !tray->isClockRunning()) {
            std::fprintf(stderr, "composer_bench: the tray's clock does not run at ultra\n");
            return {1e9, 1e9};
        }
        std::vector<double> ms;
        ms.reserve(120);
        for (int i = 0; i < 120; ++i) ms.push_back(untilFlushed([&] { m_clock.advanceMicros(kFrameMicros); }));
        return figuresOf(ms);
    }

private:
    ManualClock m_clock{1'700'000'000'000'000};
    Ground m_window;
    ComposerTextController m_draft;
    ComposerInputs m_in;
    Composer* m_composer = nullptr;
    KeltoRouteOverlay* m_overlay = nullptr;
    test::FlushWatch m_watch;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    KeltoFonts::ensureLucide();
    Bench bench;
    const Figures typing = bench.typing();
    const Figures tray = bench.ultraTray();
    std::printf("composer key press, 10,000-character draft: median %.2f ms, worst %.2f ms (goal: median < %.0f)\n",
                typing.median, typing.worst, kGoalMs);
    std::printf("effort tray at ultra, 120 frames: median %.2f ms, worst %.2f ms (goal: median < %.0f)\n", tray.median,
                tray.worst, kGoalMs);
    // A step that never reached the screen would time nothing.
    if (bench.unflushed > 0) std::printf("%d steps ended without a flush\n", bench.unflushed);
    return typing.median < kGoalMs && tray.median < kGoalMs && bench.unflushed == 0 ? 0 : 1;
}
