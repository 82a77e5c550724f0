#pragma once

// The effort tray's rail: one stop per offered level, a handle that jumps,
// drags and flings between them, a lift while pressed or highlighted, and a
// shimmering fill toward ultra driven by the tray's amplitude and clock.

#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/accounts/app_preferences.h"
#include "engine/clock.h"

namespace kelto {

class EffortRail : public QWidget {
    Q_OBJECT
public:
    using OnSelect = std::function<void(AppReasoningLevel)>;

    EffortRail(AppReasoningLevel level, QList<AppReasoningLevel> levels, OnSelect onSelect, QWidget* parent = nullptr);

    // The tray's amplitude and clock time (seconds) on every frame it runs.
    void setMotion(double amplitude, double time);

    int stop() const { return m_stop; }
    double handle() const { return m_handle; }
    double lift() const;
    bool isGrabbed() const { return m_grabbed; }
    bool isDragging() const { return m_dragging; }
    double gap() const;
    // The handle's centre in the rail's coordinates.
    double handleCentreX() const;
    double stopCentreX(int stop) const;
    const QList<AppReasoningLevel>& levels() const { return m_levels; }

    // Chooses stop `index` (clamped) and moves the handle there.
    void goTo(int index);

    // The rail is 18 high; the widget keeps room for the focus ring.
    static constexpr int kRingRoom = 2;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Sample {
        qint64 micros;
        double x;
    };
    int lastIndex() const { return int(m_levels.size()) - 1; }
    void choose(int index);
    void moveHandleTo(double target);
    void setHandleNow(double handle);
    void updateLift();
    void dragTo(double x);
    void endDrag();
    void accessibleValueChanged();

    QList<AppReasoningLevel> m_levels;
    OnSelect m_onSelect;
    int m_stop = 0;
    double m_handle = 0;
    double m_handleFrom = 0, m_handleTo = 0;
    qint64 m_handleStart = 0;
    Timer m_handleTicks;
    double m_lift = 0;
    double m_liftFrom = 0, m_liftTo = 0;
    qint64 m_liftStart = 0;
    Timer m_liftTicks;
    QImage m_shadow;
    double m_shadowLift = -1;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_hovered = false;
    bool m_focused = false;
    bool m_grabbed = false;
    double m_grabOffset = 0;
    double m_pressX = 0;
    std::vector<Sample> m_samples;
    double m_amplitude = 0;
    double m_time = 0;
};

}  // namespace kelto
