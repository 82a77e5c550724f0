#pragma once

// A button that opens the floating menu as a popover route of the window's
// overlay, placed next to itself; a tap, Space or Enter opens it.

#include "app/ui/menu_choice.h"
#include "app/ui/views/kelto_route_overlay.h"

#include "engine/clock.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <optional>

namespace kelto {

class KeltoFloatingMenu;
class KeltoOverlayRoute;
class KeltoRouteOverlay;

class KeltoMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    KeltoMenuButton(QWidget* face, QList<MenuChoice> choices, std::function<void(const QString&)> onSelected,
                    QWidget* parent = nullptr);

    static constexpr int kFaceResizeMs = 260;

    QString selectedValue;
    bool reportEarly = false;
    double menuWidth = 260;  // the menu's maximum width
    std::optional<double> minWidth;
    Qt::Alignment alignment = Qt::AlignCenter;  // of the face while its size animates
    double radius = 6;
    std::optional<QColor> hoverColor;

    void setChoices(QList<MenuChoice> choices) { m_choices = std::move(choices); }
    void showMenu();
    KeltoFloatingMenu* openMenu() const { return m_menu; }
    KeltoOverlayRoute* openRoute() const { return m_route; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KeltoRouteOverlay* overlay() const;
    // Glides the button's size toward the face's new size hint.
    void faceChanged();
    void placeFace();

    QWidget* m_face;
    QList<MenuChoice> m_choices;
    std::function<void(const QString&)> m_onSelected;
    std::optional<QPoint> m_lastPress;  // global
    bool m_hover = false;
    bool m_keyboardFocus = false;
    QSizeF m_size;  // the animated size
    QSizeF m_sizeFrom, m_sizeTo;
    qint64 m_sizeStart = 0;
    Timer m_sizeTicks;
    QPointer<KeltoFloatingMenu> m_menu;
    QPointer<KeltoOverlayRoute> m_route;
};

}  // namespace kelto
