/*
 * Converts themes to their stored names and back, and tells the dark ones.
 */
#include "app/ui/interface_theme.h"

namespace kelto {

QString interfaceThemeName(InterfaceTheme theme) {
    // Indexed by the enumerator's value, so the order must follow the enum.
    static const char* const names[] = {"light",  "dark",  "mist", "graphite", "forest",
                                        "custom", "ocean", "clay", "moss",     "midnight"};
    return QString::fromLatin1(names[size_t(theme)]);
}

// The match is exact: "Dark" finds nothing.
std::optional<InterfaceTheme> interfaceThemeFromName(const QString& name) {
    for (InterfaceTheme theme : kAllInterfaceThemes) {
        if (interfaceThemeName(theme) == name) return theme;
    }
    return std::nullopt;
}

bool isDarkInterfaceTheme(InterfaceTheme theme) {
    return theme == InterfaceTheme::dark || theme == InterfaceTheme::graphite || theme == InterfaceTheme::midnight;
}

}  // namespace kelto
