#pragma once

// The one injectable clock: wall time, monotonic time, single-shot and
// repeating timers and a frame tick. Production code asks Clock::current();
// tests install a ManualClock and step time instead of sleeping.

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kelto {

namespace detail {
struct TimerState;
}

// A scheduled call. Cancels itself when destroyed, so a timer never outlives
// the object that made it.
class Timer {
public:
    Timer() = default;
    explicit Timer(std::shared_ptr<detail::TimerState> state);
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    void cancel();
    bool isActive() const;

private:
    std::shared_ptr<detail::TimerState> m_state;
};

class Clock {
public:
    virtual ~Clock();

    // Microseconds since 1970-01-01T00:00Z.
    virtual qint64 epochMicros() const = 0;
    // Microseconds on a clock that never goes back.
    virtual qint64 monotonicMicros() const = 0;

    // `context`, when given, must still exist for the call to run.
    virtual Timer singleShot(qint64 delayMs, std::function<void()> fn, QObject* context = nullptr) = 0;
    virtual Timer repeating(qint64 intervalMs, std::function<void()> fn, QObject* context = nullptr) = 0;
    // Calls `fn` once per display frame with the monotonic time. All callers
    // share one ticker per clock: they tick together, with the same time, so
    // what they change is painted in one frame. A caller added during a tick
    // first ticks on the next one.
    virtual Timer frameTicks(std::function<void(qint64 monotonicMicros)> fn, QObject* context = nullptr) = 0;

    qint64 epochMillis() const { return epochMicros() / 1000; }

    static Clock& current();
    // Tests only: install `clock` (nullptr restores the system clock).
    static void setCurrent(Clock* clock);
};

namespace detail {
struct FrameTicker;
}

class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    qint64 epochMicros() const override;
    qint64 monotonicMicros() const override;
    Timer singleShot(qint64 delayMs, std::function<void()> fn, QObject* context = nullptr) override;
    Timer repeating(qint64 intervalMs, std::function<void()> fn, QObject* context = nullptr) override;
    Timer frameTicks(std::function<void(qint64)> fn, QObject* context = nullptr) override;

    static constexpr qint64 kFrameIntervalMs = 16;
    // Callers of frameTicks still listening (the ticker runs only while
    // there are any).
    int frameListeners() const;

private:
    std::unique_ptr<detail::FrameTicker> m_frames;
};

// Time that moves only when told. Due timers run, in order of their due time
// and then of their creation, as `advance` passes them.
class ManualClock final : public Clock {
public:
    explicit ManualClock(qint64 epochMicros = 1'700'000'000'000'000, qint64 frameIntervalMicros = 16'667);
    ~ManualClock() override;

    qint64 epochMicros() const override { return m_epochMicros; }
    qint64 monotonicMicros() const override { return m_monotonicMicros; }
    Timer singleShot(qint64 delayMs, std::function<void()> fn, QObject* context = nullptr) override;
    Timer repeating(qint64 intervalMs, std::function<void()> fn, QObject* context = nullptr) override;
    Timer frameTicks(std::function<void(qint64)> fn, QObject* context = nullptr) override;

    void advanceMicros(qint64 micros);
    void advance(qint64 millis) { advanceMicros(millis * 1000); }
    // Moves to the next due timer and runs it; false when none is pending.
    bool advanceToNext();
    void setEpochMicros(qint64 micros) { m_epochMicros = micros; }
    // Pending single-shot and repeating timers, and the frame ticker while
    // anyone listens to it.
    int pendingTimers() const;
    int frameListeners() const;

private:
    void schedule(const std::shared_ptr<detail::TimerState>& state, qint64 dueMicros);
    void runFrame();

    qint64 m_epochMicros;
    qint64 m_monotonicMicros = 0;
    qint64 m_frameIntervalMicros;
    quint64 m_sequence = 0;
    std::multimap<std::pair<qint64, quint64>, std::weak_ptr<detail::TimerState>> m_queue;
    // The one frame ticker: a repeating entry of the queue that calls every
    // listener, scheduled while there are any.
    std::shared_ptr<detail::TimerState> m_frameTick;
    std::vector<std::weak_ptr<detail::TimerState>> m_frameListeners;
};

// co_await sleepFor(clock, ms): resumes after `ms` on that clock. The timer is
// cancelled if the awaiting coroutine is destroyed first.
class SleepAwaiter {
public:
    SleepAwaiter(Clock& clock, qint64 ms) : m_clock(clock), m_ms(ms) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        m_timer = m_clock.singleShot(m_ms, [handle] { handle.resume(); });
    }
    void await_resume() noexcept {}

private:
    Clock& m_clock;
    qint64 m_ms;
    Timer m_timer;
};

inline SleepAwaiter sleepFor(Clock& clock, qint64 ms) { return SleepAwaiter(clock, ms); }
inline SleepAwaiter sleepFor(qint64 ms) { return SleepAwaiter(Clock::current(), ms); }

}  // namespace kelto
