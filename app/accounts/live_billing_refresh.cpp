/*
 * Runs a given refresh on request, never two at once, and spaces their starts by kIntervalMs. A
 * request that comes during a refresh or the cool-down sets one pending flag, which the end of
 * either picks up. The object is the state's lasting owner; timers and the running coroutine hold
 * weak pointers, so they do nothing to it once it is gone.
 */
#include "app/accounts/live_billing_refresh.h"

#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/outcome.h"

namespace kelto {

struct LiveBillingRefresh::State {
    Refresh refresh;
    Clock* clock = nullptr;
    Timer periodic;
    Timer coolDown;
    bool inFlight = false;
    bool pending = false;
    bool disposed = false;

    static void request(const std::shared_ptr<State>& state);
    static QCoro::Task<void> run(std::weak_ptr<State> weak, Refresh refresh);
};

void LiveBillingRefresh::State::request(const std::shared_ptr<State>& state) {
    if (state->disposed) return;
    // Set before the early return, so a blocked request is remembered; several of them still lead
    // to one refresh.
    state->pending = true;
    if (state->inFlight || state->coolDown.isActive()) return;
    state->pending = false;
    state->inFlight = true;
    const std::weak_ptr<State> weak = state;
    // Counted from the refresh's start and armed before it runs. After a refresh of 1 s a pending
    // request waits 2 s more; after one of 5 s it starts at once.
    state->coolDown = state->clock->singleShot(kIntervalMs, [weak] {
        const auto s = weak.lock();
        if (s && s->pending) request(s);
    });
    // A failure is the refresh's own; it must not stop the next one.
    detach(run(weak, state->refresh), QStringLiteral("Live billing refresh"));
}

QCoro::Task<void> LiveBillingRefresh::State::run(std::weak_ptr<State> weak, Refresh refresh) {
    auto refreshing = awaitOutcomeOf(std::move(refresh));
    const Outcome<void> outcome = co_await refreshing;
    if (const auto state = weak.lock()) {
        state->inFlight = false;
        if (state->pending && !state->disposed) request(state);
    }
    // Taken last, so the in-flight flag is cleared even when the refresh has failed.
    outcome.take();
}

LiveBillingRefresh::LiveBillingRefresh(Refresh refresh, Clock* clock) : m_state(std::make_shared<State>()) {
    m_state->refresh = std::move(refresh);
    m_state->clock = clock ? clock : &Clock::current();
}

LiveBillingRefresh::~LiveBillingRefresh() { dispose(); }

void LiveBillingRefresh::request() { State::request(m_state); }

void LiveBillingRefresh::setActive(bool active) {
    if (m_state->disposed) return;
    m_state->periodic.cancel();
    if (active) {
        const std::weak_ptr<State> weak = m_state;
        m_state->periodic = m_state->clock->repeating(kIntervalMs, [weak] {
            if (const auto s = weak.lock()) State::request(s);
        });
    }
    request();
}

// A refresh already running is not stopped, but no further one starts after it.
void LiveBillingRefresh::dispose() {
    m_state->disposed = true;
    m_state->periodic.cancel();
    m_state->coolDown.cancel();
}

bool LiveBillingRefresh::isActive() const { return m_state->periodic.isActive(); }
bool LiveBillingRefresh::isInFlight() const { return m_state->inFlight; }
bool LiveBillingRefresh::isPending() const { return m_state->pending; }
bool LiveBillingRefresh::isDisposed() const { return m_state->disposed; }

}  // namespace kelto
