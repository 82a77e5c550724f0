#pragma once

// A tappable area with a rounded hover fill and no splash; a tap, Space or
// Enter taps it. Its content is whatever layout it is given. Disabled, it
// takes neither pointer nor keyboard.

#include <QAbstractButton>
#include <QColor>

#include <functional>

namespace kelto {

class KeltoInkWell : public QAbstractButton {
    Q_OBJECT
public:
    explicit KeltoInkWell(QWidget* parent = nullptr);

    double radius = 6;
    // The fill while hovered, read when painting; none draws no fill.
    std::function<QColor()> hoverColor;
    std::function<void()> onTap;

    bool isHovered() const { return m_hover; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_hover = false;
};

}  // namespace kelto
