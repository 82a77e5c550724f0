#pragma once

// The descendants of a runtime process and the signals sent to them. A tree
// holds a handle per collected process (a pidfd on Linux), so a signal sent
// later can never reach an unrelated process that reused the id. A macOS form
// would keep plain ids and use kill(2).

#include <QList>

#include <memory>

namespace kelto {

class ProcessTree {
public:
    virtual ~ProcessTree();
    // Adds `pid` and every descendant found now, children before their
    // parent, each once. Blocking (scans the process table): call it off the
    // interface thread.
    virtual void collect(qint64 pid) = 0;
    // Adds one process without its descendants.
    virtual void add(qint64 pid) = 0;
    // Sends `signal` to every collected process that is still the one
    // collected; failures are ignored.
    virtual void signalAll(int signal) = 0;
    // The collected processes that still exist (zombies count as gone).
    virtual QList<qint64> survivors() const = 0;
    virtual QList<qint64> pids() const = 0;

    static std::unique_ptr<ProcessTree> create();
};

namespace proctree {
// The ids of the direct children of `pid`, read from the process table.
QList<qint64> childrenOf(qint64 pid);
// True when `pid` exists and is not a zombie.
bool isRunning(qint64 pid);
}  // namespace proctree

}  // namespace kelto
