#pragma once

// The desktop's accessibility and colour settings as the interface uses them.
// Read once and kept until the desktop reports a change (or a test overrides
// one through desktopsettings); motion code asks every frame.

namespace kelto::desktopappearance {

// GNOME's enable-animations turned off; not reduced when the key is missing.
bool reduceMotion();
// GNOME's high-contrast setting; off when missing.
bool highContrast();
// color-scheme "prefer-dark".
bool prefersDark();

}  // namespace kelto::desktopappearance
