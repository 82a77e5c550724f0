#pragma once

// The pointer context menu: the floating menu at the pointer, as a popover
// route of the window's overlay.

#include "app/ui/menu_choice.h"

#include <QPoint>

#include <functional>

class QWidget;

namespace kelto {

class KeltoOverlayRoute;

// Opens `items` at `globalPosition` over `context`'s window. Nothing happens
// without an overlay or without items (null is returned then). A choice
// closes the menu first and then reports the value. The menu is placed again
// at the same pointer whenever the window's size changes.
KeltoOverlayRoute* showKeltoContextMenu(const QList<MenuChoice>& items, QWidget* context, QPoint globalPosition,
                                        std::function<void(const QString&)> onSelected);

}  // namespace kelto
