#pragma once

// Where the workbench stands and the sidebar's transient state: the shown
// section, the sidebar drawer, the search text and the inline rename. Plain
// fields the shell's conversation operations change inside its state
// changes.

#include <QString>

#include <optional>

#include "app/ui/shell_enums.h"
#include "app/ui/sidebar_rename_field.h"

namespace kelto {

struct ShellNavigation {
    AppSection section = AppSection::chat;
    bool sidebarDrawerOpen = false;
    QString sidebarSearch;
    // The conversation whose row shows the rename field.
    std::optional<QString> renamingId;
    SidebarRenameField renameField;
};

}  // namespace kelto
