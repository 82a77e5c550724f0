#include "app/accounts/kelto_notification.h"

#include "engine/json_read.h"

namespace kelto {

namespace {

std::optional<QString> textOf(const Json& object, std::string_view key) {
    const Json* value = jsonread::member(object, key);
    if (!value || value->is_null()) return std::nullopt;
    return jsonTextForm(*value);
}

}  // namespace

KeltoNotification KeltoNotification::fromJson(const Json& object) {
    KeltoNotification n;
    n.id = textOf(object, "id").value_or(QString());
    n.title = textOf(object, "title").value_or(QStringLiteral("ZEMTREL 通知"));
    n.message = textOf(object, "message").value_or(QString());
    n.severity = textOf(object, "severity").value_or(QStringLiteral("info"));
    if (const Json* list = jsonread::array(object, "placements")) {
        for (const Json& item : *list) {
            const QString text = item.is_null() ? QString() : jsonTextForm(item);
            if (!text.isEmpty()) n.placements << text;
        }
    }
    const auto updatedText = textOf(object, "updatedAt");
    n.dismissKey =
        textOf(object, "dismissKey")
            .value_or(textOf(object, "id").value_or(QString()) + QLatin1Char(':') + updatedText.value_or(QString()));
    static const Json emptyObject = Json::object();
    const Json* cta = jsonread::object(object, "cta");
    const Json& ctaObject = cta && cta->is_object() ? *cta : emptyObject;
    n.actionLabel = textOf(ctaObject, "label");
    n.actionUrl = textOf(ctaObject, "url");
    if (updatedText) n.updatedAt = DateTime::parse(*updatedText);
    return n;
}

}  // namespace kelto
