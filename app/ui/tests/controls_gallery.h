#pragma once

// Sheets of the shared controls for the render test and the frame benchmark.

#include <QWidget>

namespace kelto {
class KeltoMenuButton;
}

namespace kelto::gallery {

// Every shared control on one 1440×900 sheet, in four panes with an overlay
// each so that four popups can be open at once.
struct ControlSheet {
    QWidget* root = nullptr;
    QWidget* menuPane = nullptr;
    QWidget* selectPane = nullptr;
    QWidget* actionPane = nullptr;
    QWidget* confirmPane = nullptr;
    KeltoMenuButton* menuButton = nullptr;
    QWidget* selectField = nullptr;  // a KeltoSelectField<QString>
    QWidget* actionMenu = nullptr;   // a KeltoActionMenu<QString>
};
ControlSheet buildControlSheet(QWidget* parent);
// Opens the menu button's menu with its submenu, the select field's menu,
// the action menu and the confirmation dialog. Time must then pass for the
// entrances to finish.
void openPopups(const ControlSheet& sheet);

// `count` controls of every kind in a grid, with one menu button among them.
struct ControlGrid {
    QWidget* root = nullptr;
    KeltoMenuButton* menuButton = nullptr;
    int controls = 0;
};
ControlGrid buildControlGrid(int count, QWidget* parent);

}  // namespace kelto::gallery
