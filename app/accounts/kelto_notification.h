/*
 * Holds a notice's texts, placements and optional action, and tells from the placements whether it
 * shows as a banner.
 */
#pragma once
// One notice of the account service.
#include <QString>
#include <QStringList>
#include <optional>

#include "engine/date_time.h"
#include "engine/json.h"

namespace kelto {

struct KeltoNotification {
    QString id;
    QString title;
    QString message;
    QString severity;
    QStringList placements;
    QString dismissKey;
    std::optional<QString> actionLabel;
    std::optional<QString> actionUrl;
    std::optional<DateTime> updatedAt;

    // Either placement is enough; the match is exact and case-sensitive, and a notice without
    // placements is no banner.
    bool showsAsBanner() const {
        return placements.contains(QStringLiteral("toast")) || placements.contains(QStringLiteral("modal"));
    }
    static KeltoNotification fromJson(const Json& object);

    friend bool operator==(const KeltoNotification&, const KeltoNotification&) = default;
};

}  // namespace kelto
