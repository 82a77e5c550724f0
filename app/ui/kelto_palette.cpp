/*
 * Holds ten fixed sets of eleven base colours and derives the remaining interface colours from the
 * set they are read on. A theme's numeric value picks its row in one static table, so row order
 * and enum order have to agree. Many derived colours first test how dark the paper is to choose a
 * strength or a fixed value, and two build on the chrome colour, so a change to it carries into
 * them.
 */
#include "app/ui/kelto_palette.h"

#include "app/ui/color_math.h"

#include <array>

namespace kelto {

namespace {

// fromRgba keeps the top byte as alpha, which QColor's own QRgb constructor would ignore.
QColor argb(quint32 value) { return QColor::fromRgba(value); }

// Arguments follow the field order of KeltoPalette, which the positional initialiser relies on;
// all are plain quint32, so swapping two still compiles and silently swaps the colours.
KeltoPalette make(quint32 paper, quint32 paperSoft, quint32 paperRaise, quint32 ink, quint32 inkMuted, quint32 inkDim,
                  quint32 inkFaint, quint32 sky, quint32 skyDeep, quint32 permissionBg, quint32 permissionLine) {
    return KeltoPalette{argb(paper),    argb(paperSoft),    argb(paperRaise),    argb(ink),
                        argb(inkMuted), argb(inkDim),       argb(inkFaint),      argb(sky),
                        argb(skyDeep),  argb(permissionBg), argb(permissionLine)};
}

// Built on the first call and kept until exit, so references into it stay valid. In the dark,
// graphite and midnight rows inkDim and inkFaint are equal.
const std::array<KeltoPalette, 10>& palettes() {
    static const std::array<KeltoPalette, 10> table = {
        make(0xFFF7F7F5, 0xFFFFFFFF, 0xFFECECE9, 0xFF1B1D1C, 0xFF585D5A, 0xFF737874, 0xFF949995, 0xFF5FA8C4, 0xFF147B9F,
             0xFFF8EDD8, 0xFFD1BC8F),  // light
        make(0xFF111214, 0xFF181A1D, 0xFF24272C, 0xFFF2F3F5, 0xFFA7ADB8, 0xFF7A818D, 0xFF7A818D, 0xFF6BB4D1, 0xFF2B93B8,
             0xFF2D2516, 0xFF8C7540),  // dark
        make(0xFFF2F4F7, 0xFFFAFBFD, 0xFFE6EAF0, 0xFF151920, 0xFF4F5966, 0xFF6B7685, 0xFF8994A3, 0xFF6A8FA8, 0xFF2F6486,
             0xFFF3EAD8, 0xFFC4AE7E),  // mist
        make(0xFF171716, 0xFF1F1F1D, 0xFF2C2C29, 0xFFF1EFEA, 0xFFB5B1A8, 0xFF868279, 0xFF868279, 0xFF8EB2B5, 0xFF4E8B90,
             0xFF312818, 0xFF9A7F4C),  // graphite
        make(0xFFE9EFE6, 0xFFF4F7F2, 0xFFD8E3D4, 0xFF121B13, 0xFF3D4E3E, 0xFF596B5A, 0xFF778A78, 0xFF5A9165, 0xFF2A633C,
             0xFFFFF0DC, 0xFFC8AA70),  // forest
        make(0xFFF3F6F1, 0xFFFAFBF9, 0xFFE4ECE0, 0xFF172018, 0xFF48584A, 0xFF647566, 0xFF809182, 0xFF6BA687, 0xFF2B7A57,
             0xFFFFF4DF, 0xFFC9B276),  // custom
        make(0xFFEDF3F5, 0xFFF7FAFB, 0xFFDDE9ED, 0xFF101B20, 0xFF3E545E, 0xFF5B727D, 0xFF7A919C, 0xFF4CA3B3, 0xFF0E748B,
             0xFFFFF1DD, 0xFFC5AA72),  // ocean
        make(0xFFF5EFE7, 0xFFFCF9F5, 0xFFE9DFD2, 0xFF221A15, 0xFF5E4E44, 0xFF7A695E, 0xFF98867B, 0xFFC48A69, 0xFF9B5434,
             0xFFFFF1D8, 0xFFC99D60),  // clay
        make(0xFFEFEFE7, 0xFFF8F8F3, 0xFFE2E3D4, 0xFF1B1D14, 0xFF51543E, 0xFF6D7057, 0xFF8C8F76, 0xFF8DA05B, 0xFF5B6E2E,
             0xFFFFF2DD, 0xFFC6AB68),  // moss
        make(0xFF10151B, 0xFF171F28, 0xFF232E3B, 0xFFEEF2F7, 0xFF9FB0C4, 0xFF72859B, 0xFF72859B, 0xFF6EA8D6, 0xFF3482C4,
             0xFF2F2518, 0xFF967A4C),  // midnight
    };
    return table;
}

}  // namespace

using colormath::over;
using colormath::withAlpha;

// The index is unchecked: theme must convert to 0..9.
const KeltoPalette& KeltoPalette::of(InterfaceTheme theme) { return palettes()[size_t(theme)]; }

bool KeltoPalette::isDarkSurface() const { return colormath::isDark(paper); }

QColor KeltoPalette::chrome() const { return over(ink, isDarkSurface() ? 0.055 : 0.05, paper); }
QColor KeltoPalette::hairline() const { return withAlpha(ink, isDarkSurface() ? 0.18 : 0.08); }
QColor KeltoPalette::divider() const { return withAlpha(ink, isDarkSurface() ? 0.28 : 0.14); }
QColor KeltoPalette::rowSelected() const { return over(ink, isDarkSurface() ? 0.09 : 0.06, paper); }
// Starts from chrome() rather than paper, with one strength for light and dark.
QColor KeltoPalette::railSelected() const { return over(ink, 0.07, chrome()); }
QColor KeltoPalette::sheetEdge() const { return over(ink, isDarkSurface() ? 0.04 : 0.05, chrome()); }
QColor KeltoPalette::fieldSurface() const { return over(ink, 0.014, paper); }
QColor KeltoPalette::fieldEdge() const { return withAlpha(inkFaint, 0.10); }
QColor KeltoPalette::fieldEdgeStrong() const { return withAlpha(inkFaint, 0.26); }
// Light palettes share one fixed colour whatever their sky; dark ones use their own sky and paper.
QColor KeltoPalette::accentSoft() const { return isDarkSurface() ? over(sky, 0.26, paper) : argb(0xFFDCE8ED); }
QColor KeltoPalette::userBubble() const { return isDarkSurface() ? paperRaise : over(ink, 0.025, paperRaise); }
QColor KeltoPalette::onUserBubble() const { return isDarkSurface() ? argb(0xFFF2EEE5) : ink; }
// This and the next two ignore the theme's own hues: each has one value for dark paper and one for
// light.
QColor KeltoPalette::danger() const { return argb(isDarkSurface() ? 0xFFFF9080 : 0xFFC0402C); }
QColor KeltoPalette::warning() const { return argb(isDarkSurface() ? 0xFFE3B765 : 0xFF946A14); }
QColor KeltoPalette::success() const { return argb(isDarkSurface() ? 0xFF67D3A0 : 0xFF2D8A5D); }

}  // namespace kelto
