#pragma once

// The ten interface themes, in the index order the palettes are kept in. The
// value names are the words stored in the preferences file.

#include <QString>

#include <array>
#include <optional>

namespace kelto {

enum class InterfaceTheme { light, dark, mist, graphite, forest, custom, ocean, clay, moss, midnight };

inline constexpr std::array<InterfaceTheme, 10> kAllInterfaceThemes = {
    InterfaceTheme::light,  InterfaceTheme::dark,    InterfaceTheme::mist,  InterfaceTheme::graphite,
    InterfaceTheme::forest, InterfaceTheme::custom,  InterfaceTheme::ocean, InterfaceTheme::clay,
    InterfaceTheme::moss,   InterfaceTheme::midnight};

QString interfaceThemeName(InterfaceTheme theme);
std::optional<InterfaceTheme> interfaceThemeFromName(const QString& name);
// Dark by the theme itself, not by the palette's luminance.
bool isDarkInterfaceTheme(InterfaceTheme theme);

}  // namespace kelto
