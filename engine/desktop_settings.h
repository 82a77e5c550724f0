#pragma once

// Reads the desktop's own settings (GSettings). A schema or key that is not
// installed reads as none instead of aborting, as GLib would. Tests override
// values without touching the desktop.

#include <QString>

#include <optional>

namespace kelto::desktopsettings {

std::optional<QString> string(const char* schema, const char* key);
std::optional<bool> boolean(const char* schema, const char* key);

// Tests only: a value that `string`/`boolean` answer instead of GSettings
// ("true"/"false" for booleans); an empty optional reads as not installed.
void setOverride(const QString& schema, const QString& key, std::optional<QString> value);
void clearOverrides();

}  // namespace kelto::desktopsettings
