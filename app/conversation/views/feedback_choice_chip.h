#pragma once

// One choice of the answer-feedback sheet: a capsule that takes the accent
// while selected, its colours gliding over 160 ms.

#include <QAbstractButton>

#include <functional>

#include "app/conversation/views/linear_tween.h"

namespace kelto {

class FeedbackChoiceChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 160;

    FeedbackChoiceChip(const QString& label, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // As painted now.
    QColor fillColor() const;
    QColor borderColor() const;
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    std::function<void()> m_onTap;
    LinearTween m_selection;  // 0 unselected, 1 selected
};

}  // namespace kelto
