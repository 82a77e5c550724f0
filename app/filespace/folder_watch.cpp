/*
 * Reports files that are created, written or moved in below a folder, using one inotify watch per
 * folder, since inotify does not recurse. The first walk runs on a worker and shares a Watches
 * object with the watcher, which turns events into fileChanged and adds watches for folders that
 * appear later. The mutex guards the descriptor and the map from watch to folder. `ready` follows
 * the first walk, after `failed` if the system's watch limit cut it short.
 */
#include "app/filespace/folder_watch.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>

#include "engine/worker.h"

namespace kelto {

FolderWatch::~FolderWatch() = default;

namespace {

// Removals and moves out are not asked for. IN_ONLYDIR and IN_DONT_FOLLOW make adding the watch
// fail when the path has meanwhile become a file or a symbolic link.
constexpr uint32_t kFolderMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;

// The descriptor and the folder of each watch, shared with the worker that
// makes the first walk.
struct Watches {
    std::mutex lock;
    // -1 when inotify could not start or the watcher was destroyed; a running walk stops on seeing
    // it.
    int fd = -1;
    QHash<int, QString> folders;
    bool limitReported = false;
    bool limitHit = false;

    // Watches `folder` and every folder below it that is not skipped; false
    // once the system's watch limit is reached.
    // `files`, when given, collects the files already there: a folder that
    // appears may be filled before its watch exists.
    bool addTree(const QString& folder, const QSet<QString>& skipped, QStringList* files = nullptr) {
        QStringList pending{folder};
        while (!pending.isEmpty()) {
            const QString next = pending.takeLast();
            int current = -1;
            {
                std::lock_guard guard(lock);
                current = fd;
            }
            if (current < 0) return true;  // the watch was closed meanwhile
            // Watching comes before listing, so a subfolder made in between turns up in the list
            // or as an event. If it is both, inotify returns the same number for that folder again
            // and its entry is just overwritten.
            const int wd = inotify_add_watch(current, QFile::encodeName(next).constData(), kFolderMask);
            if (wd < 0) {
                if (errno == ENOSPC) {
                    std::lock_guard guard(lock);
                    limitHit = true;
                    return false;
                }
                continue;  // gone meanwhile, or not readable
            }
            {
                std::lock_guard guard(lock);
                folders.insert(wd, next);
            }
            const QStringList children =
                QDir(next).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
            for (const QString& child : children) {
                // Skipping goes by bare name at any depth; the starting folder itself is not
                // tested.
                if (!skipped.contains(child)) pending << next + QLatin1Char('/') + child;
            }
            if (files) {
                for (const QString& name : QDir(next).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
                    *files << next + QLatin1Char('/') + name;
                }
            }
        }
        return true;
    }
};

class InotifyFolderWatch final : public FolderWatch {
public:
    InotifyFolderWatch(QString root, QSet<QString> skipped) : m_root(std::move(root)), m_skipped(std::move(skipped)) {
        m_watches = std::make_shared<Watches>();
        m_watches->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_watches->fd < 0) {
            // Queued, because nobody can have connected to the signal while the constructor is
            // still running.
            QMetaObject::invokeMethod(
                this, [this] { emit failed(QStringLiteral("无法监视项目文件夹")); }, Qt::QueuedConnection);
            return;
        }
        m_notifier = new QSocketNotifier(m_watches->fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        start();
    }
    ~InotifyFolderWatch() override {
        // Goes before the close, so the notifier never polls a closed descriptor.
        delete m_notifier;
        // The first walk may still hold the shared state; it only adds watches
        // to a descriptor that is closed here, which then fail harmlessly.
        std::lock_guard guard(m_watches->lock);
        if (m_watches->fd >= 0) ::close(m_watches->fd);
        m_watches->fd = -1;
    }
    int folderCount() const override {
        std::lock_guard guard(m_watches->lock);
        return int(m_watches->folders.size());
    }

private:
    QCoro::Task<void> start() {
        QPointer<InotifyFolderWatch> self(this);
        std::shared_ptr<Watches> watches = m_watches;
        const QString root = m_root;
        const QSet<QString> skipped = m_skipped;
        // The worker gets copies and the shared pointer, not `this`, since the watcher may be
        // destroyed during the walk; `self` is then null and nothing is emitted.
        auto walk = runOnWorker([watches, root, skipped] { return watches->addTree(root, skipped); });
        const bool complete = co_await walk;
        if (!self) co_return;
        if (!complete) reportLimit();
        emit ready();
    }

    void reportLimit() {
        if (m_watches->limitReported) return;
        m_watches->limitReported = true;
        emit failed(QStringLiteral("项目文件夹太多，超出系统的文件监视上限，部分文件变化不会被记录"));
    }

    void readEvents() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            // The descriptor is non-blocking, so once it is drained read returns -1 and ends the
            // loop instead of hanging here.
            const ssize_t n = ::read(m_watches->fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // `len` counts the name with its zero padding: a 16-byte header and a name padded
                // to 16 put the next event 32 bytes on.
                at += ssize_t(sizeof(inotify_event) + event->len);
                handle(*event);
            }
        }
    }

    void handle(const inotify_event& event) {
        if (event.mask & IN_IGNORED) {
            std::lock_guard guard(m_watches->lock);
            m_watches->folders.remove(event.wd);
            return;
        }
        if (event.len == 0) return;
        QString folder;
        {
            std::lock_guard guard(m_watches->lock);
            folder = m_watches->folders.value(event.wd);
        }
        if (folder.isEmpty()) return;
        const QString name = QFile::decodeName(event.name);
        const QString path = folder + QLatin1Char('/') + name;
        if (event.mask & IN_ISDIR) {
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && !m_skipped.contains(name)) {
                // Moving in a folder src that holds a and b/c reports src/a and src/b/c, but not
                // src itself. Files collected before the limit is hit are still reported.
                QStringList already;
                if (!m_watches->addTree(path, m_skipped, &already)) reportLimit();
                for (const QString& file : already) emit fileChanged(file);
            }
            return;
        }
        emit fileChanged(path);
    }

    QString m_root;
    QSet<QString> m_skipped;
    std::shared_ptr<Watches> m_watches;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace

std::unique_ptr<FolderWatch> makeSystemFolderWatch(const QString& root, const QSet<QString>& skipped) {
    return std::make_unique<InotifyFolderWatch>(root, skipped);
}

}  // namespace kelto
