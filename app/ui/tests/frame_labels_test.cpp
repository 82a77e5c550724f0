/*
 * Pins the text shown for relative times, project time labels, message dates and model names by
 * running tables of inputs against expected strings. The fixture puts a hand-set clock in place of
 * the current one, so ages are measured from a fixed moment. Tests that depend on wording switch
 * the interface language through a scoped object, which must stay alive while the formatter runs.
 * The model name test needs neither clock nor language and stands outside the fixture.
 */
#include <gtest/gtest.h>

#include "app/ui/string_table.h"
#include "app/ui/time_labels.h"
#include "engine/clock.h"
#include "engine/date_time.h"

namespace kelto {
namespace {

// Switches the language for one scope. The initializer list reads the old value before the body
// sets the new one; the destructor puts it back, so a row leaves no language behind for the next.
class Language {
public:
    explicit Language(const char* language) : m_old(S::uiLanguage()) { S::setUiLanguage(QString::fromUtf8(language)); }
    ~Language() { S::setUiLanguage(m_old); }

private:
    QString m_old;
};

// The parse result is dereferenced without a check, so pass only well-formed literals.
DateTime local(const char* iso) { return *DateTime::parse(QString::fromUtf8(iso)); }

// The clock is installed by address, so TearDown has to clear the pointer before the fixture, and
// the clock with it, is destroyed.
class FrameLabels : public ::testing::Test {
protected:
    void SetUp() override { Clock::setCurrent(&clock); }
    void TearDown() override { Clock::setCurrent(nullptr); }
    void nowAt(const char* iso) { clock.setEpochMicros(local(iso).epochMicros()); }
    // Counts back from the clock in microseconds. A negative argument gives a future time: -3600
    // is one hour ahead.
    DateTime ago(qint64 seconds) { return DateTime::fromEpochMicros(clock.epochMicros() - seconds * 1'000'000); }
    ManualClock clock;
};

TEST_F(FrameLabels, SidebarRelativeTime) {
    struct Row {
        qint64 secondsAgo;
        const char* zh;
        const char* en;
    };
    // Rows sit on both sides of each change of unit: 59 and 60 seconds, 3599 and 3600, 86399 and
    // 86400, 29 and 30 days. Counts round down, and a month is 30 days, so 400 days give 13 months
    // and no year unit appears. A future time reads as just now.
    const Row rows[] = {
        {-3600, "刚刚", "just now"},       {0, "刚刚", "just now"},
        {59, "刚刚", "just now"},          {60, "1分钟", "1m"},
        {3599, "59分钟", "59m"},           {3600, "1小时", "1h"},
        {86399, "23小时", "23h"},          {86400, "1天", "1d"},
        {29LL * 86400, "29天", "29d"},     {30LL * 86400, "1个月", "1mo"},
        {45LL * 86400, "1个月", "1mo"},    {61LL * 86400, "2个月", "2mo"},
        {400LL * 86400, "13个月", "13mo"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.secondsAgo);
        {
            Language zh("简体中文");
            EXPECT_EQ(formatSidebarRelativeTime(ago(row.secondsAgo)), QString::fromUtf8(row.zh));
        }
        Language en("English");
        EXPECT_EQ(formatSidebarRelativeTime(ago(row.secondsAgo)), QString::fromUtf8(row.en));
    }
}

TEST_F(FrameLabels, LocalizedProjectTimeLabel) {
    struct Row {
        const char* language;
        const char* label;
        const char* expected;
    };
    // A number may be parted from its unit by a space ("4 mo"), but the unit is case-sensitive:
    // "3H" comes back as it was. Whole words are matched trimmed and in any case, as "  Just NOW
    // " shows. A label that isn't recognised returns untouched, outer spaces included.
    const Row rows[] = {
        {"English", "3 小时", "3h"},
        {"English", "12分", "12m"},
        {"English", "2周", "2w"},
        {"English", "1个月", "1mo"},
        {"English", "刚刚", "Just now"},
        {"English", "最近", "Recent"},
        {"English", "已归档", "Archived"},
        {"English", "3h", "3h"},
        {"English", " 5 weeks ", " 5 weeks "},
        {"简体中文", "3h", "3小时"},
        {"简体中文", "4 mo", "4个月"},
        {"简体中文", "10d", "10天"},
        {"简体中文", "1w", "1周"},
        {"简体中文", "5m", "5分钟"},
        {"简体中文", "5 weeks", "5 weeks"},
        {"简体中文", "3H", "3H"},
        {"简体中文", "最近", "最近"},
        {"简体中文", "  Just NOW  ", "刚刚"},
        {"简体中文", " Recent", "最近"},
        {"简体中文", "ARCHIVED", "已归档"},
        {"简体中文", "", ""},
        {"简体中文", "3h\n", "3小时"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.language) + " " + row.label);
        Language language(row.language);
        const QString expected = QString::fromUtf8(row.expected);
        // For these two the literal only selects the branch: the result is compared with the
        // string table's text in the row's language, which is still set here.
        if (std::string(row.expected) == "Just now" || std::string(row.expected) == "Archived") {
            EXPECT_EQ(localizedProjectTimeLabel(QString::fromUtf8(row.label)),
                      std::string(row.expected) == "Just now" ? S::justNow() : S::archivedTime());
        } else {
            EXPECT_EQ(localizedProjectTimeLabel(QString::fromUtf8(row.label)), expected);
        }
    }
}

TEST_F(FrameLabels, MessageDateTime) {
    // With now in 2026, dates of that year drop the year, even one still to come such as 31
    // December. The days just outside it, in 2027, and those of 2024 keep it. Seconds are cut, not
    // rounded: 07:03:59 prints 07:03.
    nowAt("2026-06-15T12:00:00");
    EXPECT_EQ(formatMessageDateTime(local("2026-01-05T07:03:59")), QStringLiteral("01-05 07:03"));
    EXPECT_EQ(formatMessageDateTime(local("2026-03-07T09:05:00")), QStringLiteral("03-07 09:05"));
    EXPECT_EQ(formatMessageDateTime(local("2026-12-31T23:59:00")), QStringLiteral("12-31 23:59"));
    EXPECT_EQ(formatMessageDateTime(local("2024-12-31T23:59:00")), QStringLiteral("2024-12-31 23:59"));
    EXPECT_EQ(formatMessageDateTime(local("2027-01-01T00:00:00")), QStringLiteral("2027-01-01 00:00"));
    // A UTC value is still printed in local time.
    EXPECT_EQ(formatMessageDateTime(local("2026-01-05T07:03:00").toUtc()), QStringLiteral("01-05 07:03"));
}

TEST(SplitModelName, Table) {
    struct Row {
        const char* model;
        const char* label;
        const char* vendor;  // nullptr: none
    };
    // Only the part after the last "::" counts. A known vendor is split off and the rest is spaced
    // and capitalised; an unknown one leaves the name whole. So does a bare number after the
    // vendor: "gemini-2.5" stays whole, while "gemini-2.5-pro" splits.
    const Row rows[] = {
        {"deepseek-chat", "Chat", "DeepSeek"},
        {"bedrock::us-east::claude-sonnet-4-5", "Sonnet 4 5", "Claude"},
        {"qwen-v2.5-max", "V2.5 Max", "Qwen"},
        {"gemini-2.5", "gemini-2.5", nullptr},
        {"gemini-2.5-pro", "2.5 Pro", "Gemini"},
        {"llama-3-70b", "llama-3-70b", nullptr},
        {"mistral", "mistral", nullptr},
        {"  OpenAI/gpt_4o  ", "Gpt 4o", "OpenAI"},
        {"MiniMax - m1", "M1", "MiniMax"},
        {"kimi-V2", "V2", "Kimi"},
        {"", "", nullptr},
        {"::", "", nullptr},
        {"---", "---", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.model);
        const auto [label, vendor] = splitModelName(QString::fromUtf8(row.model));
        EXPECT_EQ(label, QString::fromUtf8(row.label));
        if (row.vendor) {
            EXPECT_EQ(vendor, QString::fromUtf8(row.vendor));
        } else {
            // No vendor must be an empty optional; one holding an empty string would fail.
            EXPECT_EQ(vendor, std::nullopt);
        }
    }
}

}  // namespace
}  // namespace kelto
