/*
 * Drives the widgets that draw a process stream under a manual clock, so animation states can be
 * checked at exact times. The fixture sets the animation preference and the light palette before a
 * test builds its widgets, and its helpers step the clock and send mouse clicks. Tests go from
 * single parts, such as entrance times, leading marks, text reveal, command expansion and dot
 * waves, to a whole sample stream. That sample is painted in both themes, saved as a picture and
 * searched for the failed mark's colour.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/conversation/chunk_reveal.h"
#include "app/conversation/views/chunk_wave_text.h"
#include "app/conversation/views/plan_dot_matrix_glyph.h"
#include "app/conversation/views/process_command_status_line.h"
#include "app/conversation/views/process_entry_leading.h"
#include "app/conversation/views/process_pulse_dot.h"
#include "app/conversation/views/process_stream_line.h"
#include "app/conversation/views/thinking_process_text.h"
#include "app/ui/color_math.h"
#include "app/ui/interface_theme.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/desktop_settings.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

using Kind = ProcessStreamEntryKind;
using Mark = ProcessEntryLeading::Mark;

QString u(const char* text) { return QString::fromUtf8(text); }

// Kind and done are required because the tests turn on them. The aggregate wants detail before
// command, the reverse of the parameters here.
ProcessStreamEntry entry(const char* text, Kind kind, bool done, bool failed = false, const char* command = "",
                         const char* detail = "") {
    return ProcessStreamEntry{u(text), u(detail), u(command), IconGlyph::lucide(0xE36A),
                              kind,    done,      failed,     std::nullopt};
}

// The animation preference and the palette are shared by the process, so both are set anew ahead
// of each test. The clock is a member, which puts it in place before SetUp runs and keeps it until
// after TearDown.
class ProcessWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAnimations(true);
        KeltoColors::use(InterfaceTheme::light);
    }
    void TearDown() override { desktopsettings::clearOverrides(); }

    static void setAnimations(bool on) {
        // Goes through the desktop's own setting, so widgets find reduced motion the way they
        // would in a session.
        desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                                     on ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // Frames of 16 ms with the posted events handled around them.
    void advance(qint64 ms) {
        // Posted events, such as those from show() or a layout change, have to be handled before
        // time moves, and those caused by the frames before a test looks at the result.
        QCoreApplication::processEvents();
        // The last step is cut to what remains: 60 ms runs as 16, 16, 16 and 12, so the clock
        // stops exactly where the test asked.
        for (qint64 t = 0; t < ms; t += 16) m_clock->advance(std::min<qint64>(16, ms - t));
        QCoreApplication::processEvents();
    }
    // Sends the events straight to the widget without hit testing, so the widget need not be
    // shown.
    static void tap(QWidget* widget) {
        const QPointF p(4, 4);
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The buttons argument is the state after the event: left is held after a press, and
            // nothing is held after a release.
            QMouseEvent e(type, p, widget->mapToGlobal(p), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &e);
        }
    }

    test::ScopedManualClock m_clock;
};

TEST_F(ProcessWidgetsTest, LinesEnterOverTimesGrowingWithTheirIndexUpToTheSixth) {
    // The time is 160 ms plus 20 ms per index, and stops growing at index 5: 160 + 5 × 20 = 260,
    // which index 6 gets as well.
    EXPECT_EQ(ProcessStreamLine::entranceDurationMs(0), 160);
    EXPECT_EQ(ProcessStreamLine::entranceDurationMs(1), 180);
    EXPECT_EQ(ProcessStreamLine::entranceDurationMs(5), 260);
    EXPECT_EQ(ProcessStreamLine::entranceDurationMs(6), 260);

    ProcessStreamLine first(entry("已读取 a.md", Kind::fileRead, true), 0, true);
    ProcessStreamLine seventh(entry("已读取 b.md", Kind::fileRead, true), 6, true);
    first.resize(300, 24);
    seventh.resize(300, 24);
    first.show();
    seventh.show();
    EXPECT_EQ(first.entrance(), 0);
    EXPECT_EQ(KeltoMotionEffect::on(&first)->opacity(), 0);
    // The line starts 8% of its height below its place: 0.08 × 24 = 1.92 px.
    EXPECT_NEAR(KeltoMotionEffect::on(&first)->offset().y(), 0.08 * 24, 1e-9);
    advance(80);
    EXPECT_GT(first.entrance(), 0.5);  // eased out: more than half way at half time
    EXPECT_LT(first.entrance(), 1);
    advance(60);  // 140 ms
    EXPECT_LT(first.entrance(), 1);
    advance(40);  // 180 ms: the first frame after 160
    EXPECT_EQ(first.entrance(), 1);
    EXPECT_TRUE(KeltoMotionEffect::on(&first)->isIdentity());
    // At 180 ms the first line is through its 160 ms, while the seventh still has 80 of its 260 ms
    // to go.
    EXPECT_LT(seventh.entrance(), 1);
    advance(60);  // 240 ms
    EXPECT_LT(seventh.entrance(), 1);
    advance(40);  // 280 ms
    EXPECT_EQ(seventh.entrance(), 1);
}

TEST_F(ProcessWidgetsTest, LeadingMarkTakesTheFirstRuleThatHolds) {
    struct Case {
        ProcessStreamEntry entry;
        bool active;
        // Failure wins over everything, even a running thought. Thinking keeps its ring whether
        // finished or not, and the dot goes to unfinished entries of an active line. Once
        // inactive, an unfinished status entry shows the status ring.
        Mark mark;
    } cases[] = {
        {entry("命令执行失败", Kind::command, true, true), true, Mark::failed},
        {entry("正在思考", Kind::thinking, false, true), true, Mark::failed},
        {entry("正在思考", Kind::thinking, false), true, Mark::thinkingRing},
        {entry("已思考 3 秒", Kind::thinking, true), false, Mark::thinkingRing},
        {entry("正在读取 a.md", Kind::fileRead, false), true, Mark::activeDot},
        {entry("正在处理", Kind::status, false), true, Mark::activeDot},
        {entry("正在处理", Kind::status, false), false, Mark::statusRing},
        {entry("已读取 a.md", Kind::fileRead, true), false, Mark::done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.text.toStdString());
        EXPECT_EQ(ProcessEntryLeading::markFor(c.entry, c.active), c.mark);
    }
}

TEST_F(ProcessWidgetsTest, LineShowsTheRevealOnlyWhileItRunsAndTheReasoningRowForThinking) {
    // Active and unfinished together select the wave text; plain text and wave text replace one
    // another, so the other accessor returns null.
    ProcessStreamLine running(entry("正在读取 report.md", Kind::fileRead, false, false, "", "docs/report.md"), 0, true);
    ASSERT_NE(running.waveText(), nullptr);
    EXPECT_EQ(running.plainText(), nullptr);
    EXPECT_EQ(running.waveText()->color(), KeltoColors::inkDim());
    EXPECT_EQ(running.leading()->mark(), Mark::activeDot);
    ASSERT_NE(running.detail(), nullptr);
    EXPECT_EQ(running.detail()->accessibleName(), u("docs/report.md"));
    EXPECT_EQ(running.commandLine(), nullptr);

    // The turn ended: the same entry is a finished, plain line.
    running.setEntry(entry("正在读取 report.md", Kind::fileRead, false), false);
    EXPECT_EQ(running.waveText(), nullptr);
    ASSERT_NE(running.plainText(), nullptr);
    EXPECT_EQ(running.plainText()->text(), u("正在读取 report.md"));
    EXPECT_EQ(running.plainText()->textColor(), colormath::withAlpha(KeltoColors::inkFaint(), 0.82));
    // The entry itself still says it is not done. Turning the active flag off is enough for the
    // done mark here, whereas a status entry in that state gets the status ring.
    EXPECT_EQ(running.leading()->mark(), Mark::done);
    EXPECT_EQ(running.detail(), nullptr);

    auto thinkingEntry = entry("正在思考", Kind::thinking, false, false, "", "先看看目录结构");
    ProcessStreamLine thinking(thinkingEntry, 1, true);
    ASSERT_NE(thinking.thinking(), nullptr);
    EXPECT_EQ(thinking.waveText(), nullptr);
    EXPECT_EQ(thinking.leading()->mark(), Mark::thinkingRing);  // not the running dot
    // The cast yields null if the row is of another type, and the ASSERT stops the test before it
    // is dereferenced.
    auto* row = dynamic_cast<PlainReasoningRow*>(thinking.thinking()->row());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), u("先看看目录结构"));
    EXPECT_TRUE(row->inProgress());
    thinkingEntry.detail.clear();
    thinkingEntry.done = true;
    // `row` was fetched before this call and is read after it, so the line must update its
    // reasoning row in place; a rebuilt row would leave the pointer dangling.
    thinking.setEntry(thinkingEntry, true);
    EXPECT_EQ(row->text(), u("正在思考"));  // the text when there is no detail
    EXPECT_FALSE(row->inProgress());
}

TEST_F(ProcessWidgetsTest, RevealGrowsByStepsAndContinuesOrRestartsOnNewText) {
    QString text;
    for (int i = 0; i < 25; ++i) text += u("读取文件");  // 100 runes
    ChunkWaveText wave(text, KeltoColors::inkDim());
    EXPECT_EQ(wave.revealedRunes(), 0);
    EXPECT_TRUE(wave.isRevealing());
    // The clock is moved by exactly one tick, not by 16 ms frames, so one reveal step happens per
    // call.
    m_clock->advance(kChunkRevealTickMs);
    EXPECT_EQ(wave.revealedRunes(), 10);  // 0.36 × 100^0.72 ≈ 10.3
    EXPECT_EQ(wave.shownText(), text.left(10));
    m_clock->advance(kChunkRevealTickMs);
    EXPECT_EQ(wave.revealedRunes(), 19);  // + 9 for the 90 left

    // Streamed text grows: the reveal goes on from where it was.
    wave.setText(text + u("，继续"));
    EXPECT_EQ(wave.revealedRunes(), 19);
    m_clock->advance(kChunkRevealTickMs);
    // The three added runes raise the total to 103, so 84 are left after 19. The step for 84 is 9,
    // giving 28.
    EXPECT_EQ(wave.revealedRunes(), 28);

    // Replaced text restarts from nothing.
    wave.setText(u("写入 a.md 与 b.md"));
    EXPECT_EQ(wave.revealedRunes(), 0);
    EXPECT_EQ(wave.shownText(), QString());
    // The bound of 40 ticks turns a reveal that does not finish into a failed check instead of an
    // endless loop.
    for (int i = 0; i < 40 && wave.isRevealing(); ++i) m_clock->advance(kChunkRevealTickMs);
    EXPECT_EQ(wave.shownText(), u("写入 a.md 与 b.md"));
    EXPECT_FALSE(wave.isRevealing());  // the timer stops once all shows

    // Fewer runes than were revealed restarts too, even as a prefix.
    wave.setText(u("写入"));
    EXPECT_EQ(wave.revealedRunes(), 0);
}

TEST_F(ProcessWidgetsTest, RevealKeepsCharactersOutsideTheBasicPlaneWhole) {
    // Each of these characters takes two UTF-16 units, so counting units instead of runes would
    // show half as many, or split a pair.
    const QString text = u("😀😀😀😀😀😀😀😀😀😀😀😀");  // 12 runes, 24 units
    ChunkWaveText wave(text, KeltoColors::inkDim());
    m_clock->advance(kChunkRevealTickMs);
    const qsizetype runes = wave.revealedRunes();
    // Compares with the step function itself, so this test does not depend on the shape of the
    // curve, only on the cut between characters.
    EXPECT_EQ(runes, revealStepForRemainingRunes(12));
    EXPECT_EQ(wave.shownText().size(), runes * 2);
}

TEST_F(ProcessWidgetsTest, FailedCommandShowsItsGlyphAndExpandsARunningOneDoesNot) {
    ProcessStreamLine line(entry("命令执行失败", Kind::command, true, true, "npm test -- --watch=false"), 2, true);
    line.resize(360, 80);
    EXPECT_EQ(line.leading()->mark(), Mark::failed);
    auto* command = line.commandLine();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->label(), u("命令执行失败"));
    EXPECT_EQ(command->labelColor(), KeltoColors::danger());
    EXPECT_TRUE(command->isExpandable());
    command->resize(300, command->heightForWidth(300));
    // Kept as the reference for both directions: open must be clearly taller, and closing must
    // return to this very height.
    const int closed = command->heightForWidth(300);
    tap(command);
    EXPECT_TRUE(command->isExpanded());
    // isExpanded() flips with the tap, while openness follows over time: partial at 90 ms and
    // complete by 190 ms.
    advance(90);
    EXPECT_GT(command->openness(), 0);
    EXPECT_LT(command->openness(), 1);
    advance(100);
    EXPECT_EQ(command->openness(), 1);
    EXPECT_GT(command->heightForWidth(300), closed + 5);
    EXPECT_EQ(command->commandText()->text(), u("npm test -- --watch=false"));
    EXPECT_TRUE(command->commandText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    tap(command);
    advance(200);
    EXPECT_FALSE(command->isExpanded());
    EXPECT_EQ(command->heightForWidth(300), closed);

    // The arguments are command, done and failed. While running, the label already contains the
    // command, so there is nothing to unfold and a tap changes nothing. Once done, the label drops
    // the command text.
    ProcessCommandStatusLine running(u("ls -la"), false, false);
    running.resize(300, running.heightForWidth(300));
    EXPECT_EQ(running.label(), u("执行命令：ls -la"));
    EXPECT_EQ(running.labelColor(), KeltoColors::inkMuted());
    EXPECT_FALSE(running.isExpandable());
    tap(&running);
    advance(200);
    EXPECT_FALSE(running.isExpanded());
    EXPECT_EQ(running.openness(), 0);

    ProcessCommandStatusLine done(u("ls -la"), true, false);
    EXPECT_EQ(done.label(), u("已执行命令"));
    EXPECT_EQ(done.labelColor(), KeltoColors::inkDim());
}

TEST_F(ProcessWidgetsTest, PulseDotsWaveInTurnAndPlanDotsRunClockwise) {
    EXPECT_NEAR(ProcessPulseDot::waveFor(0, 0), 0, 1e-12);
    EXPECT_NEAR(ProcessPulseDot::waveFor(0.5, 0), 1, 1e-12);
    EXPECT_NEAR(ProcessPulseDot::waveFor(0.66, 1), 1, 1e-12);                                 // 0.16 later
    // Dot 2 lags by 2 × 0.16 = 0.32, so 0.1 − 0.32 = −0.22, which must wrap round to 0.78. A
    // remainder that keeps its sign would stay negative.
    EXPECT_NEAR(ProcessPulseDot::waveFor(0.1, 2), ProcessPulseDot::waveFor(0.78, 0), 1e-12);  // mod 1 below zero

    ProcessPulseDot pulse;
    EXPECT_EQ(pulse.accessibleName(), u("正在处理"));
    // The animation is tied to visibility: showing the widget starts it and hiding it stops it.
    pulse.show();
    EXPECT_TRUE(pulse.isRunning());
    // Half a period puts dot 0 at its peak, while dot 1 is still at phase 0.5 − 0.16 = 0.34 and
    // therefore lower.
    m_clock->advance(ProcessPulseDot::kPeriodMs / 2);
    EXPECT_NEAR(pulse.wave(0), 1, 0.01);
    EXPECT_LT(pulse.wave(1), pulse.wave(0));
    pulse.hide();
    EXPECT_FALSE(pulse.isRunning());

    // Opacity swings between 0.28 and 0.96, so the dots stay faintly visible at their lowest.
    EXPECT_NEAR(PlanDotMatrixGlyph::opacityFor(0, 0), 0.28, 1e-12);
    EXPECT_NEAR(PlanDotMatrixGlyph::opacityFor(0.5, 0), 0.96, 1e-12);
    EXPECT_NEAR(PlanDotMatrixGlyph::opacityFor(0.75, 1), 0.96, 1e-12);  // top right a quarter later
    PlanDotMatrixGlyph plan;
    plan.show();
    // Dot 1 lags by a quarter, so three quarters of a period bring it to its peak: 0.75 − 0.25 =
    // 0.5.
    m_clock->advance(qint64{PlanDotMatrixGlyph::kPeriodMs} / 4 * 3);
    EXPECT_NEAR(plan.opacity(1), 0.96, 0.02);
    EXPECT_GT(plan.opacity(1), plan.opacity(3));
}

TEST_F(ProcessWidgetsTest, ReducedMotionShowsEverythingAtOnceAndRestsTheDots) {
    // Has to come before the widgets are built, because the line must already be fully entered
    // when its constructor returns.
    setAnimations(false);
    ProcessStreamLine line(entry("正在搜索 “main” in src/lib", Kind::fileSearch, false), 3, true);
    EXPECT_EQ(line.entrance(), 1);
    EXPECT_TRUE(KeltoMotionEffect::on(&line)->isIdentity());
    ASSERT_NE(line.waveText(), nullptr);
    EXPECT_EQ(line.waveText()->shownText(), u("正在搜索 “main” in src/lib"));
    EXPECT_FALSE(line.waveText()->isRevealing());

    ProcessPulseDot pulse;
    pulse.show();
    EXPECT_FALSE(pulse.isRunning());
    m_clock->advance(300);
    // After 300 ms the values still equal the resting wave, so the dots hold still at a visible
    // level and do not freeze at some random phase.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pulse.wave(i), ProcessPulseDot::kRestingWave);

    ProcessCommandStatusLine command(u("make"), true, true);
    // No time passes between the tap and the check, so the command has to open in one jump.
    tap(&command);
    EXPECT_EQ(command.openness(), 1);  // no size animation
}

// A process stream as the running turn's block shows it, on the page ground.
class StreamSample : public QWidget {
public:
    // The lines are created without a parent; adding them to the layout makes this widget their
    // owner, so a sample on the stack frees them when it goes out of scope.
    StreamSample() {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(0);
        auto thinking = entry("正在思考", Kind::thinking, false);
        column->addWidget(new ProcessStreamLine(thinking, 0, true));
        column->addWidget(new ProcessStreamLine(
            entry("已读取 report.md", Kind::fileRead, true, false, "", "docs/report.md"), 1, true));
        column->addWidget(new ProcessStreamLine(entry("已搜索 “TODO”", Kind::fileSearch, true), 2, true));
        failed = new ProcessStreamLine(
            entry("命令执行失败", Kind::command, true, true, "npm run build -- --mode=production", "exit 1"), 3, true);
        column->addWidget(failed);
        running = new ProcessStreamLine(entry("正在更新 summary.md", Kind::fileWrite, false), 4, true);
        column->addWidget(running);
        auto* marks = new QHBoxLayout;
        marks->setContentsMargins(26, 6, 0, 0);
        marks->setSpacing(10);
        marks->addWidget(new ProcessPulseDot);
        marks->addWidget(new PlanDotMatrixGlyph);
        marks->addStretch(1);
        column->addLayout(marks);
        column->addStretch(1);
    }
    // These two point at children owned by the widget tree and are kept because the painting test
    // taps one and updates the other.
    ProcessStreamLine* failed = nullptr;
    ProcessStreamLine* running = nullptr;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::paper()); }
};

TEST_F(ProcessWidgetsTest, PaintsAProcessStreamMidRunInBothThemes) {
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        // The palette is chosen before the sample exists, so colours picked during construction
        // belong to the same theme as those picked while painting.
        KeltoColors::use(theme);
        StreamSample sample;
        sample.resize(420, 250);
        sample.show();
        // The last line has index 4 and takes 160 + 4 × 20 = 240 ms, well inside this span.
        advance(400);  // every line has entered
        tap(sample.failed->commandLine());
        advance(200);
        ASSERT_TRUE(sample.failed->commandLine()->isExpanded());
        advance(ProcessPulseDot::kPeriodMs / 3);  // the dots in mid-wave
        // The running line's text grows and is half revealed.
        sample.running->setEntry(
            entry("正在更新 summary.md，补上第三节的数据来源与两张表格的说明", Kind::fileWrite, false), true);
        // Two ticks are too few to finish the longer text. Using advance() here would risk running
        // the reveal further than the picture should show.
        m_clock->advance(qint64{kChunkRevealTickMs} * 2);
        QCoreApplication::processEvents();
        const auto* wave = sample.running->waveText();
        ASSERT_NE(wave, nullptr);
        EXPECT_GT(wave->revealedRunes(), 0);
        EXPECT_LT(wave->revealedRunes(), runeCount(wave->text()));
        EXPECT_TRUE(sample.failed->commandLine()->commandText()->isVisible());

        // The image has twice the pixels and a ratio of 2, so the widget paints in its normal
        // coordinates at double sharpness.
        QImage image(sample.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        sample.render(&image);
        const QString name =
            theme == InterfaceTheme::light ? u("process-stream-light.png") : u("process-stream-dark.png");
        ASSERT_TRUE(image.save(test::artifactDir(u("process")) + QLatin1Char('/') + name));
        // The failed mark is painted in danger at 0.9 near the fourth line's start.
        const QPoint markCentre = sample.failed->leading()->mapTo(&sample, QPoint(9, 9));
        bool dangerSeen = false;
        for (int dy = -6; dy <= 6 && !dangerSeen; ++dy) {
            for (int dx = -6; dx <= 6 && !dangerSeen; ++dx) {
                // The search runs in widget coordinates, while pixelColor() counts image pixels,
                // hence the factor of 2.
                const QColor c = image.pixelColor((markCentre + QPoint(dx, dy)) * 2);
                // The hue tolerance allows for blending with the paper. The saturation floor shuts
                // out greys, whose hue QColor reports as −1.
                dangerSeen = qAbs(c.hue() - KeltoColors::danger().hue()) < 12 && c.saturation() > 80;
            }
        }
        EXPECT_TRUE(dangerSeen);
    }
    // TearDown clears the desktop settings but not the palette, which would otherwise stay dark.
    KeltoColors::use(InterfaceTheme::light);
}

}  // namespace
}  // namespace kelto
