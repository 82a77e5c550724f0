#pragma once

// What the conversation list remembers of its scroll position: the snapshot
// it hands the shell while it scrolls and once more as it goes away, whether
// it sits near its end, how far the composer is raised, and the short timer
// after a scroll. The list owns one, over its scroll position.

#include <QString>

#include <functional>

#include "app/ui/chat_scroll_controller.h"
#include "engine/clock.h"

namespace kelto {

// The list's scroll offset in logical pixels.
struct ChatScrollSnapshot {
    double pixels = 0;
    friend bool operator==(const ChatScrollSnapshot&, const ChatScrollSnapshot&) = default;
};

class ChatScrollBookkeeping {
public:
    static constexpr double kNearEnd = 80;
    static constexpr int kSettleMs = 120;
    using SnapshotReport = std::function<void(const QString& conversationId, const ChatScrollSnapshot&)>;

    // `showsHistoryLoader`: the list still loads its history, so nothing is
    // reported until its first position has been restored (markSettled).
    ChatScrollBookkeeping(QString conversationId, SnapshotReport report, bool showsHistoryLoader,
                          Clock& clock = Clock::current());
    ~ChatScrollBookkeeping();
    ChatScrollBookkeeping(const ChatScrollBookkeeping&) = delete;
    ChatScrollBookkeeping& operator=(const ChatScrollBookkeeping&) = delete;

    // The list's position once it is laid out (its client); null: none.
    void attach(ChatScrollPosition* position);
    // A later build's conversation id and call-back.
    void setReport(QString conversationId, SnapshotReport report);

    // The position's pixels; 0 without a client.
    ChatScrollSnapshot currentSnapshot() const;
    // Tells the shell the position, once settled and with a client.
    void reportSnapshot();
    // The position moved: keeps the near-end flag (true when it changed,
    // which the owner lays out for once) and reports the snapshot.
    bool checkScrollPosition();
    void markSettled();
    bool isSettled() const { return m_settled; }
    bool isNearEnd() const { return m_nearEnd; }

    // The composer's raised height; false when unchanged or disposed.
    bool handleComposerRaised(double lift);
    double composerLift() const { return m_composerLift; }

    // A scroll notification (re)starts the settle timer; `onSettled` runs
    // when it ends.
    void noteScrollActivity(std::function<void()> onSettled);
    bool isSettleTimerActive() const { return m_settle.isActive(); }

    // The last snapshot, then the timer, then the position; nothing after.
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    QString m_conversationId;
    SnapshotReport m_report;
    Clock& m_clock;
    ChatScrollPosition* m_position = nullptr;
    bool m_settled;
    bool m_nearEnd = false;
    double m_composerLift = 0;
    Timer m_settle;
    bool m_disposed = false;
};

}  // namespace kelto
