#pragma once

// At most one runtime process started ahead of the next run, kept under the
// launch key it was started for.

#include <QCoroTask>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kelto {

class WarmRuntimePool {
public:
    // Starts a process that leads its own process group: the pool kills
    // the whole group when it drops one.
    using StartFn = std::function<QCoro::Task<std::unique_ptr<QProcess>>()>;

    WarmRuntimePool();
    ~WarmRuntimePool();

    // Starts a warm process for `key` unless one is there or a start is in
    // progress. A start that finishes after a clear or dispose is killed.
    QCoro::Task<void> prepare(QString key, StartFn start);
    // The warm process when its key matches; otherwise clears.
    std::unique_ptr<QProcess> take(const QString& key);
    void clear();
    void dispose();

    bool isPreparing() const { return m_state->preparing; }
    bool hasProcess() const { return m_state->process != nullptr; }
    std::optional<QString> key() const { return m_state->key; }
    qint64 processId() const { return m_state->process ? m_state->process->processId() : 0; }

private:
    struct State {
        std::unique_ptr<QProcess> process;
        std::optional<QString> key;
        bool preparing = false;
        bool disposed = false;
        quint64 generation = 0;
    };
    static void clearState(State& state);
    std::shared_ptr<State> m_state;
};

}  // namespace kelto
