#pragma once

// A small on/off switch: a 34 × 20 track with a 14 px thumb that slides and
// recolours over 140 ms. Controlled: a tap asks onChanged for the other
// value and the owner sets it; without onChanged the switch is disabled.

#include "engine/clock.h"

#include <QAbstractButton>

#include <array>
#include <functional>
#include <optional>

namespace kelto {

class KeltoSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 140;

    KeltoSwitch(bool value, std::function<void(bool)> onChanged = nullptr,
                std::optional<QColor> activeColor = std::nullopt, std::optional<QString> semanticLabel = std::nullopt,
                QWidget* parent = nullptr);

    bool value() const { return isChecked(); }
    void setValue(bool value);
    void setOnChanged(std::function<void(bool)> onChanged);
    void setActiveColor(std::optional<QColor> color);

    // The track's colour and the thumb's place (0 left, 1 right) as painted now.
    QColor trackColor() const;
    double thumbPosition() const;
    QRectF trackRect() const;
    QRectF thumbRect() const;

protected:
    void nextCheckState() override {}
    void paintEvent(QPaintEvent* event) override;

private:
    // The track blends three looks (disabled, on, off) by weight, so that the
    // colours themselves are read at paint time.
    using Weights = std::array<double, 3>;
    Weights targetWeights() const;
    Weights currentWeights() const;
    double progress() const;
    void retarget();
    void applyEnabled();

    std::function<void(bool)> m_onChanged;
    std::optional<QColor> m_activeColor;
    Weights m_fromWeights{};
    Weights m_toWeights{};
    double m_fromThumb = 0;
    double m_toThumb = 0;
    qint64 m_startMicros = 0;
    bool m_animating = false;
    Timer m_ticks;
};

}  // namespace kelto
