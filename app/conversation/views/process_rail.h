#pragma once

// What a process row unfolds, set off by a thin line at its start edge:
// 6 in from the start, 2 above and 4 below, the content 11 past the line.

#include <QWidget>

namespace kelto {

class ProcessRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMarginStart = 6;
    static constexpr int kPaddingStart = 11;
    static constexpr int kMarginTop = 2;
    static constexpr int kMarginBottom = 4;

    // Takes `child`.
    explicit ProcessRail(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child;
};

}  // namespace kelto
