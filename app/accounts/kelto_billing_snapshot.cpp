/*
 * Turns the billing response into usage figures, filling gaps from related keys. A figure that is
 * present is taken as given; an absent one comes from an older or more general key, or is computed
 * as quota minus use. The order of the assignments matters, since later fallbacks read fields set
 * earlier.
 */
#include "app/accounts/kelto_billing_snapshot.h"

#include <algorithm>
#include <cmath>

#include "engine/json_read.h"
#include "engine/json_lenient.h"
#include "engine/text.h"

namespace kelto {

namespace {

// Tests presence, not value: a key holding null counts as present and so blocks the fallback.
bool has(const Json& s, const char* key) { return s.is_object() && s.contains(key); }
qint64 intOf(const Json& s, const char* key) { return jsonread::lenientInt(s, key); }

// clamp(total − used, 0, total) that stays defined for a negative total.
qint64 leftOf(qint64 total, qint64 used) { return std::clamp(total - used, qint64(0), std::max(total, qint64(0))); }

}  // namespace

QString keltoDisplayName(const std::optional<QString>& name, const QString& fallback) {
    QString trimmed = text::trimmed(name.value_or(QString()));
    if (trimmed.isEmpty()) return fallback;
    // Both comparisons cover the whole trimmed name and ignore case, so a longer name that merely
    // starts with one of them passes unchanged.
    if (trimmed.compare(QLatin1String("wendrix"), Qt::CaseInsensitive) == 0) return QStringLiteral("Kelto");
    if (trimmed.compare(QLatin1String("wendrix desktop"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("Kelto Desktop");
    }
    return trimmed;
}

KeltoServiceAccess KeltoServiceAccess::fromJson(const Json& s) {
    KeltoServiceAccess a;
    a.displayName = keltoDisplayName(jsonread::optTextForm(s, "name"), QStringLiteral("Kelto"));
    // Only the JSON value true enables the service; a number or the text "true" does not.
    const Json* enabled = jsonread::member(s, "enabled");
    a.enabled = enabled && enabled->is_boolean() && enabled->get<bool>();
    a.quota = intOf(s, "quota");
    const qint64 used = intOf(s, "used");
    // With quota 100 and used 130 the difference of -30 is clamped to 0.
    a.remaining = has(s, "remaining") ? intOf(s, "remaining") : leftOf(a.quota, used);
    // With no weekly keys, quota 100 and used 30 give a weekly quota of 100, 30 used and 70
    // remaining.
    a.weeklyQuota = has(s, "weeklyQuota") ? intOf(s, "weeklyQuota") : a.quota;
    a.weeklyUsed = has(s, "weeklyUsed") ? intOf(s, "weeklyUsed") : used;
    a.weeklyRemaining = has(s, "weeklyRemaining") ? intOf(s, "weeklyRemaining") : leftOf(a.weeklyQuota, a.weeklyUsed);
    a.windowQuota = has(s, "windowQuota") ? intOf(s, "windowQuota") : intOf(s, "dailyQuota");
    a.windowUsed = has(s, "windowUsed") ? intOf(s, "windowUsed") : intOf(s, "dailyUsed");
    a.windowRemaining = has(s, "windowRemaining") ? intOf(s, "windowRemaining") : leftOf(a.windowQuota, a.windowUsed);
    a.windowHours = 24;
    // The first key present decides, even if its value is 0; the 24 stands only when none is
    // there.
    for (const char* key : {"quotaWindowHours", "windowHours", "dailyWindowHours"}) {
        if (has(s, key)) {
            a.windowHours = intOf(s, key);
            break;
        }
    }
    a.resetAt = jsonread::optTextForm(s, "resetAt");
    a.weeklyResetAt = jsonread::optTextForm(s, "weeklyResetAt");
    // Unlike the hours above, an empty text is passed over and the next key is tried.
    for (const char* key : {"quotaWindowResetAt", "windowResetAt", "dailyResetAt"}) {
        const auto text = jsonread::optTextForm(s, key);
        if (text && !text->isEmpty()) {
            a.windowResetAt = text;
            break;
        }
    }
    return a;
}

KeltoBillingSnapshot KeltoBillingSnapshot::fromJson(const Json& response) {
    return KeltoBillingSnapshot{KeltoServiceAccess::fromJson(jsonread::objectOrEmpty(response, "service"))};
}

}  // namespace kelto
