#pragma once

// The settings page's three-way permission switch: a 288 × 34 track with a
// thumb over the chosen third (auto, ask, direct, left to right) that
// slides over 170 ms; a tap or a horizontal drag picks the segment under
// the pointer and reports it when it differs.

#include <QImage>
#include <QWidget>

#include <functional>

#include "app/ui/run_modes.h"

namespace kelto {

class KeltoAnimationController;

class PermissionModeSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 288;
    static constexpr int kHeight = 34;
    static constexpr int kSlideMs = 170;

    PermissionModeSlider(PermissionMode mode, std::function<void(PermissionMode)> onChanged, QWidget* parent = nullptr);

    // The host's value (no report).
    void setMode(PermissionMode mode);
    PermissionMode mode() const { return m_mode; }
    // The segment under x, clamp(floor(x ÷ (width ÷ 3)), 0, 2).
    static int segmentAt(double x, double width);
    // The thumb's left edge now (it moves while sliding).
    double thumbLeft() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void pick(int segment);
    void slideTo(PermissionMode mode);

    PermissionMode m_mode;
    std::function<void(PermissionMode)> m_onChanged;
    KeltoAnimationController* m_slide;
    double m_from = 0;  // thumb positions in thirds: 0, 1, 2
    double m_to = 0;
    QImage m_shadow;  // the thumb's, made again for another size or look
    qint64 m_shadowKey = 0;
};

}  // namespace kelto
