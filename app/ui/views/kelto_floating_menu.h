#pragma once

// The shared floating menu: rows of `MenuChoice`, shortcut letters, one
// level of submenus and a short confirm blink before the choice is reported.

#include "app/ui/menu_choice.h"
#include "app/ui/views/kelto_drop_shadow.h"

#include "engine/clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace kelto {

class KeltoMenuItem;
class KeltoMenuSurface;

class KeltoFloatingMenu : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void(const QString&)>;
    static constexpr int kBlinkMs = 90;

    KeltoFloatingMenu(double maxWidth, double minWidth, const QString& selectedValue, QList<MenuChoice> choices,
                      Callback onSelected, Callback onChosenEarly = nullptr, QWidget* parent = nullptr);
    ~KeltoFloatingMenu() override;

    // The surface's shadow in the active palette.
    static ShadowSpec surfaceShadow();

    // A new list rebuilds the rows; one of another length closes the submenu.
    void setChoices(QList<MenuChoice> choices);
    void choose(const MenuChoice& choice);
    // Opens the submenu of an enabled row with children; nothing otherwise.
    void openSubmenu(int row);
    void closeSubmenu();
    std::optional<int> openSubmenuRow() const { return m_openRow; }
    KeltoFloatingMenu* submenu() const { return m_submenu; }
    QList<KeltoMenuItem*> rows() const { return m_rows; }
    std::optional<QString> chosen() const { return m_chosen; }
    bool submenuOpensLeft() const { return m_submenuLeft; }
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void buildRows();
    // Puts the open submenu beside its row, against the host's size now.
    void placeSubmenu();
    void tapRow(int row);
    void hoverRow(int row);
    QWidget* host() const;

    double m_maxWidth, m_minWidth;
    QString m_selected;
    QList<MenuChoice> m_choices;
    Callback m_onSelected, m_onChosenEarly;
    std::optional<QString> m_chosen;
    QList<KeltoMenuItem*> m_rows;
    KeltoMenuSurface* m_surface = nullptr;
    QWidget* m_column = nullptr;
    QPointer<KeltoFloatingMenu> m_submenu;
    std::optional<int> m_openRow;
    bool m_submenuLeft = false;
    double m_submenuShift = 0;
    Timer m_blink;
    Timer m_hoverTimer;
    Timer m_submenuEntrance;
    QPointer<QWidget> m_shadow;
    std::optional<int> m_hoverTarget;
};

}  // namespace kelto
