#pragma once

// The chevron of an unfolding row: Lucide's chevron at 12 px in the row's
// colour, turned a quarter when unfolded, linearly in 180 ms (at once with
// reduced motion).

#include <QWidget>

#include <functional>

#include "app/ui/views/kelto_animation_controller.h"

namespace kelto {

class ProcessChevron : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSize = 12;
    static constexpr char32_t kGlyph = 0xE06F;
    static constexpr int kTurnMs = 180;

    ProcessChevron(bool expanded, std::function<QColor()> color, QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    // 0 folded … 1 unfolded.
    double turn() const { return m_turn.value(); }

    QSize sizeHint() const override { return {int(kSize), int(kSize)}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_expanded;
    std::function<QColor()> m_color;
    KeltoAnimationController m_turn{kTurnMs};
};

}  // namespace kelto
