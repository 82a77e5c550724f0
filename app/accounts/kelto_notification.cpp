/*
 * Reads one notice from JSON, putting defaults in place of absent texts and leaving the action's
 * label and link empty when they are not given.
 */
#include "app/accounts/kelto_notification.h"

#include "engine/json_read.h"

namespace kelto {

namespace {}  // namespace

KeltoNotification KeltoNotification::fromJson(const Json& object) {
    KeltoNotification n;
    n.id = jsonread::optTextForm(object, "id").value_or(QString());
    n.title = jsonread::optTextForm(object, "title").value_or(QStringLiteral("ZEMTREL 通知"));
    n.message = jsonread::optTextForm(object, "message").value_or(QString());
    n.severity = jsonread::optTextForm(object, "severity").value_or(QStringLiteral("info"));
    if (const Json* list = jsonread::array(object, "placements")) {
        for (const Json& item : *list) {
            // Null is caught before conversion, so neither null nor empty items become placements.
            const QString text = item.is_null() ? QString() : jsonTextForm(item);
            if (!text.isEmpty()) n.placements << text;
        }
    }
    const auto updatedText = jsonread::optTextForm(object, "updatedAt");
    // Without its own key a notice gets id and update text joined: id "7" and update text "b" give
    // "7:b". A changed update text therefore gives a new key.
    n.dismissKey = jsonread::optTextForm(object, "dismissKey")
                       .value_or(jsonread::optTextForm(object, "id").value_or(QString()) + QLatin1Char(':') +
                                 updatedText.value_or(QString()));
    const Json& ctaObject = jsonread::objectOrEmpty(object, "cta");
    n.actionLabel = jsonread::optTextForm(ctaObject, "label");
    n.actionUrl = jsonread::optTextForm(ctaObject, "url");
    if (updatedText) n.updatedAt = DateTime::parse(*updatedText);
    return n;
}

}  // namespace kelto
