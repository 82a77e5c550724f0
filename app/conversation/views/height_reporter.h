#pragma once

// Holds one child at the child's own size and tells its owner the height
// the child was laid out at: once after the event-loop turn in which it
// changed, never for an unchanged height, never after the reporter is gone.

#include <QWidget>

#include <functional>
#include <optional>

namespace kelto {

class HeightReporter : public QWidget {
    Q_OBJECT
public:
    HeightReporter(QWidget* child, std::function<void(double)> onHeight, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    // A later build's call-back.
    void setOnHeight(std::function<void(double)> onHeight) { m_onHeight = std::move(onHeight); }
    std::optional<double> lastHeight() const { return m_last; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void report();

    QWidget* m_child;
    std::function<void(double)> m_onHeight;
    std::optional<double> m_last;
    bool m_pending = false;
};

}  // namespace kelto
