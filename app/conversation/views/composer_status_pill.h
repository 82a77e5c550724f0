#pragma once

// The rounded, 30 px high pill the control row's controls sit in: amber
// while active (180 ms to change), transparent at rest. It holds one child,
// centred vertically inside the padding.

#include <QMargins>
#include <QWidget>

namespace kelto {

class KeltoAnimationController;

class ComposerStatusPill : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;
    static constexpr int kChangeMs = 180;

    ComposerStatusPill(QWidget* child, bool active, QMargins padding, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // The fill now (moving while the state changes).
    QColor fill() const;
    // The widest the pill may be; the child shrinks first.
    void setMaximumPillWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_child;
    bool m_active;
    QMargins m_padding;
    int m_maxWidth = QWIDGETSIZE_MAX;
    KeltoAnimationController* m_change;
};

}  // namespace kelto
