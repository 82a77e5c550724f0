#pragma once

// Content that folds open below a row: it grows from the top and fades in
// over 180 ms (ease-out cubic), and folds away the same way; with reduced
// motion it jumps. Nothing is built while fully folded: the builder makes
// the content each time the fold opens.

#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/ui/views/kelto_animation_controller.h"

namespace kelto {

class ProcessFold : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 180;
    using Builder = std::function<QWidget*()>;

    ProcessFold(bool expanded, Builder builder, QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    // Builds the content again when it is built.
    void rebuild();
    // The built content, or null while fully folded.
    QWidget* content() const { return m_content; }
    // 0 folded … 1 open, before easing.
    double openness() const { return m_open.value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void onValue();
    int contentHeight(int width) const;

    bool m_expanded;
    Builder m_builder;
    QPointer<QWidget> m_content;
    KeltoAnimationController m_open{kDurationMs};
};

}  // namespace kelto
