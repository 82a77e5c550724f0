#pragma once

// Reads the desktop's own settings (GSettings). A schema or key that is not
// installed reads as none instead of aborting, as GLib would. Each schema is
// opened once and kept, so its change signal keeps arriving. Tests override
// values without touching the desktop.

#include <QString>

#include <optional>

namespace kelto::desktopsettings {

std::optional<QString> string(const char* schema, const char* key);
std::optional<bool> boolean(const char* schema, const char* key);

// Moves on whenever a value read here may have changed: the desktop reports
// a change of a schema read before (delivered through GLib's default main
// context, which Qt's event loop runs), or a test override is set or
// cleared. A reader that keeps a value reads it again when this has moved.
quint64 generation();

// Tests only: a value that `string`/`boolean` answer instead of GSettings
// ("true"/"false" for booleans); an empty optional reads as not installed.
void setOverride(const QString& schema, const QString& key, std::optional<QString> value);
void clearOverrides();

}  // namespace kelto::desktopsettings
