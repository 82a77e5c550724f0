#pragma once
// The account's usage figures as the billing response gives them.
#include <QString>
#include <optional>

#include "engine/json.h"

namespace kelto {

struct KeltoServiceAccess {
    QString displayName;
    bool enabled = false;
    qint64 quota = 0;
    qint64 remaining = 0;
    qint64 weeklyQuota = 0;
    qint64 weeklyUsed = 0;
    qint64 weeklyRemaining = 0;
    qint64 windowQuota = 0;
    qint64 windowUsed = 0;
    qint64 windowRemaining = 0;
    qint64 windowHours = 24;
    std::optional<QString> resetAt;
    std::optional<QString> weeklyResetAt;
    std::optional<QString> windowResetAt;

    static KeltoServiceAccess fromJson(const Json& object);
    friend bool operator==(const KeltoServiceAccess&, const KeltoServiceAccess&) = default;
};

struct KeltoBillingSnapshot {
    KeltoServiceAccess service;

    // From the whole billing response; only its "service" member is used.
    static KeltoBillingSnapshot fromJson(const Json& response);
    friend bool operator==(const KeltoBillingSnapshot&, const KeltoBillingSnapshot&) = default;
};

// The trimmed name, the fallback when blank, and the product's own names for
// the old ones.
QString keltoDisplayName(const std::optional<QString>& name, const QString& fallback);

}  // namespace kelto
