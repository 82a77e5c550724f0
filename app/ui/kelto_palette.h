#pragma once

// One theme's eleven base colours and the tokens derived from them. Derived
// tokens are computed on each read; nothing is cached.

#include "app/ui/interface_theme.h"

#include <QColor>

namespace kelto {

struct KeltoPalette {
    QColor paper;
    QColor paperSoft;
    QColor paperRaise;
    QColor ink;
    QColor inkMuted;
    QColor inkDim;
    QColor inkFaint;
    QColor sky;
    QColor skyDeep;
    QColor permissionBg;
    QColor permissionLine;

    // The fixed palette of `theme`; the same object for every call.
    static const KeltoPalette& of(InterfaceTheme theme);

    bool isDarkSurface() const;

    QColor chrome() const;
    QColor hairline() const;
    QColor divider() const;
    QColor rowSelected() const;
    QColor railSelected() const;
    QColor sheetEdge() const;
    QColor fieldSurface() const;
    QColor fieldEdge() const;
    QColor fieldEdgeStrong() const;
    QColor accentSoft() const;
    QColor userBubble() const;
    QColor onUserBubble() const;
    QColor danger() const;
    QColor warning() const;
    QColor success() const;
};

}  // namespace kelto
