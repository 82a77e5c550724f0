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
// closes the menu first and then reports the value.
KeltoOverlayRoute* showKeltoContextMenu(const QList<MenuChoice>& items, QWidget* context, QPoint globalPosition,
                                        std::function<void(const QString&)> onSelected);

// min(220, max(1, overlay − 24)).
double keltoContextMenuWidth(double overlayWidth);

}  // namespace kelto
