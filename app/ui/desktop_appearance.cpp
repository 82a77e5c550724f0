#include "app/ui/desktop_appearance.h"

#include "engine/desktop_settings.h"

namespace kelto::desktopappearance {

bool reduceMotion() {
    const auto enabled = desktopsettings::boolean("org.gnome.desktop.interface", "enable-animations");
    return enabled.has_value() && !*enabled;
}

bool highContrast() {
    return desktopsettings::boolean("org.gnome.desktop.a11y.interface", "high-contrast").value_or(false);
}

bool prefersDark() {
    return desktopsettings::string("org.gnome.desktop.interface", "color-scheme").value_or(QString()) ==
           QLatin1String("prefer-dark");
}

}  // namespace kelto::desktopappearance
