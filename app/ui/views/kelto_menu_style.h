#pragma once

// The menu style of the shared menus: only a maximum size. The menu itself
// has no fill, shadow or padding; `KeltoMenuPanel` draws the visible surface.

#include <QSizeF>
#include <QWidget>

namespace kelto {

struct KeltoMenuStyle {
    QSizeF maximumSize{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
};

inline KeltoMenuStyle keltoMenuStyle(QSizeF maximumSize) { return KeltoMenuStyle{maximumSize}; }

}  // namespace kelto
