#pragma once

// The process-wide active palette. Views read colours here when they paint;
// switching only swaps one pointer and notifies nobody (the appearance scope
// makes views re-read).

#include "app/ui/kelto_palette.h"

namespace kelto {

class KeltoColors {
public:
    static const KeltoPalette& active();
    static void use(InterfaceTheme theme);

    static QColor paper() { return active().paper; }
    static QColor paperSoft() { return active().paperSoft; }
    static QColor paperRaise() { return active().paperRaise; }
    static QColor ink() { return active().ink; }
    static QColor inkMuted() { return active().inkMuted; }
    static QColor inkDim() { return active().inkDim; }
    static QColor inkFaint() { return active().inkFaint; }
    static QColor sky() { return active().sky; }
    static QColor skyDeep() { return active().skyDeep; }
    static QColor permissionBg() { return active().permissionBg; }
    static QColor permissionLine() { return active().permissionLine; }

    static QColor chrome() { return active().chrome(); }
    static QColor hairline() { return active().hairline(); }
    static QColor divider() { return active().divider(); }
    static QColor rowSelected() { return active().rowSelected(); }
    static QColor railSelected() { return active().railSelected(); }
    static QColor sheetEdge() { return active().sheetEdge(); }
    static QColor fieldSurface() { return active().fieldSurface(); }
    static QColor fieldEdge() { return active().fieldEdge(); }
    static QColor fieldEdgeStrong() { return active().fieldEdgeStrong(); }
    static QColor accentSoft() { return active().accentSoft(); }
    static QColor userBubble() { return active().userBubble(); }
    static QColor onUserBubble() { return active().onUserBubble(); }
    static QColor danger() { return active().danger(); }
    static QColor warning() { return active().warning(); }
    static QColor success() { return active().success(); }
    static QColor onAccent() { return QColor::fromRgba(0xFFFFFFFF); }
    // The hover layer of a plain ink well: white on dark palettes, black on
    // light ones, at 0.04.
    static QColor inkWellHover();
};

}  // namespace kelto
