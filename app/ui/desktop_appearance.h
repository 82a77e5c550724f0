#pragma once

// The desktop's accessibility and colour settings as the interface uses them.
// Read afresh on each call, so tests override them through desktopsettings.

namespace kelto::desktopappearance {

// GNOME's enable-animations turned off; not reduced when the key is missing.
bool reduceMotion();
// GNOME's high-contrast setting; off when missing.
bool highContrast();
// color-scheme "prefer-dark".
bool prefersDark();

}  // namespace kelto::desktopappearance
