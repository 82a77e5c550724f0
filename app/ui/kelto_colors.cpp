/*
 * Holds the active palette as one atomic pointer, with the light palette standing in until a theme
 * is chosen.
 */
#include "app/ui/kelto_colors.h"

#include "app/ui/color_math.h"

#include <atomic>

namespace kelto {

namespace {
std::atomic<const KeltoPalette*> g_active{nullptr};
}

const KeltoPalette& KeltoColors::active() {
    const KeltoPalette* palette = g_active.load(std::memory_order_acquire);
    return palette ? *palette : KeltoPalette::of(InterfaceTheme::light);
}

// Only the address is kept, so the palette must outlive its use here.
void KeltoColors::use(InterfaceTheme theme) { g_active.store(&KeltoPalette::of(theme), std::memory_order_release); }

QColor KeltoColors::inkWellHover() {
    return colormath::withAlpha(colormath::isDark(paper()) ? QColor(Qt::white) : QColor(Qt::black), 0.04);
}

}  // namespace kelto
