#pragma once

// A task raced against a time-out on the injectable clock. The task runs on
// after the time ran out; what it ends with then is dropped.

#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

#include "engine/clock.h"
#include "engine/outcome.h"

namespace kelto {

namespace withindetail {

template <typename T>
struct Race {
    std::optional<Outcome<T>> outcome;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    Timer timer;

    void wake() {
        if (auto handle = std::exchange(waiter, {})) handle.resume();
    }
};

template <typename T, typename Fn>
QCoro::Task<void> drive(std::shared_ptr<Race<T>> race, Fn start) {
    auto waiting = awaitOutcomeOf(std::move(start));
    Outcome<T> outcome = co_await waiting;
    if (race->timedOut) co_return;
    race->outcome.emplace(std::move(outcome));
    race->timer.cancel();
    race->wake();
}

template <typename T>
struct Awaiter {
    std::shared_ptr<Race<T>> race;
    bool await_ready() const noexcept { return race->outcome || race->timedOut; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
    void await_resume() const noexcept {}
};

}  // namespace withindetail

// Starts a task with `start()` and awaits it for at most `timeoutMs`: what it
// ended with (a throw from `start` too), or none when the time ran out first.
template <typename Fn, typename T = typename std::invoke_result_t<Fn&>::value_type>
QCoro::Task<std::optional<Outcome<T>>> within(Fn start, qint64 timeoutMs, Clock& clock = Clock::current()) {
    auto race = std::make_shared<withindetail::Race<T>>();
    std::weak_ptr<withindetail::Race<T>> weak = race;
    race->timer = clock.singleShot(timeoutMs, [weak] {
        auto locked = weak.lock();
        if (!locked || locked->outcome) return;
        locked->timedOut = true;
        locked->wake();
    });
    auto driving = withindetail::drive<T>(race, std::move(start));
    Q_UNUSED(driving);
    withindetail::Awaiter<T> waiting{race};
    co_await waiting;
    race->timer.cancel();
    co_return std::move(race->outcome);
}

}  // namespace kelto
