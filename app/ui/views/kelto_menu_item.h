#pragma once

// The pieces of the floating menu: its surface, a section label and one row.

#include "app/ui/menu_choice.h"

#include <QAbstractButton>
#include <QWidget>

namespace kelto {

// The menu's rounded surface; draws its fill, border and shadow and lays
// its one child out inside `padding`.
class KeltoMenuSurface : public QWidget {
    Q_OBJECT
public:
    KeltoMenuSurface(QWidget* child, int padding, QWidget* parent = nullptr);
    static constexpr int kShadowMargin = 0;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_child;
    int m_padding;
};

class KeltoMenuSectionLabel : public QWidget {
    Q_OBJECT
public:
    explicit KeltoMenuSectionLabel(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

class KeltoMenuDivider : public QWidget {
    Q_OBJECT
public:
    explicit KeltoMenuDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 9}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row is a button: a tap or Space or Enter chooses it (or opens its
// submenu); a disabled row takes neither.
class KeltoMenuItem : public QAbstractButton {
    Q_OBJECT
public:
    // `markSlot`: some row of the menu is checked, so single-line rows keep
    // an 18-wide trailing slot.
    KeltoMenuItem(const MenuChoice& choice, bool checked, bool markSlot, QWidget* parent = nullptr);

    const MenuChoice& choice() const { return m_choice; }
    bool isTwoLine() const { return m_choice.subtitle && !m_choice.subtitle->isEmpty() && !m_choice.inlineSubtitle; }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setFlashLit(bool lit);
    bool isFlashLit() const { return m_flash; }
    bool isHovered() const { return m_hover; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    // Titles wrap to two lines and subtitles to three, the last one elided.
    int heightForWidth(int width) const override;
    QColor titleColor() const;
    bool hasChildren() const { return m_choice.children && !m_choice.children->isEmpty(); }

signals:
    // Clicked, by pointer or keyboard.
    void tapped();
    // The pointer entered the row (also a disabled one).
    void hovered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The room left for the title and subtitle in a row `width` wide.
    double textWidthFor(double width) const;

    MenuChoice m_choice;
    bool m_checked;
    bool m_markSlot;
    bool m_active = false;
    bool m_flash = false;
    bool m_hover = false;
    bool m_keyboardFocus = false;
};

}  // namespace kelto
