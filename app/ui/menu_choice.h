#pragma once

// One row of the floating menus.

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

#include "app/ui/icon_glyph.h"

namespace kelto {

struct MenuChoice {
    std::optional<QString> shortcut;            // one letter
    std::optional<QList<MenuChoice>> children;  // a submenu
    std::optional<bool> checked;
    std::optional<QString> section;  // a label above the row
    QString value;                   // what the menu reports
    QString label;
    std::optional<QString> subtitle;
    QVariant extra;  // carried along, read by no menu
    std::optional<IconGlyph> icon;
    bool dividerBefore = false;
    bool destructive = false;
    bool muted = false;
    bool inlineSubtitle = false;
    bool enabled = true;

    // Field by field, submenus included.
    friend bool operator==(const MenuChoice& a, const MenuChoice& b);
};

}  // namespace kelto
