/*
 * Draws a scroll thumb over a chat list and turns drags on it into list positions. The list's
 * scroll events and extent changes feed a progress object, which yields the thumb's place; during
 * a drag the pointer feeds it instead. Hover, scrolling, dragging and a linger timer together
 * decide whether the bar shows, and a tween fades it to match. Drag targets wait in one pending
 * slot until the next frame or the release applies them.
 */
#include "app/conversation/views/stable_chat_scrollbar.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/conversation/chat_list_rules.h"
#include "app/conversation/views/chat_list_view.h"
#include "app/conversation/views/linear_tween.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_box_painter.h"

namespace kelto {

StableChatScrollbar::StableChatScrollbar(ChatListView* list, Clock& clock, QWidget* parent)
    : QWidget(parent), m_list(list), m_clock(clock) {
    setObjectName(QStringLiteral("chat-stable-scrollbar"));
    setFixedWidth(kHitWidth);
    setAttribute(Qt::WA_Hover);
    m_fade = std::make_unique<LinearTween>(
        0, 120, [this] { update(); }, this);
}

StableChatScrollbar::~StableChatScrollbar() = default;

ScrollMetrics StableChatScrollbar::metrics() const {
    return {m_list->pixels(), m_list->minScrollExtent(), m_list->maxScrollExtent()};
}

double StableChatScrollbar::thumbTop() const { return m_progress.thumbTop(m_list->viewportHeight(), metrics()); }

bool StableChatScrollbar::isShowing() const {
    return m_list->maxScrollExtent() > 1 && (m_hovered || m_active || isDragging() || m_linger.isActive());
}

double StableChatScrollbar::thumbOpacity() const { return m_fade->value(); }

void StableChatScrollbar::refreshLook() {
    m_fade->animateTo(isShowing() ? 0.58 : 0);
    update();
}

void StableChatScrollbar::activity() {
    // The timer is set before the look is refreshed, since isShowing reads it. Each new activity
    // replaces it, so the wait counts from the latest one.
    m_linger = m_clock.singleShot(
        kLingerMs, [this] { refreshLook(); }, this);
    refreshLook();
}

void StableChatScrollbar::noteScroll(const ChatListScrollEvent& event) {
    const ScrollMetrics m = metrics();
    switch (event.kind) {
        case ChatListScrollEvent::Kind::start:
            m_active = true;
            m_progress.scrollStarted(m);
            break;
        case ChatListScrollEvent::Kind::update:
            // While dragging, the pointer decides the progress, so scroll updates are not added on
            // top.
            if (!isDragging()) m_progress.scrollUpdated(m, event.delta);
            break;
        case ChatListScrollEvent::Kind::end:
            m_active = false;
            m_progress.scrollEnded(m);
            break;
    }
    activity();
}

void StableChatScrollbar::noteMetrics() {
    m_progress.noteExtent(m_list->maxScrollExtent());
    update();
}

void StableChatScrollbar::mousePressEvent(QMouseEvent* event) {
    if (m_list->maxScrollExtent() <= 1) return;
    if (onDragStart) onDragStart();
    m_progress.dragStarted(metrics(), event->position().y());
    activity();
}

void StableChatScrollbar::mouseMoveEvent(QMouseEvent* event) {
    if (!isDragging()) return;
    // A later move within the same frame overwrites the target, so the list jumps once, to the
    // newest.
    m_pendingTarget = m_progress.dragUpdated(metrics(), event->position().y(), m_list->viewportHeight() - 16);
    if (!m_frame.isActive())
        m_frame = m_clock.frameTicks(
            [this](qint64) {
                // Cancels itself after one frame; the next move arms it again.
                m_frame.cancel();
                applyPending();
            },
            this);
    update();
}

void StableChatScrollbar::applyPending() {
    if (!m_pendingTarget) return;
    const double target = *m_pendingTarget;
    // Emptied before the list moves, so a nested call finds nothing left to apply.
    m_pendingTarget.reset();
    if (scrollOffsetNeedsUpdate(m_list->pixels(), target)) m_list->setPixels(target);
}

void StableChatScrollbar::mouseReleaseEvent(QMouseEvent*) {
    if (!isDragging()) return;
    // The last move may still be waiting for its frame. It is applied here, before the drag ends,
    // so that the final metrics include it.
    m_frame.cancel();
    applyPending();
    m_progress.dragEnded(metrics());
    if (onDragEnd) onDragEnd();
    activity();
}

void StableChatScrollbar::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    refreshLook();
    QWidget::enterEvent(event);
}

void StableChatScrollbar::leaveEvent(QEvent* event) {
    m_hovered = false;
    activity();
    QWidget::leaveEvent(event);
}

void StableChatScrollbar::paintEvent(QPaintEvent*) {
    if (m_list->maxScrollExtent() <= 1) return;
    const double opacity = m_fade->value();
    if (opacity <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = (m_hovered || isDragging()) ? 6 : 4;
    // The thumb's top is measured from the list's top, so the bar's own offset is taken off: a bar
    // 8 px below the list's top draws a thumb at 100 at 92. This relies on both sharing a parent.
    const double top = thumbTop() - (y() - m_list->y());
    QColor fill = KeltoColors::skyDeep();
    fill.setAlphaF(float(opacity));
    KeltoBoxPainter::paint(
        p, KeltoBox{QRectF(width() - kRightInset - w, top, w, StableScrollbarProgress::kThumb), 99, fill});
}

}  // namespace kelto
