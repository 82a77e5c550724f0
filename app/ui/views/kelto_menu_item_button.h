#pragma once

// One row of the shared menus (select fields, action menus): a rounded
// button with the menu item style, an optional leading widget and a child.
// Up and Down move focus between the rows of one column; a tap, Enter and
// Space activate a row; a disabled row takes none of them.

#include <QAbstractButton>
#include <QColor>
#include <QFont>

namespace kelto {

class KeltoMenuItemButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kPadX = 7;
    static constexpr int kPadY = 4;
    static constexpr int kMinHeight = 26;
    static constexpr double kRadius = 6;
    static constexpr int kLeadingGap = 12;
    static constexpr double kLineHeight = 1.3;

    // Takes `child`; the row's foreground reaches it through its palette.
    explicit KeltoMenuItemButton(QWidget* child, QWidget* parent = nullptr);
    // A text row: one line at the item style, cut with an ellipsis.
    explicit KeltoMenuItemButton(const QString& text, QWidget* parent = nullptr);

    // 12 px, weight 400, "Helvetica Neue" (substituted by the text families).
    static QFont textFont();

    // Takes `leading` and puts it before the child.
    void setLeading(QWidget* leading);
    QWidget* leading() const { return m_leading; }
    QWidget* child() const { return m_child; }
    // The text of a text row, empty otherwise.
    QString text() const { return m_text; }

    bool isHighlighted() const;
    QColor backgroundColor() const;
    QColor foregroundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Clicked, by pointer or keyboard.
    void activated();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void init();
    void syncForeground();
    // Moves focus to the next (or previous) enabled row of the same column.
    void moveFocus(int step);

    QWidget* m_child;
    QWidget* m_leading = nullptr;
    QString m_text;
    bool m_hover = false;
};

}  // namespace kelto
