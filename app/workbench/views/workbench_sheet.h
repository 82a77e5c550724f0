#pragma once

// The framed sheet around the workbench's main content: 4 px of room on the
// right and at the bottom, the soft paper with corners of 10 and 12, the
// content clipped to them and a hairline edge drawn over it. Unframed, the
// child fills the sheet as it is.

#include <QWidget>

namespace kelto {

class WorkbenchSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 4;

    // Takes `child`.
    WorkbenchSheet(bool framed, QWidget* child, QWidget* parent = nullptr);
    void setFramed(bool framed);
    bool framed() const { return m_framed; }
    QWidget* child() const { return m_child; }
    QRect contentRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Edge;
    void place();

    bool m_framed;
    QWidget* m_child;
    QWidget* m_edge;
};

}  // namespace kelto
