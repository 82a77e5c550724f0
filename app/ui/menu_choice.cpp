/*
 * Compares two menu rows, recursing through their submenus; a field added to MenuChoice must be
 * added here too, or rows differing only there compare equal.
 */
#include "app/ui/menu_choice.h"

namespace kelto {

bool operator==(const MenuChoice& a, const MenuChoice& b) {
    return a.shortcut == b.shortcut && a.children == b.children && a.checked == b.checked && a.section == b.section &&
           a.value == b.value && a.label == b.label && a.subtitle == b.subtitle && a.extra == b.extra &&
           a.icon == b.icon && a.dividerBefore == b.dividerBefore && a.destructive == b.destructive &&
           a.muted == b.muted && a.inlineSubtitle == b.inlineSubtitle && a.enabled == b.enabled;
}

}  // namespace kelto
