#pragma once

// The conversation's own scrollbar: a 56 px thumb in a 10 px hit area at
// the right edge whose position is its own progress (it only moves with the
// scroll, never back when the extent grows). It shows while hovered,
// dragged or scrolling and for 900 ms after; a drag applies one jump per
// frame.

#include <QWidget>

#include <functional>
#include <optional>

#include "app/conversation/stable_scrollbar_progress.h"
#include "engine/clock.h"

namespace kelto {

class ChatListView;
struct ChatListScrollEvent;
class LinearTween;

class StableChatScrollbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHitWidth = 10;
    static constexpr int kRightInset = 3;
    static constexpr int kLingerMs = 900;

    StableChatScrollbar(ChatListView* list, Clock& clock, QWidget* parent = nullptr);
    ~StableChatScrollbar() override;

    // The owner pauses following when a drag starts and checks the tail when it ends.
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;

    const StableScrollbarProgress& progress() const { return m_progress; }
    double thumbTop() const;
    bool isShowing() const;
    double thumbOpacity() const;
    bool isDragging() const { return m_progress.isDragging(); }

    // Follows its list: every scroll and every change of the extent.
    void noteScroll(const ChatListScrollEvent& event);
    void noteMetrics();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ScrollMetrics metrics() const;
    void activity();
    void applyPending();
    void refreshLook();

    ChatListView* m_list;
    Clock& m_clock;
    StableScrollbarProgress m_progress;
    bool m_hovered = false;
    bool m_active = false;
    Timer m_linger;
    Timer m_frame;
    std::optional<double> m_pendingTarget;
    std::unique_ptr<LinearTween> m_fade;
};

}  // namespace kelto
