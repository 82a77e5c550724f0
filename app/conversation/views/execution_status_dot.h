#pragma once

// A 6 × 6 dot of one colour: the state of a notice or a finished run.

#include <QColor>
#include <QWidget>

#include <functional>

namespace kelto {

class ExecutionStatusDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 6;
    // The colour is read when painting, so a palette switch reaches it.
    explicit ExecutionStatusDot(std::function<QColor()> color, QWidget* parent = nullptr);

    QColor color() const { return m_color(); }
    void setColor(std::function<QColor()> color);
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> m_color;
};

}  // namespace kelto
