#include "app/runtime/process_tree.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <map>

#include <sys/syscall.h>
#include <unistd.h>

namespace kelto {

ProcessTree::~ProcessTree() = default;

namespace proctree {
namespace {

// Parent id and state from /proc/<pid>/stat; the name field may hold spaces
// and parentheses, so fields are counted from the last ")".
bool readStat(qint64 pid, qint64* parent, char* state) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = file.readAll();
    const int close = data.lastIndexOf(')');
    if (close < 0) return false;
    const QList<QByteArray> fields = data.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields[0].isEmpty()) return false;
    *state = fields[0].at(0);
    bool ok = false;
    *parent = fields[1].toLongLong(&ok);
    return ok;
}

}  // namespace

QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 candidate = entry.toLongLong(&ok);
        if (!ok) continue;
        qint64 parent = 0;
        char state = 0;
        if (readStat(candidate, &parent, &state) && parent == pid) children.append(candidate);
    }
    return children;
}

bool isRunning(qint64 pid) {
    qint64 parent = 0;
    char state = 0;
    if (!readStat(pid, &parent, &state)) return false;
    return state != 'Z' && state != 'X';
}

}  // namespace proctree

namespace {

class PidfdProcessTree final : public ProcessTree {
public:
    ~PidfdProcessTree() override {
        for (const auto& [pid, fd] : m_handles) {
            if (fd >= 0) ::close(fd);
        }
    }

    void collect(qint64 pid) override {
        // Handles are taken parent first so a child found later is known to
        // be the parent's child of that moment; the order kept for signals
        // is children before their parent.
        QList<qint64> ordered;
        walk(pid, &ordered, 0);
        for (qint64 id : ordered) {
            if (!m_order.contains(id)) m_order.append(id);
        }
    }

    void add(qint64 pid) override {
        if (pid <= 0 || m_handles.count(pid)) return;
        m_handles[pid] = open(pid);
        if (!m_order.contains(pid)) m_order.append(pid);
    }

    void signalAll(int signal) override {
        for (qint64 pid : m_order) {
            auto it = m_handles.find(pid);
            if (it == m_handles.end() || it->second < 0) continue;
            ::syscall(SYS_pidfd_send_signal, it->second, signal, nullptr, 0);
        }
    }

    QList<qint64> survivors() const override {
        QList<qint64> alive;
        for (qint64 pid : m_order) {
            auto it = m_handles.find(pid);
            if (it == m_handles.end() || it->second < 0) continue;
            // A signal of 0 through the handle fails once the process is gone;
            // a zombie has finished and counts as gone.
            if (::syscall(SYS_pidfd_send_signal, it->second, 0, nullptr, 0) == 0 && proctree::isRunning(pid))
                alive.append(pid);
        }
        return alive;
    }

    QList<qint64> pids() const override { return m_order; }

private:
    static int open(qint64 pid) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)); }

    void walk(qint64 pid, QList<qint64>* ordered, int depth) {
        if (pid <= 1 || depth > 64) return;
        if (!m_handles.count(pid)) {
            const int fd = open(pid);
            if (fd < 0) return;  // already gone
            m_handles[pid] = fd;
        }
        for (qint64 child : proctree::childrenOf(pid)) {
            if (!ordered->contains(child) && child != pid) walk(child, ordered, depth + 1);
        }
        if (!ordered->contains(pid)) ordered->append(pid);
    }

    std::map<qint64, int> m_handles;
    QList<qint64> m_order;
};

}  // namespace

std::unique_ptr<ProcessTree> ProcessTree::create() { return std::make_unique<PidfdProcessTree>(); }

}  // namespace kelto
