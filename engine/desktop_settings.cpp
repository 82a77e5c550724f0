// GIO uses "signals" as a member name; keep Qt's macro away from it.
#undef signals
#include <gio/gio.h>

#include "engine/desktop_settings.h"

#include <QHash>
#include <QMutex>

#include <atomic>

namespace kelto::desktopsettings {

namespace {

struct Override {
    std::optional<QString> value;
};

QMutex g_mutex;
std::atomic<quint64> g_generation{0};

QHash<QString, Override>& overrides() {
    static QHash<QString, Override> map;
    return map;
}

// Settings objects by schema, opened once and kept for the process, so that
// their change signals keep arriving; null for a schema that is missing.
QHash<QString, GSettings*>& opened() {
    static QHash<QString, GSettings*> map;
    return map;
}

// Whether a schema has a key, by "schema/key".
QHash<QString, bool>& knownKeys() {
    static QHash<QString, bool> map;
    return map;
}

QString overrideKey(const char* schema, const char* key) {
    return QString::fromUtf8(schema) + QLatin1Char('/') + QString::fromUtf8(key);
}

void onChanged(GSettings*, const char*, gpointer) { ++g_generation; }

// The installed schema's settings object when it exists and has `key`.
// Looking a schema up and opening it costs tens of microseconds; both are
// done once per schema.
GSettings* settingsFor(const char* schema, const char* key) {
    const QString schemaName = QString::fromUtf8(schema);
    const QString keyName = overrideKey(schema, key);
    QMutexLocker lock(&g_mutex);
    auto known = knownKeys().constFind(keyName);
    if (known != knownKeys().constEnd() && !*known) return nullptr;
    GSettings* settings = nullptr;
    if (auto it = opened().constFind(schemaName); it != opened().constEnd()) {
        settings = *it;
    } else {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* found = source ? g_settings_schema_source_lookup(source, schema, TRUE) : nullptr;
        if (found) {
            g_settings_schema_unref(found);
            settings = g_settings_new(schema);
            g_signal_connect(settings, "changed", G_CALLBACK(onChanged), nullptr);
        }
        opened().insert(schemaName, settings);
    }
    if (!settings) return nullptr;
    if (known == knownKeys().constEnd()) {
        GSettingsSchema* found = nullptr;
        g_object_get(settings, "settings-schema", &found, nullptr);
        const bool hasKey = found && g_settings_schema_has_key(found, key);
        if (found) g_settings_schema_unref(found);
        knownKeys().insert(keyName, hasKey);
        if (!hasKey) return nullptr;
    }
    return settings;
}

}  // namespace

std::optional<QString> string(const char* schema, const char* key) {
    {
        QMutexLocker lock(&g_mutex);
        auto it = overrides().constFind(overrideKey(schema, key));
        if (it != overrides().constEnd()) return it->value;
    }
    GSettings* settings = settingsFor(schema, key);
    if (!settings) return std::nullopt;
    std::optional<QString> result;
    GVariant* value = g_settings_get_value(settings, key);
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        result = QString::fromUtf8(g_variant_get_string(value, nullptr));
    }
    if (value) g_variant_unref(value);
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
    GSettings* settings = settingsFor(schema, key);
    if (!settings) return std::nullopt;
    std::optional<bool> result;
    GVariant* value = g_settings_get_value(settings, key);
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) result = g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    return result;
}

quint64 generation() { return g_generation.load(); }

void setOverride(const QString& schema, const QString& key, std::optional<QString> value) {
    QMutexLocker lock(&g_mutex);
    overrides().insert(schema + QLatin1Char('/') + key, Override{std::move(value)});
    ++g_generation;
}

void clearOverrides() {
    QMutexLocker lock(&g_mutex);
    overrides().clear();
    ++g_generation;
}

}  // namespace kelto::desktopsettings
