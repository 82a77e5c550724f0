#pragma once

// The delayed tell of one menu: a pick shows at once and reaches the host
// 300 ms after the last pick, or earlier through deliverUntoldPicks. The
// host's own value wins over a pick still waiting; a menu that goes away
// with a pick waiting still tells it, on a later turn of the event loop.

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>
#include <utility>

#include "app/conversation/untold_picks.h"
#include "engine/clock.h"

namespace kelto {

template <typename T>
class DelayedPick {
public:
    static constexpr int kDelayMs = 300;
    using OnPick = std::function<void(const T&)>;

    DelayedPick(T hostValue, OnPick onPick)
        : m_shown(hostValue), m_known(hostValue), m_host(std::move(hostValue)), m_onPick(std::move(onPick)) {}
    DelayedPick(const DelayedPick&) = delete;
    DelayedPick& operator=(const DelayedPick&) = delete;

    ~DelayedPick() {
        const bool deliver = m_timer.isActive() && !(m_shown == m_known);
        m_timer.cancel();
        UntoldPicks::remove(this);
        // Queued with the host's call-back held by value: the menu is gone
        // by the time it runs.
        if (deliver && m_onPick && QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [onPick = m_onPick, value = m_shown] { onPick(value); },
                Qt::QueuedConnection);
        }
    }

    // What the menu shows.
    const T& shown() const { return m_shown; }
    // What the host was last told or gave.
    const T& known() const { return m_known; }
    bool isPending() const { return m_timer.isActive(); }

    // Shows `value` and (re)starts the wait; false when it is shown already.
    bool pick(const T& value) {
        if (value == m_shown) return false;
        m_shown = value;
        m_timer = Clock::current().singleShot(kDelayMs, [this] { tellNow(); });
        UntoldPicks::add(this, [this] { tellNow(); });
        return true;
    }

    // Tells a waiting pick now; nothing when there is none.
    void tellNow() {
        m_timer.cancel();
        UntoldPicks::remove(this);
        if (m_shown == m_known) return;
        m_known = m_shown;
        // The host may rebuild (and destroy) the menu from its call-back.
        const OnPick onPick = m_onPick;
        const T value = m_known;
        if (onPick) onPick(value);
    }

    // The host's inputs on every update. A host value other than its last
    // one (or `force`, when what the value applies to changed) drops a
    // waiting pick and is shown; true when the shown value changed.
    bool update(const T& hostValue, OnPick onPick, bool force = false) {
        m_onPick = std::move(onPick);
        if (!force && hostValue == m_host) return false;
        m_host = hostValue;
        m_timer.cancel();
        UntoldPicks::remove(this);
        m_known = hostValue;
        if (m_shown == hostValue) return false;
        m_shown = hostValue;
        return true;
    }

private:
    T m_shown;
    T m_known;
    T m_host;
    OnPick m_onPick;
    Timer m_timer;
};

}  // namespace kelto
