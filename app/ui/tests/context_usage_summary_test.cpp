/*
 * Builds the widgets that show context usage, plan quotas and inspector rows, and checks the
 * texts, colours and bar geometry they expose. Inputs go into a widget's constructor, which
 * derives its figures, and the tests read the results back through accessors. The palette is set
 * before widgets are made because expected colours are read from the same global palette. Reset
 * times need a fixed clock, so the plan tests share a fixture that sets one. The last test saves
 * pictures in both themes without comparing them to anything.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "app/ui/interface_theme.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/context_usage_summary.h"
#include "app/ui/views/inspector_section.h"
#include "app/ui/views/inspector_shell_control.h"
#include "app/ui/views/inspector_value_row.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_switch.h"
#include "app/ui/views/kelto_theme.h"
#include "app/ui/views/paper_button.h"
#include "app/ui/views/plan_usage_window_row.h"
#include "app/ui/views/usage_bar.h"
#include "engine/date_time.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

Json j(const char* text) { return parseJson(std::string_view(text)); }

// The layers add up to 80000 of 90000 used, so the summary has to supply a fourth layer of 10000
// itself.
ContextUsageInputs example() {
    ContextUsageInputs in;
    in.progress = 0.9;
    in.source = ContextUsageSource::providerUsage;
    in.used = 90000;
    in.window = 100000;
    in.layers = j(R"({"chat":50000,"mem":20000,"task":10000})");
    return in;
}

// The Part's example: four segments of 0.5, 0.2, 0.1 and 0.1 of the bar,
// "other" last, the percent in the danger colour.
TEST(ContextUsageSummary, TheExampleInTheBlock) {
    KeltoColors::use(InterfaceTheme::light);
    ContextUsageSummary summary(example());
    EXPECT_EQ(summary.valueText(), QStringLiteral("90k / 100k"));
    EXPECT_EQ(summary.percentColor(), KeltoColors::danger());
    EXPECT_EQ(summary.legendTexts().size(), 4);
    EXPECT_TRUE(summary.legendTexts().last().startsWith(QStringLiteral("其他")));
    EXPECT_TRUE(summary.detailText().contains(QStringLiteral("最近请求")));
    ASSERT_TRUE(summary.bar());
    // Each gap is taken out of the segment that follows it, not added to the bar. The second
    // segment covers 100 to 140 and is drawn from 101 with width 39; the last ends at 161 + 19 =
    // 180, which is 0.9 × 200, so the filled length still tells the progress.
    const auto spans = UsageBar::spans(summary.bar()->segments(), 200);
    ASSERT_EQ(spans.size(), 4);
    // 0.5 × 200 from 0; then each after a 1 px gap.
    EXPECT_DOUBLE_EQ(spans[0].first, 0);
    EXPECT_DOUBLE_EQ(spans[0].second, 100);
    EXPECT_DOUBLE_EQ(spans[1].first, 101);
    EXPECT_DOUBLE_EQ(spans[1].second, 39);
    EXPECT_DOUBLE_EQ(spans[2].first, 141);
    EXPECT_DOUBLE_EQ(spans[3].first, 161);
    EXPECT_DOUBLE_EQ(spans[3].second, 19);
    EXPECT_TRUE(summary.planRows().isEmpty());
}

// Bad and edge inputs: a row each; nothing throws, the bar stays in bounds.
TEST(ContextUsageSummary, EdgeInputsTable) {
    KeltoColors::use(InterfaceTheme::light);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* what;
        double progress;
        qint64 used, window;
        const char* layers;
        bool usage;
        qsizetype spans;
        bool danger;
    };
    // Usage and progress are judged apart. With no used tokens the texts say there is no usage,
    // yet a progress of 0.4 still draws one span. With infinite progress and 10 tokens used it is
    // the other way round: usage is present, but the progress counts as 0 and no span is drawn.
    // Breakdowns that cannot be read leave one span for the whole amount.
    const Row rows[] = {
        {"NaN progress", nan, 0, 0, "{}", false, 0, false},
        {"infinite progress", inf, 10, 100, "{}", true, 0, false},
        {"no usage", 0.4, 0, 100000, "{}", false, 1, false},
        {"negative tokens", 0.5, -5, -10, R"({"chat":-3})", false, 1, false},
        {"huge tokens", 1.0, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(),
         R"({"chat":1e300})", true, 1, true},
        {"layers not a map", 0.3, 10, 100, "[1,2]", true, 1, false},
        {"non-number layer", 0.3, 10, 100, R"({"chat":"10"})", true, 1, false},
        {"at 85 %", 0.85, 85, 100, "{}", true, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ContextUsageInputs in;
        in.progress = row.progress;
        in.used = row.used;
        in.window = row.window;
        in.layers = j(row.layers);
        ContextUsageSummary summary(in);
        EXPECT_EQ(summary.figures().hasUsage, row.usage);
        EXPECT_EQ(summary.figures().danger, row.danger);
        EXPECT_EQ(summary.percentColor(), row.danger ? KeltoColors::danger() : KeltoColors::inkDim());
        const auto spans = UsageBar::spans(summary.bar()->segments(), 300);
        EXPECT_EQ(spans.size(), row.spans);
        // Checks both ends of each span against the 300 px width; the small tolerance allows for
        // rounding in the sums.
        for (const auto& [x, w] : spans) {
            EXPECT_GE(x, 0);
            EXPECT_LE(x + w, 300.0 + 1e-9);
        }
        if (!row.usage) {
            EXPECT_EQ(summary.valueText(), QStringLiteral("暂无用量"));
            EXPECT_TRUE(summary.percentText().isEmpty());
            EXPECT_TRUE(summary.legendTexts().isEmpty());
        }
        // The height depends on the width, so it is asked for at the width in use. Grabbing
        // renders the widget, which runs the painting code on each odd input too.
        summary.resize(300, summary.heightForWidth(300));
        EXPECT_FALSE(summary.grab().isNull());
    }
}

class PlanRows : public ::testing::Test {
protected:
    void SetUp() override {
        KeltoColors::use(InterfaceTheme::light);
        // Reset texts are worded relative to now, so the clock is set before a test builds its
        // rows.
        clock->setEpochMicros(DateTime::parse(QStringLiteral("2026-06-17T10:00:00"))->epochMicros());
    }
    test::ScopedManualClock clock;
};

TEST_F(PlanRows, DangerFromEightyFivePercentAndResetTexts) {
    struct Row {
        qint64 used, limit;
        const char* resets;
        const char* percent;
        bool danger;
        const char* reset;
    };
    // The 84 and 85 rows lie on either side of the danger limit. A limit of 0 gives 0% instead of
    // a division, and 200 of 100 is capped at 100%. A reset time already past reads as due, text
    // that is no time is trimmed and still gets the suffix, and an empty one gives no text at all.
    const Row rows[] = {
        {85, 100, "2026-06-17T23:05:00", "85%", true, "今天 23:05 重置"},
        {84, 100, "", "84%", false, ""},
        {1, 0, "garbage ", "0%", false, "garbage 重置"},
        {200, 100, "2026-06-17T09:00:00", "100%", true, "即将 重置"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.percent);
        PlanUsageWindowRow widget(
            PlanUsageWindow{QStringLiteral("5 小时"), row.used, row.limit, QString::fromUtf8(row.resets)});
        widget.resize(300, widget.height());
        EXPECT_EQ(widget.percentText(), QString::fromUtf8(row.percent));
        EXPECT_EQ(widget.isDanger(), row.danger);
        EXPECT_EQ(widget.percentColor(), row.danger ? KeltoColors::danger() : KeltoColors::ink());
        // The colour check below indexes the first segment, so a wrong count must stop here.
        ASSERT_EQ(widget.bar()->segments().size(), 1);
        EXPECT_EQ(widget.bar()->segments()[0].color, row.danger ? KeltoColors::danger() : KeltoColors::skyDeep());
        EXPECT_EQ(widget.resetText(), QString::fromUtf8(row.reset));
    }
}

TEST(InspectorRows, ShellControlFollowsRunning) {
    KeltoColors::use(InterfaceTheme::light);
    std::vector<bool> switched;
    int stops = 0;
    // The callbacks capture the locals by reference; those are declared earlier and so outlive
    // both controls.
    InspectorShellControl idle(
        true, false, [&](bool on) { switched.push_back(on); }, [&] { ++stops; });
    EXPECT_EQ(idle.subtitle(), QStringLiteral("执行仍受权限方式约束"));
    EXPECT_EQ(idle.stopButton(), nullptr);
    EXPECT_EQ(idle.toggle()->accessibleName(), QStringLiteral("允许运行终端命令"));
    idle.toggle()->click();
    // The switch starts on, so a click reports the new state, false, rather than the old one.
    EXPECT_EQ(switched, std::vector<bool>{false});
    InspectorShellControl running(false, true, nullptr, [&] { ++stops; });
    EXPECT_EQ(running.subtitle(), QStringLiteral("命令正在执行"));
    // The stop button exists just while a command runs and is null otherwise, so it is checked
    // before use.
    ASSERT_TRUE(running.stopButton());
    EXPECT_EQ(running.stopButton()->label(), QStringLiteral("停止命令"));
    running.stopButton()->click();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(running.toggle()->isEnabled());  // no call-back: the switch is off limits

    InspectorValueRow row(QStringLiteral("工作区"), QStringLiteral("/home/me/projects/a-very-long-folder-name/report"));
    row.resize(140, row.height());
    // At 140 px the path is cut with an ellipsis. The full value is kept, so widening the row
    // brings it back.
    EXPECT_TRUE(row.shownValue().endsWith(QChar(0x2026)));
    row.resize(600, row.height());
    EXPECT_EQ(row.shownValue(), row.value());
}

// The context block with usage and a plan, and the inspector rows.
TEST_F(PlanRows, Pictures) {
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    const QString dir = test::artifactDir(QStringLiteral("workspace"));
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        KeltoTheme::build(theme);
        class Ground : public QWidget {
        protected:
            // The temporary painter lives until the end of the statement, so painting has finished
            // before the handler returns. The fill puts the theme's paper colour behind the
            // widgets in the picture.
            void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::paper()); }
        } ground;
        ground.resize(360, 620);
        // The layout belongs to the ground widget, and widgets added to it become its children.
        // They are deleted with it at the end of each round, before the next theme is built.
        auto* column = new QVBoxLayout(&ground);
        column->setContentsMargins(16, 16, 16, 16);
        ContextUsageInputs in = example();
        // One window at 42% and one at 87% put a normal and a danger row into the same picture.
        in.plan = PlanUsage::create(
            QStringLiteral("Pro"),
            {PlanUsageWindow{QStringLiteral("5 小时"), 42, 100, QStringLiteral("2026-06-17T15:30:00")},
             PlanUsageWindow{QStringLiteral("本周"), 87, 100, QStringLiteral("2026-06-20T09:00:00")}});
        column->addWidget(new ContextUsageSummary(in));
        column->addSpacing(16);
        // Default inputs show the block without usage beneath the filled one.
        column->addWidget(new ContextUsageSummary(ContextUsageInputs{}));
        column->addSpacing(16);
        column->addWidget(new InspectorSection(
            QStringLiteral("运行"),
            {new InspectorValueRow(QStringLiteral("模型"), QStringLiteral("deepseek-chat")),
             new InspectorValueRow(QStringLiteral("工作区"),
                                   QStringLiteral("/home/me/projects/季度报告/很长的子文件夹名称"))}));
        column->addWidget(new InspectorShellControl(
            true, true, [](bool) {}, [] {}));
        column->addStretch(1);
        ground.show();
        // Lets the pending show and layout events run, so that the grab sees the widgets in their
        // final places.
        QCoreApplication::processEvents();
        const QString name = theme == InterfaceTheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        const QString path = dir + QStringLiteral("/context-block-") + name + QStringLiteral(".png");
        ASSERT_TRUE(ground.grab().save(path)) << path.toStdString();
    }
    // The loop ends on the dark theme, so the shared palette is set back to light for the tests
    // that follow.
    KeltoColors::use(InterfaceTheme::light);
}

}  // namespace
}  // namespace kelto
