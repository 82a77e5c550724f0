#pragma once

// The account's texts around the sidebars: usage percentages, the plan usage
// of the billing snapshot, the quota notice and its dismissal key, reset
// times, the account's name and initial, the account menu and the glyphs of
// a settings-like section's categories.

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "app/accounts/account_session.h"
#include "app/accounts/kelto_billing_snapshot.h"
#include "app/ui/icon_glyph.h"
#include "app/ui/kelto_glyph.h"
#include "app/ui/menu_choice.h"
#include "app/ui/plan_usage.h"
#include "app/ui/service_notice.h"

namespace kelto {

struct QuotaSidebarNoticeData {
    QString title;
    QString message;
    QString resetText;
    KeltoNoticeTone tone = KeltoNoticeTone::warning;
    bool exhausted = false;

    friend bool operator==(const QuotaSidebarNoticeData&, const QuotaSidebarNoticeData&) = default;
};

namespace accountusage {

// "0%", "<0.1%", one decimal below 10, whole numbers from 10.
QString formatUsagePercent(double percent);
// The remaining share of `quota`, "--" without a quota.
QString availablePercentOnly(qint64 remaining, qint64 quota);
QString availableUsageLabel(qint64 remaining, qint64 quota, const QString& prefix = {});
// The general, weekly or window remaining share, else `fallback`.
QString billingUsageSummary(const std::optional<KeltoBillingSnapshot>& billing, const QString& fallback);
std::optional<PlanUsage> planUsageFromBilling(const std::optional<KeltoBillingSnapshot>& billing);

std::optional<QuotaSidebarNoticeData> quotaSidebarNoticeFromBilling(const std::optional<KeltoBillingSnapshot>& billing);
QString quotaSidebarNoticeDismissKey(const QuotaSidebarNoticeData& notice);

// Local time of an ISO-8601 text; none for blank or unparsable text.
std::optional<QDateTime> parseIsoLocal(const std::optional<QString>& text);
// "今天 08:05", "5月6日 08:05", "2025年5月6日 08:05" or "未知", against Clock::current().
QString resetActualMoment(const std::optional<QString>& text);

// Account id and access token both present.
bool isSignedIn(const std::optional<AccountSession>& account);
QString nameOf(const std::optional<AccountSession>& account);
// "?" for a blank name, else its first code point upper-cased.
QString initialOf(const QString& name);
// The most used window as "本周已用 95%" / "Weekly 95% used"; none without one.
std::optional<QString> usageDetail(const std::optional<KeltoBillingSnapshot>& billing);

enum class AccountMenuForm { standard, classic };
QList<MenuChoice> accountMenuChoices(const std::optional<AccountSession>& account,
                                     const std::optional<KeltoBillingSnapshot>& billing, AccountMenuForm form);
struct AccountMenuActions {
    std::function<void()> openSettings;
    std::function<void(const QString& categoryLabel)> openSettingsCategory;
    std::function<void()> signOut;
};
void handleAccountMenu(const QString& value, const AccountMenuActions& actions);

KeltoGlyph glyphForSidebarCategory(const QString& label);
// The three categories with icons of their own; none for the others.
std::optional<IconGlyph> iconForSidebarCategory(const QString& label);

}  // namespace accountusage

}  // namespace kelto
