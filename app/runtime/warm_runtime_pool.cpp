/*
 * Keeps one process started ahead of need in a state block shared by the pool, the start in
 * progress and the process's exit handler. A prepare that finds nothing to reuse empties the pool,
 * awaits the start and stores the process only if no clear or dispose came meanwhile. A take hands
 * the process over or empties the pool.
 */
#include "app/runtime/warm_runtime_pool.h"

#include "engine/child_process.h"

namespace kelto {

WarmRuntimePool::WarmRuntimePool() : m_state(std::make_shared<State>()) {}

WarmRuntimePool::~WarmRuntimePool() { dispose(); }

void WarmRuntimePool::clearState(State& state) {
    // Raised even when there is no process, so that a start still in progress finds itself
    // outdated.
    ++state.generation;
    auto process = std::move(state.process);
    state.key.reset();
    if (process) {
        QObject::disconnect(process.get(), nullptr, nullptr, nullptr);
        childprocess::killAndReapLater(std::move(process), childprocess::KillScope::Group);
    }
}

QCoro::Task<void> WarmRuntimePool::prepare(QString key, StartFn start) {
    // The coroutine holds its own reference, so the state outlives a pool destroyed during the
    // start.
    auto state = m_state;
    if (state->disposed || state->preparing) co_return;
    if (state->process && state->key == key) co_return;
    clearState(*state);
    // Read after the clear above, whose own increment must not count against this start.
    const quint64 generation = state->generation;
    state->preparing = true;
    std::unique_ptr<QProcess> process;
    try {
        auto starting = start();
        process = co_await starting;
    } catch (const std::exception&) {
        // A failed start leaves the pool empty; the next run starts cold.
        process.reset();
    }
    state->preparing = false;
    if (!process) co_return;
    if (state->disposed || state->generation != generation) {
        State discarded;
        discarded.process = std::move(process);
        clearState(discarded);
        co_return;
    }
    QProcess* raw = process.get();
    std::weak_ptr<State> weak = state;
    QObject::connect(raw, &QProcess::finished, raw, [weak, raw](int, QProcess::ExitStatus) {
        auto locked = weak.lock();
        if (!locked || locked->process.get() != raw) return;
        // The process is emitting this signal, so its deletion waits for the event loop.
        locked->process.release()->deleteLater();
        locked->key.reset();
    });
    state->process = std::move(process);
    state->key = key;
}

std::unique_ptr<QProcess> WarmRuntimePool::take(const QString& key) {
    if (!m_state->process || m_state->key != key) {
        clear();
        return nullptr;
    }
    auto process = std::move(m_state->process);
    m_state->key.reset();
    QObject::disconnect(process.get(), &QProcess::finished, process.get(), nullptr);
    return process;
}

void WarmRuntimePool::clear() { clearState(*m_state); }

void WarmRuntimePool::dispose() {
    m_state->disposed = true;
    clearState(*m_state);
}

}  // namespace kelto
