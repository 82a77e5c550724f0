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
    using StartFn = std::function<QCoro::Task<std::unique_ptr<QProcess>>()>;
    // Kills a process handed back by the pool (its whole process group).
    using KillFn = std::function<void(QProcess&)>;

    explicit WarmRuntimePool(KillFn kill);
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
        KillFn kill;
    };
    static void clearState(State& state);
    std::shared_ptr<State> m_state;
};

}  // namespace kelto
