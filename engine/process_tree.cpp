#include "engine/process_tree.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <csignal>
#include <functional>
#include <map>

#include <sys/syscall.h>
#include <unistd.h>

namespace kelto {

ProcessTree::~ProcessTree() = default;

namespace proctree {

// The name field may hold spaces and parentheses, so fields are counted from
// the last ")".
bool readStat(qint64 pid, StatLine* out) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = file.readAll();
    const qsizetype close = data.lastIndexOf(')');
    if (close < 0) return false;
    const QList<QByteArray> fields = data.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields[0].isEmpty()) return false;
    bool ok = false;
    out->state = fields[0].at(0);
    out->parent = fields[1].toLongLong(&ok);
    return ok;
}

QHash<qint64, StatLine> processTable() {
    QHash<qint64, StatLine> table;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok) continue;
        StatLine line;
        if (readStat(pid, &line)) table.insert(pid, line);
    }
    return table;
}

QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> children;
    const auto table = processTable();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->parent == pid) children.append(it.key());
    }
    return children;
}

bool isRunning(qint64 pid) {
    StatLine line;
    if (!readStat(pid, &line)) return false;
    return line.state != 'Z' && line.state != 'X';
}

QList<qint64> childrenFirst(const QList<qint64>& ids, const QHash<qint64, qint64>& parentOf) {
    const QSet<qint64> listed(ids.begin(), ids.end());
    QHash<qint64, QList<qint64>> children;
    QList<qint64> roots;
    for (qint64 id : ids) {
        const qint64 parent = parentOf.value(id, 0);
        if (parent != id && listed.contains(parent))
            children[parent].append(id);
        else
            roots.append(id);
    }
    QList<qint64> ordered;
    QSet<qint64> placed;
    std::function<void(qint64)> visit = [&](qint64 id) {
        if (placed.contains(id)) return;
        placed.insert(id);
        for (qint64 child : children.value(id)) visit(child);
        ordered.append(id);
    };
    for (qint64 root : roots) visit(root);
    // A cycle of parents cannot come from the process table; keep such ids anyway.
    for (qint64 id : ids) visit(id);
    return ordered;
}

}  // namespace proctree

namespace {

bool handleAlive(int fd) { return fd >= 0 && ::syscall(SYS_pidfd_send_signal, fd, 0, nullptr, 0) == 0; }

class PidfdProcessTree final : public ProcessTree {
public:
    ~PidfdProcessTree() override {
        for (const auto& [pid, handle] : m_handles) {
            if (handle.fd >= 0) ::close(handle.fd);
        }
    }

    void collect(qint64 pid) override {
        add(pid);
        grow({pid});
    }

    void add(qint64 pid) override {
        if (pid <= 1 || m_handles.count(pid)) return;
        m_handles[pid] = {open(pid), 0};
        m_inserted.append(pid);
        reorder();
    }

    void refresh() override {
        QList<qint64> alive;
        for (qint64 pid : m_inserted) {
            if (handleAlive(m_handles[pid].fd)) alive.append(pid);
        }
        grow(alive);
    }

    void signalAll(int signal) override {
        for (qint64 pid : m_order) {
            const int fd = m_handles[pid].fd;
            if (fd >= 0) ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0);
        }
    }

    QList<qint64> survivors() const override {
        QList<qint64> alive;
        for (qint64 pid : m_order) {
            // A signal of 0 through the handle fails once the process is gone;
            // a zombie has finished and counts as gone.
            if (handleAlive(m_handles.at(pid).fd) && proctree::isRunning(pid)) alive.append(pid);
        }
        return alive;
    }

    QList<qint64> pids() const override { return m_order; }

private:
    struct Handle {
        int fd = -1;
        qint64 parent = 0;  // the parent it was found under; 0 for one added by id
    };

    static int open(qint64 pid) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)); }

    // Takes a handle on every descendant of `roots` not yet held. The table
    // is read once; a child's handle is kept only when, read again after the
    // handle was opened (and while it still names a live process), the child
    // still has the same parent and that parent is still the one we hold:
    // otherwise the id was reused between the scan and the open.
    void grow(const QList<qint64>& roots) {
        const QHash<qint64, proctree::StatLine> table = proctree::processTable();
        QHash<qint64, QList<qint64>> childrenOf;
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (it.key() > 1 && it->parent != it.key()) childrenOf[it->parent].append(it.key());
        }
        QList<qint64> queue = roots;
        QSet<qint64> seen(roots.begin(), roots.end());
        while (!queue.isEmpty()) {
            const qint64 parent = queue.takeFirst();
            const int parentFd = m_handles.count(parent) ? m_handles[parent].fd : -1;
            if (!handleAlive(parentFd)) continue;
            for (qint64 child : childrenOf.value(parent)) {
                if (seen.contains(child)) continue;
                seen.insert(child);
                if (!m_handles.count(child)) {
                    const int fd = open(child);
                    if (fd < 0) continue;  // already gone
                    proctree::StatLine again;
                    const bool same = proctree::readStat(child, &again) && again.parent == parent && handleAlive(fd) &&
                                      handleAlive(parentFd);
                    if (!same) {
                        ::close(fd);
                        continue;
                    }
                    m_handles[child] = {fd, parent};
                    m_inserted.append(child);
                }
                queue.append(child);
            }
        }
        reorder();
    }

    void reorder() {
        QHash<qint64, qint64> parentOf;
        for (const auto& [pid, handle] : m_handles) parentOf.insert(pid, handle.parent);
        m_order = proctree::childrenFirst(m_inserted, parentOf);
    }

    std::map<qint64, Handle> m_handles;
    QList<qint64> m_inserted;  // in the order first collected
    QList<qint64> m_order;     // children before their parent
};

}  // namespace

std::unique_ptr<ProcessTree> ProcessTree::create() { return std::make_unique<PidfdProcessTree>(); }

}  // namespace kelto
