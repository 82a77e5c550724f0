#pragma once

// A box whose height follows its content's in 180 ms (ease-out cubic,
// none with reduced motion), top-aligned and clipped: the body of a process
// group as rows come and go or the group folds.

#include <QPointer>
#include <QWidget>

#include "app/ui/views/kelto_animation_controller.h"

namespace kelto {

class ProcessSizeAnimation : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 180;

    // Takes `child`.
    explicit ProcessSizeAnimation(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    // Follows the content's new height (also done on its layout requests).
    void contentChanged();
    bool isAnimating() const { return m_size.isAnimating(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int childHeight(int width) const;
    int shownHeight() const;

    QPointer<QWidget> m_child;
    int m_from = 0;
    int m_to = -1;  // the content's height at m_width; -1 before the first
    int m_width = -1;
    KeltoAnimationController m_size{kDurationMs, 1.0};
};

}  // namespace kelto
