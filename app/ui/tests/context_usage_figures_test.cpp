/*
 * Checks the numbers and texts behind the context usage display: layers and bar segments computed
 * from token counts, their labels and colours, and the wording of quota reset times. The compute
 * function takes a progress, used and window counts and a JSON breakdown, and the tables feed it
 * broken values to pin down its clamping. Palette, interface language and current clock are global
 * state, so the tests set them first and put them back. Reset texts depend on the current time,
 * which a fixture fixes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ui/context_usage_figures.h"
#include "app/ui/interface_theme.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "engine/clock.h"
#include "engine/date_time.h"

namespace kelto {
namespace {

Json j(const char* text) { return parseJson(std::string_view(text)); }

// Switches the interface language for a scope. The old language is saved in the initialiser,
// before the body replaces it, and the destructor restores it, so nested instances unwind in the
// right order.
class Language {
public:
    explicit Language(const char* language) : m_old(S::uiLanguage()) { S::setUiLanguage(QString::fromUtf8(language)); }
    ~Language() { S::setUiLanguage(m_old); }

private:
    QString m_old;
};

TEST(ContextUsageFigures, LayersAndSegmentsOfTheExample) {
    KeltoColors::use(InterfaceTheme::light);
    const auto figures =
        ContextUsageFigures::compute(0.9, 90000, 100000, j(R"({"task":10000,"chat":50000,"mem":20000,"sys":0})"));
    EXPECT_TRUE(figures.danger);
    EXPECT_TRUE(figures.hasUsage);
    // The four known layers add up to 80000 of the 90000 used, so 10000 is left for "other", which
    // comes last. The zero "sys" layer is dropped, and the order does not follow the JSON.
    EXPECT_EQ(figures.layers, (QList<ContextUsageLayer>{{QStringLiteral("chat"), 50000},
                                                        {QStringLiteral("mem"), 20000},
                                                        {QStringLiteral("task"), 10000},
                                                        {QStringLiteral("other"), 10000}}));
    ASSERT_EQ(figures.segments.size(), 4);
    // The layers share the filled 0.9 of the bar: 50000 of 90000 used tokens gives 0.9 × 5/9 =
    // 0.5. Together the fractions equal the progress.
    const double expected[] = {0.5, 0.2, 0.1, 0.1};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(figures.segments[i].fraction, expected[i], 1e-12);
    EXPECT_EQ(figures.segments[0].color, KeltoColors::skyDeep());
    EXPECT_EQ(figures.segments[1].color, QColor::fromRgba(0xFFB7792A));
    EXPECT_EQ(figures.segments[2].color, KeltoColors::success());
    EXPECT_EQ(figures.segments[3].color, KeltoColors::inkFaint());
    KeltoColors::use(InterfaceTheme::dark);
    EXPECT_EQ(contextUsageLayerColor(QStringLiteral("mem")), QColor::fromRgba(0xFFE0AD62));
    EXPECT_EQ(contextUsageLayerColor(QStringLiteral("sys")), KeltoColors::inkDim());
    // The palette is shared by the whole process, so the dark one must not leak into later tests.
    KeltoColors::use(InterfaceTheme::light);
}

TEST(ContextUsageFigures, EdgeAndBadInputTable) {
    KeltoColors::use(InterfaceTheme::light);
    struct Row {
        const char* name;
        double progress;
        qint64 used, window;
        const char* breakdown;
        double p;
        bool danger;
        QList<ContextUsageLayer> layers;
        int segments;
        QColor singleColor;  // when one plain segment
    };
    const qint64 huge = std::numeric_limits<qint64>::max();
    // Progress is clamped to 0..1, with NaN and infinity read as 0. Token counts are cut to whole
    // numbers, so "mem" 2.9 becomes 2 and "sys" 0.4 vanishes; text, booleans and unknown keys are
    // ignored, leaving 10 − 2 = 8 for "other". A remainder of 20 out of 1000 is too small to show.
    // Counts beyond the 64-bit range saturate, and adding two such layers must not overflow.
    const Row rows[] = {
        {"NaN", std::nan(""), 0, 1000, "{}", 0, false, {}, 1, KeltoColors::skyDeep()},
        {"infinity", INFINITY, 0, 1000, "{}", 0, false, {}, 1, KeltoColors::skyDeep()},
        {"exact sum",
         0.5,
         300,
         1000,
         R"({"chat":200,"sys":100})",
         0.5,
         false,
         {{QStringLiteral("chat"), 200}, {QStringLiteral("sys"), 100}},
         2,
         {}},
        {"2 % remainder dropped",
         0.5,
         1000,
         2000,
         R"({"chat":980})",
         0.5,
         false,
         {{QStringLiteral("chat"), 980}},
         1,
         {}},
        {"warning", 0.7, 0, 0, "{}", 0.7, false, {}, 1, KeltoColors::warning()},
        {"danger at 85 %", 0.85, 0, 0, "{}", 0.85, true, {}, 1, KeltoColors::danger()},
        {"above one", 3.0, 0, 0, "{}", 1.0, true, {}, 1, KeltoColors::danger()},
        {"negative", -2.0, -5, 100, R"({"chat":-40,"mem":-1.5})", 0, false, {}, 1, KeltoColors::skyDeep()},
        {"fractions and text",
         0.2,
         10,
         100,
         R"({"chat":"9","mem":2.9,"task":true,"sys":0.4,"zzz":5})",
         0.2,
         false,
         {{QStringLiteral("mem"), 2}, {QStringLiteral("other"), 8}},
         2,
         {}},
        {"NaN with layers",
         -std::nan(""),
         500,
         1000,
         R"({"chat":500})",
         0,
         false,
         {{QStringLiteral("chat"), 500}},
         1,
         {}},
        {"not a map", 0.2, 10, 100, R"([1,2])", 0.2, false, {{QStringLiteral("other"), 10}}, 1, {}},
        {"huge",
         0.5,
         huge,
         huge,
         R"({"chat":18446744073709551615,"mem":1e300})",
         0.5,
         false,
         {{QStringLiteral("chat"), huge}, {QStringLiteral("mem"), huge}},
         2,
         {}},
        {"layers over used", 0.1, 10, 100, R"({"chat":40})", 0.1, false, {{QStringLiteral("chat"), 40}}, 1, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto figures = ContextUsageFigures::compute(row.progress, row.used, row.window, j(row.breakdown));
        EXPECT_DOUBLE_EQ(figures.progress, row.p);
        EXPECT_EQ(figures.danger, row.danger);
        EXPECT_EQ(figures.layers, row.layers);
        // Stops the test on a wrong count, because the colour check further down indexes the first
        // segment.
        ASSERT_EQ(figures.segments.size(), row.segments);
        double sum = 0;
        for (const auto& s : figures.segments) {
            EXPECT_TRUE(std::isfinite(s.fraction));
            EXPECT_GE(s.fraction, 0.0);
            sum += s.fraction;
        }
        // Holds even when the layers exceed the used count: 40 tokens against 10 used must still
        // fit into the 0.1 of progress.
        EXPECT_LE(sum, row.p + 1e-9);
        // A default QColor is invalid and marks rows that leave the colour unchecked.
        if (row.singleColor.isValid()) {
            EXPECT_EQ(figures.segments[0].color, row.singleColor);
        }
    }
}

TEST(ContextUsageFigures, LabelsAndDetailLine) {
    {
        Language zh("简体中文");
        EXPECT_EQ(contextUsageLayerLabel(QStringLiteral("mem")), QStringLiteral("记忆"));
        EXPECT_EQ(contextUsageLayerLabel(QStringLiteral("xyz")), QStringLiteral("其他"));
        EXPECT_EQ(contextUsageDetailLine(90000, 100000, ContextUsageSource::localRealtime),
                  QStringLiteral("还可用 10k · 实时估算"));
        // 200 used out of 100 leaves 0, not −100, and a source of none adds no note after the
        // figure.
        EXPECT_EQ(contextUsageDetailLine(200, 100, ContextUsageSource::none), QStringLiteral("还可用 0"));
    }
    Language en("English");
    EXPECT_EQ(contextUsageLayerLabel(QStringLiteral("chat")), QStringLiteral("Conversation"));
    EXPECT_EQ(contextUsageLayerLabel(QStringLiteral("other")), QStringLiteral("Other"));
    EXPECT_EQ(contextUsageDetailLine(90000, 100000, ContextUsageSource::providerUsage),
              QStringLiteral("10k left · 最近请求"));
}

class QuotaReset : public ::testing::Test {
protected:
    void SetUp() override {
        // Wednesday 2026-06-17, 10:00 local.
        clock.setEpochMicros(DateTime::parse(QStringLiteral("2026-06-17T10:00:00"))->epochMicros());
        Clock::setCurrent(&clock);
    }
    // The global pointer refers to a member of the fixture, so it is cleared before that member is
    // destroyed.
    void TearDown() override { Clock::setCurrent(nullptr); }
    ManualClock clock;
};

TEST_F(QuotaReset, Table) {
    struct Row {
        const char* raw;
        const char* zh;
        const char* en;
    };
    // Days are counted by calendar date, not in spans of 24 hours. Midnight on the 18th is 14
    // hours away yet reads as tomorrow; the 24th at 07:00 is less than seven full days away, but
    // its date is seven days on, so it shows a date instead of a weekday. A time equal to now
    // counts as due, and unreadable text comes back trimmed.
    const Row rows[] = {
        {"  not a time ", "not a time", "not a time"},        {"", "", ""},
        {"2026-06-17T09:59:00", "即将", "any moment"},        {"2026-06-17T10:00:00", "即将", "any moment"},
        {"2026-06-17T23:05:00", "今天 23:05", "today 23:05"}, {"2026-06-18T00:00:00", "明天 00:00", "tomorrow 00:00"},
        {"2026-06-19T08:30:00", "周五 08:30", "Fri 08:30"},   {"2026-06-23T18:00:00", "周二 18:00", "Tue 18:00"},
        {"2026-06-24T07:00:00", "06-24 07:00", "6/24 07:00"}, {"2026-06-25T10:00:00", "06-25 10:00", "6/25 10:00"},
        {"2027-01-02T09:09:00", "01-02 09:09", "1/2 09:09"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        {
            Language zh("简体中文");
            EXPECT_EQ(formatQuotaResetAt(QString::fromUtf8(row.raw)), QString::fromUtf8(row.zh));
        }
        Language en("English");
        EXPECT_EQ(formatQuotaResetAt(QString::fromUtf8(row.raw)), QString::fromUtf8(row.en));
    }
    // A UTC time is shown in local time.
    const auto utc = DateTime::parse(QStringLiteral("2026-06-18T00:00:00"))->toUtc().toIso8601();
    Language zh("简体中文");
    EXPECT_EQ(formatQuotaResetAt(utc), QStringLiteral("明天 00:00"));
    // The padded time must be trimmed before parsing, and 85 of 100 sits exactly on the danger
    // limit.
    PlanUsageWindow window{QStringLiteral("5 小时"), 85, 100, QStringLiteral(" 2026-06-17T12:00:00 ")};
    EXPECT_EQ(planUsageResetText(window), QStringLiteral("今天 12:00 重置"));
    EXPECT_TRUE(usageIsDanger(window.progress()));
    window.resetsAt.clear();
    EXPECT_EQ(planUsageResetText(window), QString());
    // Built while the Chinese instance is still alive; it is destroyed first and hands back
    // Chinese, then the outer one restores the starting language.
    Language en("English");
    window.resetsAt = QStringLiteral("2026-06-17T12:00:00");
    EXPECT_EQ(planUsageResetText(window), QStringLiteral("Resets today 12:00"));
}

}  // namespace
}  // namespace kelto
