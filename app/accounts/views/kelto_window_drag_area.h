#pragma once
// An empty area of the interface's title bars that works as a window handle:
// dragging it with the left button moves the window, a double click zooms
// it. It takes every pointer event that reaches it and fills the space its
// layout gives it.
#include <QPoint>
#include <QWidget>
#include <optional>

#include "app/accounts/kelto_window_controls.h"

namespace kelto {

class KeltoWindowDragArea : public QWidget {
    Q_OBJECT
public:
    explicit KeltoWindowDragArea(KeltoWindowControls controls, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {0, 0}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    KeltoWindowControls m_controls;
    // Where the left press went down, until the drag starts or the press ends.
    std::optional<QPoint> m_pressAt;
};

}  // namespace kelto
