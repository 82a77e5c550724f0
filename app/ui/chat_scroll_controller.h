#pragma once

// Keeps the conversation list glued to its growing tail: jumps to the end or
// chases it with a critically damped spring on the clock's frame ticks until
// caught up. Any other scroll activity ends the chase.

#include "engine/clock.h"

namespace kelto {

enum class ScrollActivityKind { idle, user, ballistic, jump, tail };

// The scroll position of a list, implemented by the list that owns it.
class ChatScrollPosition {
public:
    virtual ~ChatScrollPosition();
    // False until the list has been laid out and knows its extents.
    virtual bool hasContentDimensions() const = 0;
    virtual double pixels() const = 0;
    virtual double minScrollExtent() const = 0;
    virtual double maxScrollExtent() const = 0;
    // Moves the list with the usual notifications; returns the overscroll
    // (the part of the move the list could not take).
    virtual double setPixels(double pixels) = 0;
};

class ChatScrollController {
public:
    static constexpr double kOmega = 28.0;  // per second
    static constexpr double kMaxStepSeconds = 1.0 / 30.0;
    static constexpr double kSettleGap = 0.35;      // px
    static constexpr double kSettleVelocity = 5.0;  // px/s
    static constexpr double kAtEnd = 0.5;           // px

    explicit ChatScrollController(Clock& clock = Clock::current());
    ChatScrollController(const ChatScrollController&) = delete;
    ChatScrollController& operator=(const ChatScrollController&) = delete;

    void attach(ChatScrollPosition* position);
    void detach();
    ChatScrollPosition* position() const { return m_position; }

    // Immediate jumps to the end (the reduced-motion form); otherwise starts
    // following unless already following or within half a pixel of the end.
    void followTail(bool immediate);
    // Ends following; any other activity is left alone.
    void stopFollowing();

    // The list reports every activity it begins (a wheel step, a drag, a key
    // scroll, a fling, a jump); each ends following.
    void beginActivity(ScrollActivityKind kind);
    ScrollActivityKind activity() const { return m_activity; }
    double velocity() const { return m_activity == ScrollActivityKind::tail ? m_velocity : 0.0; }

private:
    void beginTail();
    void goIdle();
    void tick(qint64 monotonicMicros);

    Clock& m_clock;
    ChatScrollPosition* m_position = nullptr;
    ScrollActivityKind m_activity = ScrollActivityKind::idle;
    Timer m_ticker;
    qint64 m_startedMicros = 0;
    qint64 m_previousElapsedMicros = 0;
    double m_velocity = 0.0;
};

}  // namespace kelto
