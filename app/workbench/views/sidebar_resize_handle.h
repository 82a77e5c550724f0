#pragma once

// The drag area at a sidebar's edge: 8 px wide with the column-resize
// cursor, a thin accent line while hovered or dragged; each horizontal step
// reports its delta and the end of the drag reports once.

#include <QWidget>

#include <functional>

#include "engine/clock.h"

namespace kelto {

class KeltoAnimationController;

class SidebarResizeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 8;
    static constexpr int kFadeMs = 120;

    SidebarResizeHandle(std::function<void(double dx)> onDrag, std::function<void()> onDragEnd,
                        QWidget* parent = nullptr);
    double lineOpacity() const;
    bool isDragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fadeTo(bool on);

    std::function<void(double)> m_onDrag;
    std::function<void()> m_onDragEnd;
    KeltoAnimationController* m_fade;
    bool m_hover = false;
    bool m_dragging = false;
    double m_lastX = 0;
};

}  // namespace kelto
