/*
 * Follows a scroll position it does not own and passes its offset to a report call-back. Position
 * changes come in through checkScrollPosition, which updates the near-end flag and then reports;
 * nothing is reported before the list has settled. Disposal sends a last report, stops the timer
 * and lets go of the position, in that order.
 */
#include "app/conversation/chat_scroll_bookkeeping.h"

namespace kelto {

// The clock is held by reference and must outlive this object.
ChatScrollBookkeeping::ChatScrollBookkeeping(QString conversationId, SnapshotReport report, bool showsHistoryLoader,
                                             Clock& clock)
    : m_conversationId(std::move(conversationId)),
      m_report(std::move(report)),
      m_clock(clock),
      m_settled(!showsHistoryLoader) {}

ChatScrollBookkeeping::~ChatScrollBookkeeping() { dispose(); }

void ChatScrollBookkeeping::attach(ChatScrollPosition* position) {
    if (!m_disposed) m_position = position;
}

void ChatScrollBookkeeping::setReport(QString conversationId, SnapshotReport report) {
    m_conversationId = std::move(conversationId);
    m_report = std::move(report);
}

ChatScrollSnapshot ChatScrollBookkeeping::currentSnapshot() const { return {m_position ? m_position->pixels() : 0.0}; }

void ChatScrollBookkeeping::reportSnapshot() {
    // A list still loading its history must not overwrite the remembered
    // position with 0.
    if (!m_settled || !m_position || !m_report) return;
    m_report(m_conversationId, currentSnapshot());
}

bool ChatScrollBookkeeping::checkScrollPosition() {
    if (m_disposed || !m_position) return false;
    // With an extent of 1000, 920 pixels and beyond count as near the end; a list too short to
    // scroll does so at 0.
    const bool nearEnd = m_position->pixels() >= m_position->maxScrollExtent() - kNearEnd;
    const bool changed = nearEnd != m_nearEnd;
    m_nearEnd = nearEnd;
    reportSnapshot();
    return changed;
}

void ChatScrollBookkeeping::markSettled() { m_settled = true; }

bool ChatScrollBookkeeping::handleComposerRaised(double lift) {
    if (m_disposed || lift == m_composerLift) return false;
    m_composerLift = lift;
    return true;
}

void ChatScrollBookkeeping::noteScrollActivity(std::function<void()> onSettled) {
    if (m_disposed) return;
    // Assigning the new timer replaces the one before, so a steady run of notifications keeps
    // putting the call-back off.
    m_settle = m_clock.singleShot(kSettleMs, std::move(onSettled));
}

void ChatScrollBookkeeping::dispose() {
    if (m_disposed) return;
    // The shell keeps the final position: reported while the position is
    // still there.
    reportSnapshot();
    m_settle.cancel();
    // This also silences later reports: reportSnapshot tests the position, not the disposed flag,
    // and attach takes no new one from here on.
    m_position = nullptr;
    m_disposed = true;
}

}  // namespace kelto
