// GIO uses "signals" as a member name; keep Qt's macro away from it.
#undef signals
#include <gio/gio.h>

#include "engine/desktop_settings.h"

#include <QHash>
#include <QMutex>

namespace kelto::desktopsettings {

namespace {

struct Override {
    std::optional<QString> value;
};

QMutex g_mutex;
QHash<QString, Override>& overrides() {
    static QHash<QString, Override> map;
    return map;
}

QString overrideKey(const char* schema, const char* key) {
    return QString::fromUtf8(schema) + QLatin1Char('/') + QString::fromUtf8(key);
}

// The installed schema's settings object when it exists and has `key`.
GSettings* open(const char* schema, const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* found = g_settings_schema_source_lookup(source, schema, TRUE);
    if (!found) return nullptr;
    const bool hasKey = g_settings_schema_has_key(found, key);
    g_settings_schema_unref(found);
    if (!hasKey) return nullptr;
    return g_settings_new(schema);
}

}  // namespace

std::optional<QString> string(const char* schema, const char* key) {
    {
        QMutexLocker lock(&g_mutex);
        auto it = overrides().constFind(overrideKey(schema, key));
        if (it != overrides().constEnd()) return it->value;
    }
    GSettings* settings = open(schema, key);
    if (!settings) return std::nullopt;
    std::optional<QString> result;
    GVariant* value = g_settings_get_value(settings, key);
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        result = QString::fromUtf8(g_variant_get_string(value, nullptr));
    }
    if (value) g_variant_unref(value);
    g_object_unref(settings);
    return result;
}

std::optional<bool> boolean(const char* schema, const char* key) {
    {
        QMutexLocker lock(&g_mutex);
        auto it = overrides().constFind(overrideKey(schema, key));
        if (it != overrides().constEnd()) {
            if (!it->value) return std::nullopt;
            return *it->value == QLatin1String("true");
        }
    }
    GSettings* settings = open(schema, key);
    if (!settings) return std::nullopt;
    std::optional<bool> result;
    GVariant* value = g_settings_get_value(settings, key);
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) result = g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_object_unref(settings);
    return result;
}

void setOverride(const QString& schema, const QString& key, std::optional<QString> value) {
    QMutexLocker lock(&g_mutex);
    overrides().insert(schema + QLatin1Char('/') + key, Override{std::move(value)});
}

void clearOverrides() {
    QMutexLocker lock(&g_mutex);
    overrides().clear();
}

}  // namespace kelto::desktopsettings
