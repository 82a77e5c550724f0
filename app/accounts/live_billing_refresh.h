#pragma once
// Keeps the billing figures current while agent runs go on: at most one
// refresh at a time, refreshes at least 3 seconds apart, and a request made
// in between merged into the next refresh rather than lost.
#include <QCoroTask>

#include <functional>
#include <memory>

namespace kelto {

class Clock;

class LiveBillingRefresh {
public:
    static constexpr qint64 kIntervalMs = 3'000;
    using Refresh = std::function<QCoro::Task<void>()>;

    // Timers run on `clock`, Clock::current() when none is given.
    explicit LiveBillingRefresh(Refresh refresh, Clock* clock = nullptr);
    ~LiveBillingRefresh();
    LiveBillingRefresh(const LiveBillingRefresh&) = delete;
    LiveBillingRefresh& operator=(const LiveBillingRefresh&) = delete;

    // Asks for one refresh soon.
    void request();
    // Turns the periodic refresh on or off, and asks for one refresh either way.
    void setActive(bool active);
    void dispose();

    // The periodic refresh is on.
    bool isActive() const;
    bool isInFlight() const;
    bool isPending() const;
    bool isDisposed() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace kelto
