#pragma once

// What a call or a task ended with, its value or the exception it threw, kept
// to be handed across a thread or past clean-up and rethrown there.
//
// g++ 12 destroys some temporaries of a co_await expression twice: await the
// task awaitOutcome returns as a named local.

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace kelto {

template <typename T>
class Outcome {
public:
    Outcome() = default;
    static Outcome of(T value) {
        Outcome o;
        o.m_value.emplace(std::move(value));
        return o;
    }
    static Outcome failure(const std::exception_ptr& error) {
        Outcome o;
        o.m_error = error;
        return o;
    }

    bool failed() const { return bool(m_error); }
    const std::exception_ptr& error() const { return m_error; }
    // The value, or the exception rethrown.
    T take() {
        if (m_error) std::rethrow_exception(m_error);
        return std::move(*m_value);
    }

private:
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

template <>
class Outcome<void> {
public:
    static Outcome of() { return {}; }
    static Outcome failure(const std::exception_ptr& error) {
        Outcome o;
        o.m_error = error;
        return o;
    }
    bool failed() const { return bool(m_error); }
    const std::exception_ptr& error() const { return m_error; }
    void take() const {
        if (m_error) std::rethrow_exception(m_error);
    }

private:
    std::exception_ptr m_error;
};

// Calls `fn` and keeps what it returned or threw.
template <typename Fn>
auto captureOutcome(Fn&& fn) noexcept -> Outcome<std::invoke_result_t<Fn&>> {
    using R = std::invoke_result_t<Fn&>;
    try {
        if constexpr (std::is_void_v<R>) {
            fn();
            return Outcome<void>::of();
        } else {
            return Outcome<R>::of(fn());
        }
    } catch (...) {
        return Outcome<R>::failure(std::current_exception());
    }
}

// Awaits `task` and keeps its value or the exception it ended with.
template <typename T>
QCoro::Task<Outcome<T>> awaitOutcome(QCoro::Task<T> task) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            co_return Outcome<void>::of();
        } else {
            T value = co_await task;
            co_return Outcome<T>::of(std::move(value));
        }
    } catch (...) {
        co_return Outcome<T>::failure(std::current_exception());
    }
}

// Starts a task with `start()` and awaits it; a throw from `start` itself is
// kept the same way.
template <typename Fn, typename T = typename std::invoke_result_t<Fn&>::value_type>
QCoro::Task<Outcome<T>> awaitOutcomeOf(Fn start) {
    std::optional<QCoro::Task<T>> task;
    try {
        task.emplace(start());
    } catch (...) {
        co_return Outcome<T>::failure(std::current_exception());
    }
    auto waiting = awaitOutcome(std::move(*task));
    co_return co_await waiting;
}

}  // namespace kelto
