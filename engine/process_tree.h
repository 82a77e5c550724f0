#pragma once

// The descendants of a runtime process and the signals sent to them. A tree
// holds a handle per collected process (a pidfd on Linux), so a signal sent
// later can never reach an unrelated process that reused the id. A macOS form
// would keep plain ids and use kill(2).

#include <QHash>
#include <QList>

#include <memory>

namespace kelto {

class ProcessTree {
public:
    virtual ~ProcessTree();
    // Adds `pid` and every descendant found now. Blocking (scans the process
    // table): call it off the interface thread.
    virtual void collect(qint64 pid) = 0;
    // Adds one process without its descendants.
    virtual void add(qint64 pid) = 0;
    // Collects again below every collected process that is still running,
    // so that descendants started since the last collection are found.
    // Blocking, like collect().
    virtual void refresh() = 0;
    // Sends `signal` to every collected process that is still the one
    // collected, children before their parent; failures are ignored.
    virtual void signalAll(int signal) = 0;
    // The collected processes that still exist (zombies count as gone).
    virtual QList<qint64> survivors() const = 0;
    // The collected processes in signal order: children before their parent.
    virtual QList<qint64> pids() const = 0;

    static std::unique_ptr<ProcessTree> create();
};

namespace proctree {
struct StatLine {
    qint64 parent = 0;
    char state = 0;
};
// Parent id and state from /proc/<pid>/stat; false when it cannot be read.
bool readStat(qint64 pid, StatLine* out);
// Every process in the process table with its parent.
QHash<qint64, StatLine> processTable();
// The ids of the direct children of `pid`, read from the process table.
QList<qint64> childrenOf(qint64 pid);
// True when `pid` exists and is not a zombie.
bool isRunning(qint64 pid);
// The ids, children before their parent: each id comes after every one of its
// descendants in the list (by `parentOf`); ids whose parent is not
// listed keep their relative order.
QList<qint64> childrenFirst(const QList<qint64>& ids, const QHash<qint64, qint64>& parentOf);
}  // namespace proctree

}  // namespace kelto
