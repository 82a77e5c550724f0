/*
 * Turns the billing snapshot and the account session into short texts, a quota notice and the
 * account menu. A window whose quota is zero or less counts as absent throughout. The notice and
 * the summary start from remaining amounts, while the plan usage and the menu's usage line start
 * from used amounts. The menu builder and its handler are tied only by the value strings, so a
 * renamed value must change in both. Nothing is stored between calls, but reset texts depend on
 * the current clock.
 */
#include "app/workbench/account_usage.h"

#include <algorithm>

#include "app/workbench/workbench_glyphs.h"
#include "app/workbench/workbench_texts.h"
#include "engine/clock.h"
#include "engine/date_time.h"
#include "engine/text.h"

namespace kelto::accountusage {

namespace {

using wbtext::pick;

// One quota window in the form in which the sidebar notice filters and compares it.
struct QuotaWindowStatus {
    QString label;
    qint64 remaining = 0;
    qint64 quota = 0;
    std::optional<QString> resetTime;
    int order = 0;

    // Share left, from 0 to 1. A window without a quota counts as full, so it can't look low, and
    // the clamp turns -5 of 100 into 0 and 120 of 100 into 1.
    double remainingRatio() const {
        if (quota < 1) return 1.0;
        return std::clamp(double(remaining) / double(quota), 0.0, 1.0);
    }
};

// Pads with zeros to at least two decimal digits, so 7 gives "07".
QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

}  // namespace

QString formatUsagePercent(double p) {
    // The negated test also catches NaN, for which each comparison is false.
    if (!(p > 0)) return QStringLiteral("0%");
    // With one decimal, 0.04 would print as "0.0%" and look like nothing at all.
    if (p < 0.1) return QStringLiteral("<0.1%");
    // The branch is chosen before rounding, so 9.96 gives "10.0%" while 10 gives "10%".
    if (p < 10) return QString::number(p, 'f', 1) + QLatin1Char('%');
    return QString::number(p, 'f', 0) + QLatin1Char('%');
}

QString availablePercentOnly(qint64 remaining, qint64 quota) {
    // This has to come before the clamp and the division: a negative quota would make the clamp's
    // bounds cross, which is undefined, and zero can't divide.
    if (quota < 1) return QStringLiteral("--");
    // Overdrawn or surplus amounts are pulled into the quota first; 30 of 200 gives "15%" and -3
    // of 200 gives "0%".
    return formatUsagePercent(double(std::clamp<qint64>(remaining, 0, quota)) / double(quota) * 100.0);
}

QString availableUsageLabel(qint64 remaining, qint64 quota, const QString& prefix) {
    QString percent = availablePercentOnly(remaining, quota);
    // The "--" placeholder is returned bare, so a prefix is never shown without a number after it.
    if (prefix.isEmpty() || percent == QLatin1String("--")) return percent;
    return prefix + QLatin1Char(' ') + percent;
}

// The first positive quota decides and the later ones aren't consulted, even when less is left in
// them. With no general quota and 40 of 100 left for the week, the result is "本周 40%".
QString billingUsageSummary(const std::optional<KeltoBillingSnapshot>& billing, const QString& fallback) {
    if (!billing) return fallback;
    const KeltoServiceAccess& s = billing->service;
    if (s.quota > 0) return availableUsageLabel(s.remaining, s.quota);
    if (s.weeklyQuota > 0) return availableUsageLabel(s.weeklyRemaining, s.weeklyQuota, QStringLiteral("本周"));
    if (s.windowQuota > 0) return availableUsageLabel(s.windowRemaining, s.windowQuota, QStringLiteral("窗口"));
    return fallback;
}

std::optional<PlanUsage> planUsageFromBilling(const std::optional<KeltoBillingSnapshot>& billing) {
    if (!billing) return std::nullopt;
    const KeltoServiceAccess& s = billing->service;
    QList<PlanUsageWindow> windows;
    if (s.windowQuota > 0) {
        // A length below one hour can't be named, so the label turns generic; 5 gives "5-hour
        // limit" or "5 小时窗口".
        const QString label = s.windowHours < 1 ? pick("当前窗口", "Current window")
                              : S::isEn()       ? QString::number(s.windowHours) + QStringLiteral("-hour limit")
                                                : QString::number(s.windowHours) + QStringLiteral(" 小时窗口");
        // A missing reset time is passed on as an empty string.
        windows << PlanUsageWindow{label, s.windowUsed, s.windowQuota, s.windowResetAt.value_or(QString())};
    }
    if (s.weeklyQuota > 0)
        windows << PlanUsageWindow{pick("本周", "Weekly"), s.weeklyUsed, s.weeklyQuota,
                                   s.weeklyResetAt.value_or(QString())};
    // Without a single window there is no plan, which usageDetail in turn reports as no detail.
    if (windows.isEmpty()) return std::nullopt;
    return PlanUsage::create(s.displayName, windows);
}

// Works in two passes: a used-up window is reported first, and only when there is none does the
// lowest window within the warning limit count. At most one notice results, and none for a
// disabled service.
std::optional<QuotaSidebarNoticeData> quotaSidebarNoticeFromBilling(
    const std::optional<KeltoBillingSnapshot>& billing) {
    if (!billing || !billing->service.enabled) return std::nullopt;
    const KeltoServiceAccess& s = billing->service;
    QList<QuotaWindowStatus> kept;
    // The order of this list matters: the current window precedes the weekly one, so it is the one
    // named when both are used up.
    for (const QuotaWindowStatus& st :
         {QuotaWindowStatus{QStringLiteral("当前窗口"), s.windowRemaining, s.windowQuota, s.windowResetAt, 0},
          QuotaWindowStatus{QStringLiteral("本周"), s.weeklyRemaining, s.weeklyQuota, s.weeklyResetAt, 1}})
        if (st.quota > 0) kept << st;
    for (const QuotaWindowStatus& st : kept) {
        // A negative remainder counts as used up too.
        if (st.remaining > 0) continue;
        return QuotaSidebarNoticeData{QStringLiteral("额度已用尽"),
                                      st.label + QStringLiteral(" Kelto token 额度已经没有了。"),
                                      resetActualMoment(st.resetTime), KeltoNoticeTone::danger, true};
    }
    QList<QuotaWindowStatus> low;
    // The limit is inclusive: 10 of 100 left gives a warning, 11 of 100 does not.
    for (const QuotaWindowStatus& st : kept)
        if (st.remainingRatio() <= 0.1) low << st;
    if (low.isEmpty()) return std::nullopt;
    // Puts the smallest share first. The sort is stable, so with equal shares the current window
    // stays ahead of the weekly one.
    std::stable_sort(low.begin(), low.end(), [](const QuotaWindowStatus& a, const QuotaWindowStatus& b) {
        return a.remainingRatio() < b.remainingRatio();
    });
    const QuotaWindowStatus& st = low.first();
    return QuotaSidebarNoticeData{QStringLiteral("额度快用尽"),
                                  st.label + QStringLiteral(" Kelto token 仅剩 ") +
                                      formatUsagePercent(st.remainingRatio() * 100) + QStringLiteral("。"),
                                  resetActualMoment(st.resetTime), KeltoNoticeTone::warning, false};
}

// Built from the visible texts, so the key changes with them: a drop from "5.0%" to "4.0%" gives a
// new key, and so does a reset text that turns from a date into "今天". Tone and the exhausted flag
// are not part of it.
QString quotaSidebarNoticeDismissKey(const QuotaSidebarNoticeData& n) {
    return n.title + QLatin1Char('\n') + n.message + QLatin1Char('\n') + n.resetText;
}

std::optional<QDateTime> parseIsoLocal(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString t = text::trimmed(*text);
    if (t.isEmpty()) return std::nullopt;
    const std::optional<DateTime> parsed = DateTime::parse(t);
    if (!parsed) return std::nullopt;
    // The time passes through the epoch, so a text with its own UTC offset comes out as the local
    // wall-clock time of the same instant.
    return QDateTime::fromMSecsSinceEpoch(parsed->epochMillis(), Qt::LocalTime);
}

// Shows as much of the date as is needed: none for today, month and day within this year, and the
// year in front otherwise.
QString resetActualMoment(const std::optional<QString>& text) {
    const std::optional<QDateTime> at = parseIsoLocal(text);
    if (!at) return QStringLiteral("未知");
    // Now is taken in local time like the parsed moment; the two dates could not be compared
    // otherwise. Microseconds are divided down to the milliseconds Qt expects.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::current().epochMicros() / 1000, Qt::LocalTime);
    const QDate d = at->date();
    const QString hm = twoDigits(at->time().hour()) + QLatin1Char(':') + twoDigits(at->time().minute());
    if (d == now.date()) return QStringLiteral("今天 ") + hm;
    QString md = QStringLiteral("%1月%2日 ").arg(d.month()).arg(d.day()) + hm;
    if (d.year() == now.date().year()) return md;
    return QStringLiteral("%1年").arg(d.year()) + md;
}

bool isSignedIn(const std::optional<AccountSession>& account) {
    return account && !account->accountId.isEmpty() && !account->accessToken.isEmpty();
}

// Falls back step by step: trimmed display name, the email's part before "@", the whole email,
// then a fixed name.
QString nameOf(const std::optional<AccountSession>& account) {
    if (!isSignedIn(account)) return pick("尚未登录", "Not signed in");
    QString display = text::trimmed(account->displayName.value_or(QString()));
    if (!display.isEmpty()) return display;
    QString email = text::trimmed(account->email.value_or(QString()));
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    // An "@" at position 0 has nothing before it, so such an email is shown whole instead of
    // giving an empty name.
    if (at > 0) return email.left(at);
    if (!email.isEmpty()) return email;
    return QStringLiteral("ZEMTREL");
}

QString initialOf(const QString& name) {
    const QString t = text::trimmed(name);
    if (t.isEmpty()) return QStringLiteral("?");
    // A character outside the basic plane, such as an emoji, takes two UTF-16 units; taking one
    // would leave half a pair.
    const int units = t.at(0).isHighSurrogate() && t.size() > 1 && t.at(1).isLowSurrogate() ? 2 : 1;
    return t.left(units).toUpper();
}

std::optional<QString> usageDetail(const std::optional<KeltoBillingSnapshot>& billing) {
    const std::optional<PlanUsage> plan = planUsageFromBilling(billing);
    if (!plan) return std::nullopt;
    const PlanUsageWindow* best = nullptr;
    // Starts below zero so that a window with nothing used still becomes the best one.
    double bestShare = -1;
    for (const PlanUsageWindow& w : plan->windows()) {
        // Keeps the division below from a zero or negative limit.
        if (w.limit <= 0) continue;
        const double share = std::clamp(double(w.used) / double(w.limit), 0.0, 1.0);
        // The strict comparison keeps the earlier window when two shares are equal.
        if (share > bestShare) {
            best = &w;
            bestShare = share;
        }
    }
    if (!best) return std::nullopt;
    // 190 of 200 used gives 95; the clamp above holds overuse at 100.
    const qint64 percent = qRound64(bestShare * 100);
    if (S::isEn()) return best->label + QStringLiteral(" %1% used").arg(percent);
    return best->label + QStringLiteral("已用 %1%").arg(percent);
}

// Settings and changelog appear for everyone, usage and sign-out only when signed in.
QList<MenuChoice> accountMenuChoices(const std::optional<AccountSession>& account,
                                     const std::optional<KeltoBillingSnapshot>& billing, AccountMenuForm form) {
    const bool signedIn = isSignedIn(account);
    QList<MenuChoice> menu;
    MenuChoice settings;
    settings.shortcut = QStringLiteral("⌘,");
    settings.value = QStringLiteral("settings");
    settings.label = pick("设置", "Settings");
    const QString email = account ? text::trimmed(account->email.value_or(QString())) : QString();
    // The classic form shows the email only for a signed-in account. The other form shows it
    // whenever the session has one, even without a token, and else the name, which reads "Not
    // signed in" for a signed-out account.
    if (form == AccountMenuForm::classic) {
        if (signedIn && !email.isEmpty()) settings.extra = email;
    } else {
        settings.extra = email.isEmpty() ? nameOf(account) : email;
    }
    menu << settings;
    if (signedIn) {
        MenuChoice usage;
        usage.value = QStringLiteral("usage");
        usage.label = pick("用量", "Usage");
        // Stays unset when no window has a quota, so the row then has no second line.
        usage.subtitle = usageDetail(billing);
        menu << usage;
    }
    MenuChoice changelog;
    changelog.value = QStringLiteral("changelog");
    changelog.label = pick("更新记录", "Changelog");
    changelog.dividerBefore = true;
    menu << changelog;
    if (signedIn) {
        MenuChoice out;
        out.value = QStringLiteral("signout");
        out.label = pick("退出登录", "Sign out");
        out.dividerBefore = true;
        menu << out;
    }
    return menu;
}

// Counterpart of accountMenuChoices. Usage and changelog open a settings category, chosen by its
// label; an unset callback or an unknown value does nothing.
void handleAccountMenu(const QString& value, const AccountMenuActions& a) {
    if (value == QLatin1String("settings")) {
        if (a.openSettings) a.openSettings();
    } else if (value == QLatin1String("usage")) {
        if (a.openSettingsCategory) a.openSettingsCategory(S::account());
    } else if (value == QLatin1String("changelog")) {
        if (a.openSettingsCategory) a.openSettingsCategory(S::about());
    } else if (value == QLatin1String("signout")) {
        if (a.signOut) a.signOut();
    }
}

KeltoGlyph glyphForSidebarCategory(const QString& label) {
    // The English keywords are lower case, so they are compared with the lowered label; the
    // Chinese ones are compared with the label as given.
    const QString lower = label.toLower();
    struct Rule {
        const char* en;
        const char* zh;
        KeltoGlyph glyph;
    };
    static const Rule rules[] = {
        {"general", "常规", KeltoGlyph::settings},      {"account", "账号", KeltoGlyph::account},
        {"appearance", "外观", KeltoGlyph::appearance}, {"permission", "权限", KeltoGlyph::permissions},
        {"model", "模型", KeltoGlyph::model},           {"memory", "记忆", KeltoGlyph::memory},
        {"archive", "归档", KeltoGlyph::archive},       {"shortcut", "快捷", KeltoGlyph::shortcuts},
        {"about", "关于", KeltoGlyph::about},           {"daily", "日报", KeltoGlyph::automation},
        {"weekly", "周报", KeltoGlyph::automation},     {"monitor", "监控", KeltoGlyph::search},
        {"paused", "暂停", KeltoGlyph::close},          {"design", "设计", KeltoGlyph::edit},
        {"docs", "文档", KeltoGlyph::folder},           {"mcp", "测试", KeltoGlyph::skills},
        {"test", "测试", KeltoGlyph::skills},
    };
    // The first matching rule wins, so the table's order is part of the result: "Weekly model"
    // gets the model glyph because that rule stands before "weekly". Keywords match inside longer
    // words, as "permission" does in "Permissions".
    for (const Rule& r : rules)
        if (lower.contains(QLatin1String(r.en)) || label.contains(QString::fromUtf8(r.zh))) return r.glyph;
    return KeltoGlyph::folder;
}

// Compares whole labels, case included, unlike the keyword search above; "My Explore" gets no icon
// here.
std::optional<IconGlyph> iconForSidebarCategory(const QString& label) {
    if (label == QStringLiteral("已安装") || label == QLatin1String("Installed")) return wbglyph::kPackage;
    if (label == QStringLiteral("探索") || label == QLatin1String("Explore")) return wbglyph::kCompass;
    if (label == QStringLiteral("工具连接") || label == QLatin1String("Connections") ||
        label == QLatin1String("Tool connections"))
        return wbglyph::kPlug;
    return std::nullopt;
}

}  // namespace kelto::accountusage
