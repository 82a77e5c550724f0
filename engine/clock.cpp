/*
 * Runs callbacks later, either on Qt timers against real time or from a queue whose time moves
 * only when it is advanced. Both clocks put the callback in a shared TimerState; the returned
 * Timer owns it, while connections, queue and listener lists hold weak references, so dropping the
 * Timer ends the calls. Due timers go through fire, which checks that the timer is active and its
 * context alive. Pending system single shots also have an entry in g_due, guarded by g_dueMutex,
 * until they fire or are cancelled.
 */
#include "engine/clock.h"
#include "engine/pending_timers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>

namespace kelto {

namespace detail {

// The clocks set either fn or frameFn, and fire looks at frameFn first.
struct TimerState {
    std::function<void()> fn;
    std::function<void(qint64)> frameFn;
    QPointer<QObject> context;
    // Tells "no context was given" from "the context is destroyed"; the QPointer is null in both
    // cases.
    bool hasContext = false;
    bool repeating = false;
    bool active = true;
    qint64 intervalMicros = 0;
    std::unique_ptr<QTimer> qtimer;                      // system clock only
    // Multiset iterators survive other inserts and erases, so this keeps naming the timer's own
    // entry.
    std::optional<std::multiset<qint64>::iterator> due;  // a pending system single shot

    bool contextAlive() const { return !hasContext || !context.isNull(); }
    void settle();
    ~TimerState() { settle(); }
};

namespace {
// When the pending single shots of the system clock are due (monotonic ms).
std::mutex g_dueMutex;
std::multiset<qint64> g_due;
}  // namespace

// Erases by iterator, so another timer due in the same millisecond keeps its entry. Later calls
// find `due` empty and return, which lets fire, cancel and the destructor all call it.
void TimerState::settle() {
    if (!due) return;
    const std::lock_guard lock(g_dueMutex);
    g_due.erase(*due);
    due.reset();
}

}  // namespace detail

using detail::g_due;
using detail::g_dueMutex;
using detail::TimerState;

Timer::Timer(std::shared_ptr<TimerState> state) : m_state(std::move(state)) {}

// The timer held so far is cancelled before it is replaced, and the self check keeps a self-move
// from cancelling it.
Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

Timer::~Timer() { cancel(); }

void Timer::cancel() {
    if (!m_state) return;
    // Others may hold a locked reference at this moment, such as tickAll; the flag stops them from
    // calling after the cancel.
    m_state->active = false;
    m_state->settle();
    if (m_state->qtimer) m_state->qtimer->stop();
    // The callback may be running right now (a coroutine resumed by it can
    // destroy this timer); it keeps its own copy, so drop ours only.
    m_state.reset();
}

// A single shot already reads as inactive inside its own callback, because fire clears the flag
// before the call.
bool Timer::isActive() const { return m_state && m_state->active; }

Clock::~Clock() = default;

namespace {
SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}
Clock* g_current = nullptr;

std::shared_ptr<TimerState> makeState(QObject* context) {
    auto state = std::make_shared<TimerState>();
    state->context = context;
    state->hasContext = context != nullptr;
    return state;
}

// Runs a due timer's call with the state kept alive for its duration.
void fire(const std::shared_ptr<TimerState>& state, qint64 monotonic) {
    // Comes before the checks, so a single shot whose context is gone leaves the pending count
    // too.
    if (!state->repeating) state->settle();
    if (!state->active || !state->contextAlive()) return;
    if (!state->repeating) state->active = false;
    if (state->frameFn) {
        auto fn = state->frameFn;
        fn(monotonic);
    } else if (state->fn) {
        auto fn = state->fn;
        fn();
    }
}
}  // namespace

Clock& Clock::current() { return g_current ? *g_current : systemClock(); }
// Only the pointer is kept: the caller owns the clock and must reset this before destroying it.
void Clock::setCurrent(Clock* clock) { g_current = clock; }

qint64 SystemClock::epochMicros() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 SystemClock::monotonicMicros() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
Timer startQtTimer(std::shared_ptr<TimerState> state, qint64 ms, bool repeating, const SystemClock* clock) {
    state->repeating = repeating;
    state->qtimer = std::make_unique<QTimer>();
    state->qtimer->setTimerType(Qt::PreciseTimer);
    state->qtimer->setSingleShot(!repeating);
    // The state owns the QTimer and the QTimer's connection owns the lambda; a strong reference
    // here would be a cycle that keeps both alive.
    std::weak_ptr<TimerState> weak = state;
    QObject::connect(state->qtimer.get(), &QTimer::timeout, [weak, clock] {
        if (auto s = weak.lock()) fire(s, clock->monotonicMicros());
    });
    // QTimer takes an int: a negative delay becomes 0, and the upper limit is about 24.8 days.
    const int delay = int(std::clamp<qint64>(ms, 0, INT32_MAX));
    if (!repeating) {
        const std::lock_guard lock(g_dueMutex);
        // At 5'000'900 µs with a delay of 20 the entry is 5000 + 20 = 5020 ms.
        state->due = g_due.insert(clock->monotonicMicros() / 1000 + delay);
    }
    state->qtimer->start(delay);
    return Timer(std::move(state));
}
}  // namespace

int pendingSystemSingleShots(qint64 withinMs) {
    using namespace std::chrono;
    const qint64 until = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + withinMs;
    const std::lock_guard lock(g_dueMutex);
    // Includes entries due exactly at `until`, and overdue ones the event loop has not fired yet.
    return int(std::distance(g_due.begin(), g_due.upper_bound(until)));
}

Timer SystemClock::singleShot(qint64 delayMs, std::function<void()> fn, QObject* context) {
    auto state = makeState(context);
    state->fn = std::move(fn);
    return startQtTimer(std::move(state), delayMs, false, this);
}

Timer SystemClock::repeating(qint64 intervalMs, std::function<void()> fn, QObject* context) {
    auto state = makeState(context);
    state->fn = std::move(fn);
    // An interval of 0 would make the QTimer fire on every pass of the event loop.
    return startQtTimer(std::move(state), std::max<qint64>(intervalMs, 1), true, this);
}

namespace detail {

// Listeners of a clock's frame ticks and the one timer that drives them.
struct FrameTicker {
    std::vector<std::weak_ptr<TimerState>> listeners;
    // Owned by the application, so it never outlives the event loop.
    QPointer<QTimer> timer;
};

}  // namespace detail

namespace {

bool listening(const std::weak_ptr<TimerState>& weak) {
    const auto state = weak.lock();
    return state && state->active && state->contextAlive();
}

// Calls every listener once with `now`; listeners added meanwhile wait for
// the next tick. Drops the ones that stopped listening.
void tickAll(std::vector<std::weak_ptr<TimerState>>& listeners, qint64 now) {
    // Iterates over a copy because a callback may call frameTicks, and its push_back could move
    // the vector's storage.
    const std::vector<std::weak_ptr<TimerState>> due = listeners;
    for (const auto& weak : due) {
        if (auto state = weak.lock()) fire(state, now);
    }
    std::erase_if(listeners, [](const std::weak_ptr<TimerState>& weak) { return !listening(weak); });
}

}  // namespace

SystemClock::SystemClock() : m_frames(std::make_unique<detail::FrameTicker>()) {}

// The pointer is already null if the application deleted the timer first; otherwise the timer must
// go now, as its lambda uses this clock.
SystemClock::~SystemClock() { delete m_frames->timer.data(); }

Timer SystemClock::frameTicks(std::function<void(qint64)> fn, QObject* context) {
    auto state = makeState(context);
    state->frameFn = std::move(fn);
    // Keeps fire from clearing `active` after the first tick.
    state->repeating = true;
    detail::FrameTicker& ticker = *m_frames;
    ticker.listeners.push_back(state);
    // True on first use, and again if the application that owned the timer has been destroyed.
    if (!ticker.timer) {
        ticker.timer = new QTimer(QCoreApplication::instance());
        ticker.timer->setTimerType(Qt::PreciseTimer);
        ticker.timer->setInterval(int(kFrameIntervalMs));
        QObject::connect(ticker.timer, &QTimer::timeout, ticker.timer, [this] {
            detail::FrameTicker& frames = *m_frames;
            tickAll(frames.listeners, monotonicMicros());
            // The ticker stops only after a tick that leaves the list empty; the next frameTicks
            // call starts it again.
            if (frames.listeners.empty() && frames.timer) frames.timer->stop();
        });
    }
    if (!ticker.timer->isActive()) ticker.timer->start();
    return Timer(std::move(state));
}

int SystemClock::frameListeners() const {
    return int(std::count_if(m_frames->listeners.begin(), m_frames->listeners.end(), listening));
}

ManualClock::ManualClock(qint64 epochMicros, qint64 frameIntervalMicros)
    : m_epochMicros(epochMicros), m_frameIntervalMicros(frameIntervalMicros) {}

ManualClock::~ManualClock() = default;

// The sequence number orders entries with the same due time by when they were queued. A 10 ms
// repeating timer requeued at 10 for 20 thus runs after a 20 ms single shot queued at 0.
void ManualClock::schedule(const std::shared_ptr<TimerState>& state, qint64 dueMicros) {
    m_queue.emplace(std::make_pair(dueMicros, m_sequence++), state);
}

Timer ManualClock::singleShot(qint64 delayMs, std::function<void()> fn, QObject* context) {
    auto state = makeState(context);
    state->fn = std::move(fn);
    schedule(state, m_monotonicMicros + std::max<qint64>(delayMs, 0) * 1000);
    return Timer(state);
}

Timer ManualClock::repeating(qint64 intervalMs, std::function<void()> fn, QObject* context) {
    auto state = makeState(context);
    state->fn = std::move(fn);
    state->repeating = true;
    // At least 1 ms: with an interval of 0, advanceMicros would requeue the timer at the same time
    // and never finish.
    state->intervalMicros = std::max<qint64>(intervalMs, 1) * 1000;
    schedule(state, m_monotonicMicros + state->intervalMicros);
    return Timer(state);
}

Timer ManualClock::frameTicks(std::function<void(qint64)> fn, QObject* context) {
    auto state = makeState(context);
    state->frameFn = std::move(fn);
    state->repeating = true;
    m_frameListeners.push_back(state);
    // A stopped ticker is replaced, not revived, so its leftover queue entry is skipped and the
    // first frame comes a full interval from now. A listener joining a running ticker waits only
    // for the rest of the current interval.
    if (!m_frameTick || !m_frameTick->active) {
        m_frameTick = makeState(nullptr);
        m_frameTick->repeating = true;
        m_frameTick->intervalMicros = m_frameIntervalMicros;
        m_frameTick->fn = [this] { runFrame(); };
        schedule(m_frameTick, m_monotonicMicros + m_frameIntervalMicros);
    }
    return Timer(state);
}

void ManualClock::runFrame() {
    tickAll(m_frameListeners, m_monotonicMicros);
    // Nobody listens: the ticker stops (its next entry is skipped).
    if (m_frameListeners.empty() && m_frameTick) m_frameTick->active = false;
}

int ManualClock::frameListeners() const {
    return int(std::count_if(m_frameListeners.begin(), m_frameListeners.end(), listening));
}

// Steps from one due time to the next, so each callback reads its own due time, and timers it
// starts within the span run in the same call. Advancing 50 ms over a fresh 20 ms repeating timer
// calls it at 20 and 40 and ends at 50.
void ManualClock::advanceMicros(qint64 micros) {
    const qint64 target = m_monotonicMicros + std::max<qint64>(micros, 0);
    while (!m_queue.empty()) {
        auto it = m_queue.begin();
        const qint64 due = it->first.first;
        if (due > target) break;
        auto state = it->second.lock();
        m_queue.erase(it);
        if (!state || !state->active) continue;
        // Wall time moves by the same step, which keeps any offset made by setEpochMicros.
        m_epochMicros += due - m_monotonicMicros;
        m_monotonicMicros = due;
        // Requeued before the call, so a callback that cancels the timer leaves an entry that is
        // skipped later.
        if (state->repeating) schedule(state, due + state->intervalMicros);
        fire(state, m_monotonicMicros);
    }
    m_epochMicros += target - m_monotonicMicros;
    m_monotonicMicros = target;
}

bool ManualClock::advanceToNext() {
    while (!m_queue.empty()) {
        auto it = m_queue.begin();
        auto state = it->second.lock();
        // A ticker without listeners must not count as the next timer, or time would move for a
        // frame nobody receives.
        if (state && state == m_frameTick && frameListeners() == 0) state->active = false;
        if (!state || !state->active) {
            m_queue.erase(it);
            continue;
        }
        // Other timers due at the same moment run in this call as well.
        advanceMicros(it->first.first - m_monotonicMicros);
        return true;
    }
    return false;
}

// Cancelled timers stay in the queue until time reaches them, so entries are checked here instead
// of taking the queue's size.
int ManualClock::pendingTimers() const {
    int n = 0;
    for (const auto& [key, weak] : m_queue) {
        auto s = weak.lock();
        if (!s || !s->active) continue;
        if (s == m_frameTick && frameListeners() == 0) continue;
        ++n;
    }
    return n;
}

}  // namespace kelto
