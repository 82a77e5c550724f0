#pragma once

// A tappable area with a rounded hover fill and no splash; Enter and Space
// tap it when it has focus. Its content is whatever layout it is given.

#include <QColor>
#include <QWidget>

#include <functional>

namespace kelto {

class KeltoInkWell : public QWidget {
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
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void tap();

    bool m_hover = false;
    bool m_pressed = false;
};

}  // namespace kelto
