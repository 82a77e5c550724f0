/*
 * Checks the functions that turn a billing snapshot and an account session into what the account
 * surfaces show: percentages, plan windows, the quota notice, reset times, names, menu entries and
 * category icons. The helpers build snapshots and sessions from a few values, and the tests
 * compare the results with literal texts. Those texts depend on the time zone, the current date
 * and the interface language, so the fixture sets all three before each test. No widget is
 * created.
 */
#include <gtest/gtest.h>

#include <time.h>

#include "app/ui/string_table.h"
#include "app/workbench/account_usage.h"
#include "engine/date_time.h"
#include "engine/testing/test_support.h"

using namespace kelto;
using namespace kelto::accountusage;

namespace {

// Derives the used amounts as quota − remaining: (0, 0, 1000, 50) gives 950 used for the week, and
// a remaining of -3 gives 1003. A quota of 0 stands for a limit the plan does not have. The
// overall quota and remaining are left at their defaults; the summary test fills them in itself.
KeltoBillingSnapshot billing(qint64 windowQuota, qint64 windowRemaining, qint64 weeklyQuota, qint64 weeklyRemaining,
                             bool enabled = true) {
    KeltoBillingSnapshot b;
    b.service.displayName = "Kelto Pro";
    b.service.enabled = enabled;
    b.service.windowQuota = windowQuota;
    b.service.windowRemaining = windowRemaining;
    b.service.windowUsed = windowQuota - windowRemaining;
    b.service.weeklyQuota = weeklyQuota;
    b.service.weeklyRemaining = weeklyRemaining;
    b.service.weeklyUsed = weeklyQuota - weeklyRemaining;
    b.service.windowHours = 5;
    return b;
}

// Texts are stored as given, without trimming, so that the tests can pass padded and blank ones. A
// session counts as signed in when both id and token are non-empty.
AccountSession account(const QString& id, const QString& token, std::optional<QString> email = std::nullopt,
                       std::optional<QString> name = std::nullopt) {
    AccountSession a;
    a.accountId = id;
    a.accessToken = token;
    a.email = std::move(email);
    a.displayName = std::move(name);
    return a;
}

// Compares menus by value, which stays the same when the interface language changes the labels.
QStringList values(const QList<MenuChoice>& menu) {
    QStringList out;
    for (const MenuChoice& c : menu) out << c.value;
    return out;
}

struct AccountUsage : ::testing::Test {
    void SetUp() override {
        env.set("TZ", "Asia/Shanghai");
        // The C library may keep the zone it read earlier; tzset makes it take up the TZ set
        // above.
        tzset();
        S::setUiLanguage("中文");
        // Fixes "today" as 10 March 2026, which decides when a reset time reads 今天 and when its
        // year is left out.
        clock->setEpochMicros(DateTime::parse("2026-03-10T12:00:00")->epochMicros());
    }
    // The language is global and some tests switch to English; putting it back here also covers a
    // test that stops early.
    void TearDown() override { S::setUiLanguage("中文"); }
    test::ScopedEnv env;
    test::ScopedManualClock clock;
};

}  // namespace

TEST_F(AccountUsage, Percentages) {
    // Zero and below give 0%, a share under 0.1 gives "<0.1%", a share under 10 keeps one decimal
    // and the rest are whole numbers. The form is chosen before rounding: 9.96 is below 10 and so
    // becomes "10.0%", while 10 becomes "10%". Halves round up: 2.25 to 2.3 and 10.5 to 11.
    const std::pair<double, const char*> cases[] = {{-1, "0%"},     {0, "0%"},    {0.05, "<0.1%"}, {0.1, "0.1%"},
                                                    {2.25, "2.3%"}, {5, "5.0%"},  {9.96, "10.0%"}, {10, "10%"},
                                                    {10.5, "11%"},  {99.4, "99%"}};
    for (const auto& [p, text] : cases) EXPECT_EQ(formatUsagePercent(p), QString(text)) << p;
    // Without a quota there is nothing to divide by, so a dash pair stands in for the share.
    EXPECT_EQ(availablePercentOnly(5, 0), "--");
    // The share is held between 0 and 100, here from below.
    EXPECT_EQ(availablePercentOnly(-5, 100), "0%");
    EXPECT_EQ(availablePercentOnly(150, 100), "100%");  // above the quota
    EXPECT_EQ(availableUsageLabel(50, 1000, "本周"), "本周 5.0%");
    // Without a quota the period's label is dropped too.
    EXPECT_EQ(availableUsageLabel(50, 0, "本周"), "--");
}

TEST_F(AccountUsage, SummaryAndPlanUsage) {
    EXPECT_EQ(billingUsageSummary(std::nullopt, "prev"), "prev");
    KeltoBillingSnapshot b = billing(0, 0, 1000, 50);
    EXPECT_EQ(billingUsageSummary(b, "prev"), "本周 5.0%");
    b.service.quota = 200;
    // The overall quota goes before the weekly one and carries no label: 100 of 200 is "50%",
    // although the week still stands at 5.0%.
    b.service.remaining = 100;
    EXPECT_EQ(billingUsageSummary(b, "prev"), "50%");
    EXPECT_EQ(billingUsageSummary(billing(100, 20, 0, 0), "prev"), "窗口 20%");
    // A snapshot without any quota keeps the previous text, just as a missing snapshot does.
    EXPECT_EQ(billingUsageSummary(billing(0, 0, 0, 0), "prev"), "prev");

    // With no limits there is no plan at all, rather than a plan with an empty list.
    EXPECT_EQ(planUsageFromBilling(billing(0, 0, 0, 0)), std::nullopt);
    const std::optional<PlanUsage> plan = planUsageFromBilling(billing(100, 20, 1000, 50));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->planLabel(), "Kelto Pro");
    // The short window comes before the week; the size is asserted because both entries are
    // indexed next.
    ASSERT_EQ(plan->windows().size(), 2);
    EXPECT_EQ(plan->windows()[0].label, "5 小时窗口");
    EXPECT_EQ(plan->windows()[1].label, "本周");
    KeltoBillingSnapshot shortWindow = billing(100, 20, 0, 0);
    // Without a length in hours the label cannot name one and falls back to "the current window".
    shortWindow.service.windowHours = 0;
    EXPECT_EQ(planUsageFromBilling(shortWindow)->windows()[0].label, "当前窗口");
    S::setUiLanguage("English");
    EXPECT_EQ(planUsageFromBilling(billing(100, 20, 0, 0))->windows()[0].label, "5-hour limit");
}

TEST_F(AccountUsage, QuotaNotice) {
    // An empty title means that no notice is expected; the message is then not compared.
    struct Case {
        const char* name;
        KeltoBillingSnapshot billing;
        std::optional<QString> title;
        QString message;
    };
    // The limit is tested on the unrounded share: 100 of 1000 is 10% and warns, 105 is 10.5% and
    // does not. Zero or less remaining counts as exhausted, so -3 for the week wins over a window
    // that still has 50. Between two low limits the smaller share is named, 5% before 8%, and the
    // window is named when both are equal or both are used up.
    const Case cases[] = {
        {"weekly low", billing(0, 0, 1000, 50), QString("额度快用尽"), "本周 Kelto token 仅剩 5.0%。"},
        {"tiny share", billing(0, 0, 1'000'000, 500), QString("额度快用尽"), "本周 Kelto token 仅剩 <0.1%。"},
        {"exactly 10 %", billing(0, 0, 1000, 100), QString("额度快用尽"), "本周 Kelto token 仅剩 10%。"},
        {"10.5 %", billing(0, 0, 1000, 105), std::nullopt, ""},
        {"both exhausted", billing(100, 0, 1000, 0), QString("额度已用尽"), "当前窗口 Kelto token 额度已经没有了。"},
        {"week exhausted", billing(100, 50, 1000, -3), QString("额度已用尽"), "本周 Kelto token 额度已经没有了。"},
        {"lower ratio first", billing(100, 8, 1000, 50), QString("额度快用尽"), "本周 Kelto token 仅剩 5.0%。"},
        {"equal ratio: window", billing(100, 5, 1000, 50), QString("额度快用尽"), "当前窗口 Kelto token 仅剩 5.0%。"},
        {"both quotas zero", billing(0, 0, 0, 0), std::nullopt, ""},
        {"disabled", billing(0, 0, 1000, 50, false), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto notice = quotaSidebarNoticeFromBilling(c.billing);
        EXPECT_EQ(notice.has_value(), c.title.has_value()) << c.name;
        // Reached after the presence check above has reported a mismatch; it keeps either empty
        // optional from being dereferenced.
        if (!notice || !c.title) continue;
        EXPECT_EQ(notice->title, *c.title) << c.name;
        EXPECT_EQ(notice->message, c.message) << c.name;
        EXPECT_EQ(notice->exhausted, *c.title == "额度已用尽") << c.name;
        EXPECT_EQ(notice->tone, notice->exhausted ? KeltoNoticeTone::danger : KeltoNoticeTone::warning) << c.name;
    }
    EXPECT_EQ(quotaSidebarNoticeFromBilling(std::nullopt), std::nullopt);

    KeltoBillingSnapshot b = billing(0, 0, 1000, 50);
    b.service.weeklyResetAt = "2026-03-10T20:05:00";
    const QuotaSidebarNoticeData n = *quotaSidebarNoticeFromBilling(b);
    EXPECT_EQ(n.resetText, "今天 20:05");
    // The key joins title, message and reset time, so a change in any of them makes a new key, and
    // a notice closed under the old one can show again.
    EXPECT_EQ(quotaSidebarNoticeDismissKey(n), "额度快用尽\n本周 Kelto token 仅剩 5.0%。\n今天 20:05");
}

TEST_F(AccountUsage, ResetMoments) {
    // A time without a zone is taken as local, and one ending in Z is shifted by Shanghai's eight
    // hours: 00:05 becomes 08:05. Today's date is replaced by a word, another day of this year
    // loses its year, and a day of another year keeps it. Unreadable, blank and missing texts all
    // give 未知.
    const std::pair<std::optional<QString>, const char*> cases[] = {
        {QString("2026-03-10T08:05:00"), "今天 08:05"},
        {QString("2026-03-10T00:05:00Z"), "今天 08:05"},  // UTC read as local
        {QString("2026-05-06T08:05:00"), "5月6日 08:05"},
        {QString("2025-12-31T23:59:00"), "2025年12月31日 23:59"},
        {QString("x"), "未知"},
        {QString("   "), "未知"},
        {std::nullopt, "未知"},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(resetActualMoment(text), QString(want)) << text.value_or("null").toStdString();
    EXPECT_EQ(parseIsoLocal(QString("")), std::nullopt);
}

TEST_F(AccountUsage, NamesAndInitials) {
    // A missing id or token means signed out, even with an e-mail present. Otherwise the trimmed
    // display name is used, then the part of the e-mail before the @, then a fixed name. With
    // nothing before the @, as in "@x", or no @ at all, the whole address is used.
    const std::pair<std::optional<AccountSession>, const char*> cases[] = {
        {std::nullopt, "尚未登录"},
        {account("", "t", QString("a@b.c")), "尚未登录"},
        {account("id", "", QString("a@b.c")), "尚未登录"},
        {account("id", "t", QString(" ann@x.test "), QString("  ")), "ann"},
        {account("id", "t", QString("@x"), std::nullopt), "@x"},
        {account("id", "t", QString("bob"), std::nullopt), "bob"},
        {account("id", "t", std::nullopt, QString(" Zoë ")), "Zoë"},
        {account("id", "t"), "ZEMTREL"},
    };
    for (const auto& [a, want] : cases) EXPECT_EQ(nameOf(a), QString::fromUtf8(want)) << want;
    EXPECT_EQ(initialOf("  "), "?");
    EXPECT_EQ(initialOf(" ann"), "A");
    EXPECT_EQ(initialOf("张三"), "张");
    // This letter takes two UTF-16 units, so taking the first QChar alone would give half a
    // character.
    EXPECT_EQ(initialOf(QString::fromUtf8("𝒜bc")), QString::fromUtf8("𝒜"));  // a whole code point
}

TEST_F(AccountUsage, UsageDetailNamesTheMostUsedWindow) {
    EXPECT_EQ(usageDetail(billing(0, 0, 1000, 50)), QString("本周已用 95%"));
    // The window is 50% used and the week 95%, so the week is named.
    EXPECT_EQ(usageDetail(billing(100, 50, 1000, 50)), QString("本周已用 95%"));
    EXPECT_EQ(usageDetail(billing(100, 50, 1000, 500)), QString("5 小时窗口已用 50%"));  // a tie: the earlier
    EXPECT_EQ(usageDetail(billing(0, 0, 0, 0)), std::nullopt);
    KeltoBillingSnapshot over = billing(0, 0, 1000, 0);
    over.service.weeklyUsed = 5000;  // above the quota
    // 5000 of 1000 would be 500%; the share stops at 100%.
    EXPECT_EQ(usageDetail(over), QString("本周已用 100%"));
    S::setUiLanguage("English");
    EXPECT_EQ(usageDetail(billing(0, 0, 1000, 50)), QString("Weekly 95% used"));
}

TEST_F(AccountUsage, AccountMenu) {
    // The padded e-mail shows that the menu trims it.
    const AccountSession in = account("id", "t", QString(" a@x.test "), QString("Ann"));
    const QList<MenuChoice> menu = accountMenuChoices(in, billing(0, 0, 1000, 50), AccountMenuForm::standard);
    EXPECT_EQ(values(menu), (QStringList{"settings", "usage", "changelog", "signout"}));
    EXPECT_EQ(menu[0].shortcut, QString("⌘,"));
    EXPECT_EQ(menu[0].extra.toString(), "a@x.test");
    EXPECT_EQ(menu[1].subtitle, QString("本周已用 95%"));
    EXPECT_TRUE(menu[2].dividerBefore && menu[3].dividerBefore);

    const QList<MenuChoice> out = accountMenuChoices(std::nullopt, std::nullopt, AccountMenuForm::standard);
    // Signed out, the usage and sign-out entries are gone.
    EXPECT_EQ(values(out), (QStringList{"settings", "changelog"}));
    EXPECT_EQ(out[0].extra.toString(), "尚未登录");  // the name when there is no e-mail

    // The classic form carries only a signed-in, non-empty e-mail.
    EXPECT_EQ(accountMenuChoices(in, std::nullopt, AccountMenuForm::classic)[0].extra.toString(), "a@x.test");
    EXPECT_FALSE(accountMenuChoices(account("id", "t", QString(" ")), std::nullopt, AccountMenuForm::classic)[0]
                     .extra.isValid());
    // An address alone is not enough: with id and token empty the session is signed out.
    EXPECT_FALSE(accountMenuChoices(account("", "", QString("a@x.test")), std::nullopt, AccountMenuForm::classic)[0]
                     .extra.isValid());

    QStringList calls;
    AccountMenuActions a{[&] { calls << "settings"; }, [&](const QString& l) { calls << "category " + l; },
                         [&] { calls << "signout"; }};
    // Usage and changelog have no callback of their own; they open the settings at the account and
    // about categories. The unknown value adds nothing, so five values leave four calls.
    for (const char* v : {"settings", "usage", "changelog", "signout", "other"}) handleAccountMenu(v, a);
    EXPECT_EQ(calls, (QStringList{"settings", "category 账号", "category 关于", "signout"}));
}

TEST_F(AccountUsage, CategoryGlyphs) {
    // Labels are matched in both languages and by a word within them, as "Test runs" shows. Labels
    // that fit no rule, the empty one included, get the folder.
    const std::pair<const char*, KeltoGlyph> cases[] = {
        {"常规", KeltoGlyph::settings},
        {"General", KeltoGlyph::settings},
        {"账号", KeltoGlyph::account},
        {"Appearance", KeltoGlyph::appearance},
        {"权限", KeltoGlyph::permissions},
        {"Model", KeltoGlyph::model},
        {"记忆", KeltoGlyph::memory},
        {"Archived", KeltoGlyph::archive},
        {"快捷键", KeltoGlyph::shortcuts},
        {"About", KeltoGlyph::about},
        {"日报", KeltoGlyph::automation},
        {"Weekly", KeltoGlyph::automation},
        {"监控", KeltoGlyph::search},
        {"Paused", KeltoGlyph::close},
        {"设计", KeltoGlyph::edit},
        {"Docs", KeltoGlyph::folder},
        {"MCP", KeltoGlyph::skills},
        {"测试", KeltoGlyph::skills},
        {"Test runs", KeltoGlyph::skills},
        {"其他", KeltoGlyph::folder},
        {"", KeltoGlyph::folder},
        // The first rule wins: "Account model" is an account.
        {"Account model", KeltoGlyph::account},
    };
    for (const auto& [label, glyph] : cases)
        EXPECT_EQ(glyphForSidebarCategory(QString::fromUtf8(label)), glyph) << label;
    // These labels have icons of their own, matched exactly: the lower-case "installed" below
    // finds none.
    for (const char* label : {"已安装", "Installed", "探索", "Explore", "工具连接", "Connections", "Tool connections"})
        EXPECT_TRUE(iconForSidebarCategory(QString::fromUtf8(label))) << label;
    EXPECT_FALSE(iconForSidebarCategory("installed"));
    EXPECT_NE(iconForSidebarCategory("已安装"), iconForSidebarCategory("探索"));
}
