#pragma once

// A full-width paper panel around one child: paperSoft, a 1 px hairline
// border and radius 10, the given padding inside the border.

#include <QMargins>
#include <QWidget>

namespace kelto {

class PanelSurface : public QWidget {
    Q_OBJECT
public:
    PanelSurface(QWidget* child, QMargins padding, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    QMargins padding() const { return m_padding; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child;
    QMargins m_padding;
};

}  // namespace kelto
