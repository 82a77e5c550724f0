/*
 * Keeps an account's file catalogue in step with the files it describes. Operations that change it
 * run one at a time on a serial queue through `chained`: they alter the files and the worker's
 * SpaceCatalogue, then call `save`, which writes the index or leaves that to an operation waiting
 * behind. Each brings back an Outcome, and `publish` takes its item list into the interface
 * thread's `m_items`. Path and snapshot reads start from `m_items` and resolve the file on a
 * worker outside the queue. `load` fills the catalogue and must come first.
 */
#include "app/filespace/space_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/accounts/storage_paths.h"
#include "app/copilot/copilot_file_ops.h"
#include "app/copilot/copilot_file_ops_error.h"
#include "app/filespace/office_buffer.h"
#include "app/filespace/space_edit_conflict.h"
#include "app/filespace/space_index.h"
#include "engine/atomic_write.h"
#include "engine/failure.h"
#include "engine/json.h"
#include "engine/json_read.h"
#include "engine/serial_queue.h"
#include "engine/text.h"
#include "engine/worker.h"

namespace kelto {

// The catalogue as the worker keeps it; touched only on the queue's thread.
// Beside the items it keeps each item's index text, made again only when the
// item changes, so an index write costs one copy of the file rather than
// encoding every item; and the path each item is tracked by, so recording a
// known file does not walk the catalogue.
struct SpaceCatalogue {
    QString root;
    bool loaded = false;
    // Time part of the last id handed out; newId always goes above it.
    qint64 lastIdMicros = 0;
    // Counts changes made in memory. `written` is the value this had at the last index write, so
    // the file is behind while `written` is smaller.
    quint64 changes = 0;
    quint64 written = 0;
    // Index writes so far; `publish` compares it with the last count it saw to decide whether to
    // announce a change.
    int writes = 0;
    // Operations finished on the worker; orders what is published.
    quint64 finished = 0;
    // Borrowed from the store. It stays null in the temporary catalogues that filePath,
    // availability and readTextSnapshot build only to resolve paths.
    SerialQueue* queue = nullptr;
    // Called by writeBinary with the target path just before the second digest check.
    std::function<void(const QString&)> beforeSecondCheck;

    QString content() const { return root + QStringLiteral("/content"); }
    QString index() const { return root + QStringLiteral("/index.json"); }
    QString drafts() const { return root + QStringLiteral("/office-recovery"); }

    const QList<SpaceItem>& items() const { return m_items; }
    const SpaceItem& item(qsizetype at) const { return m_items[at]; }

    // `texts` as spaceindex::Index holds them: each item's text or empty.
    void reset(QList<SpaceItem> items, std::vector<QByteArray> texts) {
        m_items = std::move(items);
        m_encoded = std::move(texts);
        // Keeps both lists the same length, as they are read by the same position; an added empty
        // text is encoded by the next indexBytes.
        m_encoded.resize(size_t(m_items.size()));
        m_byPath.reset();
    }
    void append(SpaceItem item) {
        // Taken before the move below empties `item`.
        const QString key = trackedPath(item);
        m_items << std::move(item);
        m_encoded.emplace_back();
        // An earlier item with the same path keeps its place, as in findTracked, so the map gives
        // the same answer whether it was extended here or built anew.
        if (m_byPath && !key.isEmpty() && !m_byPath->contains(key)) m_byPath->insert(key, m_items.size() - 1);
    }
    void replace(qsizetype at, SpaceItem item) {
        // Compared while the old item is still in place. A new date or favourite mark keeps the
        // map, while binning, restoring or renaming changes the tracked path and drops it.
        if (m_byPath && trackedPath(item) != trackedPath(m_items[at])) m_byPath.reset();
        m_items[at] = std::move(item);
        // An empty text marks the item for encoding at the next index write.
        m_encoded[size_t(at)] = QByteArray();
    }
    void removeAt(qsizetype at) {
        m_items.removeAt(at);
        m_encoded.erase(m_encoded.begin() + at);
        m_byPath.reset();  // positions behind it moved
    }

    // The first item outside the bin tracked by `path`, or -1.
    qsizetype findTracked(const QString& path) {
        // Built on the first lookup after a load or a drop. Walking forward and skipping known
        // keys makes the first item win; binned items have an empty key and are left out.
        if (!m_byPath) {
            m_byPath.emplace();
            m_byPath->reserve(m_items.size());
            for (qsizetype i = 0; i < m_items.size(); ++i) {
                const QString key = trackedPath(m_items[i]);
                if (!key.isEmpty() && !m_byPath->contains(key)) m_byPath->insert(key, i);
            }
        }
        return m_byPath->value(path, -1);
    }

    // {"version": 2, "items": [...]}, compact, as dumpJson writes it.
    QByteArray indexBytes() {
        static constexpr std::string_view head = "{\"version\":2,\"items\":[";
        // The total must be exact: the head has 22 bytes, the end 2, and there is one comma fewer
        // than items. Two items of 250 and 300 bytes give 22 + 2 + 1 + 250 + 300 = 575; an empty
        // list gives 24, as `max` stops the comma count at 0.
        qsizetype total = qsizetype(head.size()) + 2 + std::max<qsizetype>(m_items.size() - 1, 0);
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            QByteArray& text = m_encoded[size_t(i)];
            // The text is kept in `m_encoded`, so the next write encodes only what changed since.
            if (text.isEmpty()) text = dumpJsonBytes(m_items[i].toJson());
            total += text.size();
        }
        // Not initialised, and `put` checks no bounds: the pieces copied below must add up to
        // `total`, or the end holds stray bytes or is overrun.
        QByteArray bytes(total, Qt::Uninitialized);
        char* out = bytes.data();
        auto put = [&out](const char* data, std::size_t size) {
            std::memcpy(out, data, size);
            out += size;
        };
        put(head.data(), head.size());
        for (size_t i = 0; i < m_encoded.size(); ++i) {
            if (i > 0) put(",", 1);
            put(m_encoded[i].constData(), size_t(m_encoded[i].size()));
        }
        put("]}", 2);
        return bytes;
    }

private:
    // What trackFile compares a file's canonical path with; empty in the bin.
    QString trackedPath(const SpaceItem& item) const {
        if (item.isTrashed()) return {};
        if (item.linkedPath) return *item.linkedPath;
        return QDir::cleanPath(content() + QLatin1Char('/') + item.name);
    }

    QList<SpaceItem> m_items;
    std::vector<QByteArray> m_encoded;
    std::optional<QHash<QString, qsizetype>> m_byPath;
};

// What an operation hands back to the interface thread: the catalogue's state right after it ran,
// taken on the worker, so the other side never has to look into the catalogue itself.
struct SpaceStore::Outcome {
    quint64 sequence = 0;
    // Set only when nothing waits behind the operation: a snapshot shared
    // with the interface thread makes the worker's next change copy the
    // whole catalogue.
    bool hasItems = false;
    QList<SpaceItem> items;
    bool loaded = false;
    bool notify = false;
    int writes = 0;
    // The value of `changes` that must be in the index before the caller resumes; it stays 0 for
    // an operation that did not call `save`, which therefore never needs a flush.
    quint64 needed = 0;
    quint64 written = 0;
};

namespace {

const QString kBadName = QStringLiteral("请使用不含路径符号的文件名");

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Does not follow a link in the last part of the path, so a link shows up as a link and fails the
// callers' regular-file tests.
std::optional<struct stat> lstatOf(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

// Follows links, unlike lstatOf, and so describes the file a link points to.
std::optional<struct stat> statOf(const QString& path) {
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

// The path with links and dot parts resolved. It needs the file to exist: none means that some
// part is missing or cannot be reached.
std::optional<QString> realPath(const QString& path) {
    char buffer[PATH_MAX];
    if (::realpath(native(path).constData(), buffer) == nullptr) return std::nullopt;
    return QFile::decodeName(buffer);
}

// The slash keeps "/a/content2" from counting as inside "/a/content"; the folder is not inside
// itself either.
bool inside(const QString& path, const QString& folder) { return path.startsWith(folder + QLatin1Char('/')); }

DateTime modificationTime(const struct stat& st) {
    // Nanoseconds are cut to whole microseconds: 5 s and 1,234,567 ns give 5,001,234.
    return DateTime::fromEpochMicros(qint64(st.st_mtim.tv_sec) * 1'000'000 + st.st_mtim.tv_nsec / 1000);
}

QString checkedName(const QString& name) {
    // Surrounding blanks are dropped before the checks, so a caller that creates or renames a file
    // must use the returned name, not its own argument.
    QString trimmedName = text::trimmed(name);
    bool bad = trimmedName.isEmpty() || trimmedName == QLatin1String(".") || trimmedName == QLatin1String("..") ||
               trimmedName.startsWith(QLatin1Char('.'));
    for (const QChar c : trimmedName) {
        // Both kinds of slash are refused on every system, and so are control characters,
        // including a null that would cut the name short in system calls.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20) bad = true;
    }
    if (bad) throw FormatError(kBadName);
    return trimmedName;
}

// Checks the text of the path only and touches no file. Subfolders are allowed, as binned files
// are stored under a path of their own; links on the way are left to requireStoredFile.
QString contentPath(const SpaceCatalogue& catalogue, const QString& relative) {
    // Split at both slashes, so "a\..\b" is refused just like "a/../b".
    const QStringList segments = relative.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    if (relative.startsWith(QLatin1Char('/')) || relative.contains(QChar(0)) ||
        segments.contains(QStringLiteral(".."))) {
        throw FormatError(QStringLiteral("文件路径越界"));
    }
    QString path = QDir::cleanPath(catalogue.content() + QLatin1Char('/') + relative);
    // Also catches what the checks above let through: "." cleans to the content folder itself,
    // which is not inside it.
    if (!inside(path, catalogue.content())) throw FormatError(QStringLiteral("文件路径越界"));
    return path;
}

std::pair<QString, QString> splitExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a name, not an extension, so ".env" is all base; "a.tar.gz" splits into
    // "a.tar" and ".gz".
    if (dot <= 0) return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

// Numbers a taken name from 2 upwards: with "a.md" and "a (2).md" present, "a.md" becomes "a
// (3).md". The name is only looked up here, not reserved, so creating the file must still fail if
// it has been taken since.
QString uniqueName(const SpaceCatalogue& catalogue, const QString& wanted) {
    QString name = checkedName(wanted);
    // A link whose target is gone still occupies its name, which lstat sees and stat would not.
    if (!lstatOf(catalogue.content() + QLatin1Char('/') + name)) return name;
    const auto [base, ext] = splitExtension(name);
    for (int n = 2;; ++n) {
        QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
        if (!lstatOf(catalogue.content() + QLatin1Char('/') + candidate)) return candidate;
    }
}

// A stored file must be a regular file (links not followed) inside the
// canonical content folder.
void requireStoredFile(const SpaceCatalogue& catalogue, const QString& path) {
    const auto st = lstatOf(path);
    if (!st || !S_ISREG(st->st_mode)) throw FileSystemError(QStringLiteral("文件不存在或不是普通文件"), path);
    // The test above covers only the last part of the path; comparing resolved paths also catches
    // a folder on the way that is a link leading outside.
    const std::optional<QString> canonical = realPath(path);
    const std::optional<QString> content = realPath(catalogue.content());
    if (!canonical || !content || !inside(*canonical, *content)) {
        throw FileSystemError(QStringLiteral("文件不在实验库内"), path);
    }
}

// Finds the file behind an item, checking it again on each call, since it can be moved or replaced
// between operations. Binned items are refused.
QString resolveItemFile(const SpaceCatalogue& catalogue, const SpaceItem& item) {
    if (item.isTrashed()) throw StateError(QStringLiteral("请先还原文件"));
    if (item.linkedPath) {
        const QString& path = *item.linkedPath;
        const auto st = lstatOf(path);
        // trackFile stores a resolved path, so it must still resolve to itself. A folder on the
        // way turned into a link gives another path, and a failed lookup gives none, which also
        // counts as different.
        if (!st || !S_ISREG(st->st_mode) || realPath(path) != path) {
            throw FileSystemError(QStringLiteral("原文件已移动、删除或被替换为链接"), path);
        }
        return path;
    }
    QString path = contentPath(catalogue, item.name);
    requireStoredFile(catalogue, path);
    return path;
}

qsizetype indexOfId(const QList<SpaceItem>& items, const QString& id) {
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == id) return i;
    }
    return -1;
}

// The position holds only until an item is removed, so it must be used within the same operation.
qsizetype requireIndex(const SpaceCatalogue& catalogue, const QString& id) {
    const qsizetype at = indexOfId(catalogue.items(), id);
    if (at < 0) throw StateError(QStringLiteral("文件不存在：") + id);
    return at;
}

void requireLoaded(const SpaceCatalogue& catalogue) {
    if (!catalogue.loaded) throw StateError(QStringLiteral("文件库尚未加载"));
}

QString newId(SpaceCatalogue& catalogue, qint64 nowMicros) {
    // Keeps the time part rising even when the clock stands still or goes back: after 1000, a time
    // of 900 gives 1001.
    const qint64 micros = std::max(nowMicros, catalogue.lastIdMicros + 1);
    catalogue.lastIdMicros = micros;
    // The random part keeps ids apart after a restart, when `lastIdMicros` starts at 0 again.
    return QStringLiteral("%1-%2").arg(micros).arg(QRandomGenerator::system()->generate());
}

void writeNewFile(const QString& path, const QByteArray& bytes) {
    // Created exclusively: a name taken meanwhile is never overwritten.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw FileSystemError::fromErrno(QStringLiteral("Cannot create file"), path, errno);
    qsizetype done = 0;
    // One write may take fewer bytes than asked, so the loop goes on from `done`; an interrupted
    // call is repeated.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, as close and unlink may overwrite errno. The partial file is removed,
            // which frees its name for another attempt.
            const int err = errno;
            ::close(fd);
            ::unlink(native(path).constData());
            throw FileSystemError::fromErrno(QStringLiteral("Write failed"), path, err);
        }
        done += n;
    }
    // Flushed before the caller adds the item, so the index is not written to name a file whose
    // data was never flushed.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(native(path).constData());
        throw FileSystemError::fromErrno(QStringLiteral("Flush failed"), path, err);
    }
    ::close(fd);
}

void writeIndexNow(SpaceCatalogue& catalogue) {
    const QString next = catalogue.index() + QStringLiteral(".next");
    ::unlink(native(next).constData());  // a leftover of a crash
    writeFileAtomically(catalogue.index(), catalogue.indexBytes(),
                        {next, 0600, [next] { restrictFileToCurrentUser(next); }, {}});
    // Reached only when the write succeeded. After a failure `written` stays behind `changes`, and
    // the next `save` that writes covers the lost change too.
    catalogue.written = catalogue.changes;
    ++catalogue.writes;
}

// After a change: writes the index unless more operations wait behind this
// one, in which case the last of them writes for all.
void save(SpaceCatalogue& catalogue, SpaceStore::Outcome* outcome);

DateTime nowLocal() { return DateTime::now(); }

// Turns an id of any form into 64 hex characters usable in a file name. The drafts are found again
// by this fixed length.
QString draftKey(const QString& id) {
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool isDigest(const QString& text) {
    // Lower case only, as spaceDigest writes it, and the whole text must match.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}")));
    return pattern.match(text).hasMatch();
}

void ensureDraftFolder(const SpaceCatalogue& catalogue) {
    const QString folder = catalogue.drafts();
    // Looked at without following links, so a link to a folder is refused like any other file in
    // its place.
    if (const auto st = lstatOf(folder)) {
        if (!S_ISDIR(st->st_mode)) throw FileSystemError(QStringLiteral("办公草稿目录不安全"), folder);
    } else if (!QDir().mkpath(folder)) {
        throw FileSystemError(QStringLiteral("无法保护办公草稿目录"), folder);
    }
    // Set each time, so a folder that already existed with wider permissions is narrowed to its
    // owner as well.
    if (::chmod(native(folder).constData(), 0700) != 0) {
        throw FileSystemError::fromErrno(QStringLiteral("无法保护办公草稿目录"), folder, errno);
    }
}

SpaceOfficeRecovery writeDraft(SpaceCatalogue& catalogue, const SpaceItem& item, const QByteArray& bytes,
                               const QString& baseDigest) {
    ensureDraftFolder(catalogue);
    // The name is the item's key, the base digest, a new id and the extension, joined by dashes up
    // to the extension. listOfficeRecoveries takes it apart by these lengths, so both must change
    // together. The new id gives each draft a file of its own; earlier drafts stay until removed.
    const QString path = catalogue.drafts() + QLatin1Char('/') + draftKey(item.id) + QLatin1Char('-') + baseDigest +
                         QLatin1Char('-') + newId(catalogue, DateTime::now().epochMicros()) + spaceExtension(item.name);
    const QString next = path + QStringLiteral(".next");
    writeFileAtomically(path, bytes, {next, 0600, [next] { restrictFileToCurrentUser(next); }, {}});
    return SpaceOfficeRecovery{path, baseDigest};
}

}  // namespace

namespace {

void save(SpaceCatalogue& catalogue, SpaceStore::Outcome* outcome) {
    // Counted before the early return, so a skipped write still leaves the catalogue marked as
    // ahead of its file.
    ++catalogue.changes;
    outcome->needed = catalogue.changes;
    // The running operation counts as one. With three changes queued, the first two return here
    // needing 1 and 2, and the third writes once with `written` at 3. An operation behind may also
    // change nothing or fail, which is why `chained` checks again.
    if (catalogue.queue && catalogue.queue->pending() > 1) return;
    writeIndexNow(catalogue);
    outcome->notify = true;
}

}  // namespace

SpaceStore::SpaceStore(QString root, QObject* parent)
    : QObject(parent),
      m_root(std::move(root)),
      m_catalogue(std::make_shared<SpaceCatalogue>()),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("file-space"))) {
    m_catalogue->root = m_root;
    m_catalogue->queue = m_queue.get();
}

SpaceStore::~SpaceStore() = default;

// Runs on the interface thread and takes over an outcome unless a newer one was already published.
void SpaceStore::publish(const Outcome& outcome) {
    // A caller that waited for a later write may resume after it: never go back.
    if (outcome.sequence <= m_published) return;
    m_published = outcome.sequence;
    if (outcome.hasItems) {
        // The assignment shares the worker's list instead of copying its items. Without `hasItems`
        // the old list stays until an outcome that carries one arrives.
        QList<SpaceItem> previous = std::exchange(m_items, outcome.items);
        // The worker changed a copy; freeing the old list item by item
        // would stall this thread.
        if (previous.isDetached()) workerPool()->start([previous = std::move(previous)] {});
    }
    // Worked out before the two members below are updated, as both comparisons need their old
    // values.
    const bool firstLoad = outcome.loaded && !m_loaded;
    const bool wrote = outcome.writes > m_indexWrites;
    m_loaded = m_loaded || outcome.loaded;
    m_indexWrites = outcome.writes;
    // Tied to the write count, so a write made by another operation is announced too, and several
    // operations covered by one write cause one signal.
    if ((wrote || firstLoad) && !m_disposed) emit changed();
}

// Runs `op` on the queue's thread and resumes the caller with its value once the index holds its
// change. If `op` throws, no Outcome is made and nothing is published for it, so an `op` should
// finish its checks before it changes the catalogue.
template <typename T>
QCoro::Task<T> SpaceStore::chained(std::function<T(SpaceCatalogue&, Outcome&)> op) {
    QPointer<SpaceStore> self(this);
    // Shared with the queued function, so the catalogue lives as long as the work does, even if
    // the store is destroyed first.
    std::shared_ptr<SpaceCatalogue> catalogue = m_catalogue;
    auto work = m_queue->run([catalogue, op]() -> std::pair<T, Outcome> {
        Outcome outcome;
        T value = op(*catalogue, outcome);
        // Numbered at the end of the operation on the queue's thread, so the numbers follow the
        // order in which changes took effect, not the order in which callers resume.
        outcome.sequence = ++catalogue->finished;
        outcome.hasItems = catalogue->queue->pending() <= 1;
        if (outcome.hasItems) outcome.items = catalogue->items();
        outcome.loaded = catalogue->loaded;
        outcome.writes = catalogue->writes;
        outcome.written = catalogue->written;
        return {std::move(value), std::move(outcome)};
    });
    std::pair<T, Outcome> result = co_await work;
    // `self` is tested after each wait, as the store may be gone by then and `m_queue` with it.
    // Say A needed 1 and left the write to B: the flush runs behind B, writes if B changed
    // nothing, and only reports if B has written.
    if (result.second.written < result.second.needed && self) {
        // Others were waiting: the last of them writes; make sure it did.
        auto flush = m_queue->run([catalogue]() -> Outcome {
            Outcome outcome;
            if (catalogue->written < catalogue->changes) {
                writeIndexNow(*catalogue);
                outcome.notify = true;
            }
            // A later number than the operation's own, so this outcome replaces it in `publish`.
            outcome.sequence = ++catalogue->finished;
            // Set even if more operations wait, so the caller finds its change in the published
            // items when it resumes.
            outcome.hasItems = true;
            outcome.items = catalogue->items();
            outcome.loaded = catalogue->loaded;
            outcome.writes = catalogue->writes;
            return outcome;
        });
        const Outcome flushed = co_await flush;
        if (self) self->publish(flushed);
    }
    // After a flush this outcome is the older one and `publish` drops it; otherwise it is the one
    // that counts.
    if (self) self->publish(result.second);
    T value = std::move(result.first);
    co_return value;
}

// Looks in the published list, so it belongs to the interface thread and does not see a change
// still in the queue.
SpaceItem SpaceStore::itemNamed(const QString& id) const {
    const qsizetype at = indexOfId(m_items, id);
    if (at < 0) throw StateError(QStringLiteral("文件不存在：") + id);
    return m_items[at];
}

QCoro::Task<void> SpaceStore::load() {
    auto run = chained<bool>([](SpaceCatalogue& catalogue, Outcome& outcome) {
        // A second load changes nothing; `chained` still reports the catalogue as loaded.
        if (catalogue.loaded) return true;
        if (!QDir().mkpath(catalogue.content())) {
            throw FileSystemError(QStringLiteral("Creation failed"), catalogue.content());
        }
        spaceindex::Index index;
        // Without an index file the catalogue starts empty; an index that cannot be read throws
        // here, before the catalogue is touched.
        if (QFileInfo::exists(catalogue.index())) index = spaceindex::read(readWholeFile(catalogue.index()));
        // Taken before the move below, as the checks still need the items; it shares the data
        // rather than copying it.
        const QList<SpaceItem> items = index.items;
        catalogue.reset(std::move(index.items), std::move(index.texts));
        for (const SpaceItem& item : items) {
            if (item.linkedPath) {
                const QString& linked = *item.linkedPath;
                // A linked item must have an absolute path ending in its own name, such as
                // "/work/a.md" for "a.md", and cannot be in the bin, since `trash` refuses linked
                // items.
                if (!QDir::isAbsolutePath(linked) ||
                    QStringView(linked).mid(linked.lastIndexOf(QLatin1Char('/')) + 1) != item.name || item.trashPath) {
                    throw FormatError(QStringLiteral("无效的原文件引用"));
                }
            } else {
                // Called only for the exceptions they throw. For a binned item the path in the bin
                // is checked, as that is where its file lies.
                checkedName(item.name);
                contentPath(catalogue, item.trashPath.value_or(item.name));
            }
        }
        // Set last: after a failed check, operations that add items are still refused and another
        // load starts over.
        catalogue.loaded = true;
        outcome.loaded = true;
        return true;
    });
    co_await run;
}

// Takes over the modification times of files changed by other programs. A missing file is passed
// over and keeps its entry; `availability` is what tells its state.
QCoro::Task<void> SpaceStore::refresh() {
    auto run = chained<bool>([](SpaceCatalogue& catalogue, Outcome& outcome) {
        bool changed = false;
        for (qsizetype i = 0; i < catalogue.items().size(); ++i) {
            const SpaceItem& item = catalogue.item(i);
            if (item.isTrashed()) continue;
            const QString path = item.linkedPath.value_or(catalogue.content() + QLatin1Char('/') + item.name);
            const auto st = statOf(path);
            if (!st || !S_ISREG(st->st_mode)) continue;
            const DateTime modified = modificationTime(*st);
            // Compared in microseconds, the precision modificationTime keeps.
            if (modified.epochMicros() != item.modified.epochMicros()) {
                // `item` refers into the list; its changed copy is complete before `replace`
                // overwrites that place.
                catalogue.replace(i, item.copy({.modified = modified}));
                changed = true;
            }
        }
        // One save for the whole pass, however many items changed.
        if (changed) save(catalogue, &outcome);
        return true;
    });
    co_await run;
}

QCoro::Task<SpaceItem> SpaceStore::create(QString name, QString text) {
    auto run = createBytes(std::move(name), text.toUtf8());
    SpaceItem item = co_await run;
    co_return item;
}

QCoro::Task<SpaceItem> SpaceStore::createBytes(QString name, QByteArray bytes, std::function<bool()> canWrite) {
    // The session check runs here, on the interface thread, before anything is written.
    const DateTime now = nowLocal();
    auto run = chained<SpaceItem>([name, bytes, now, canWrite](SpaceCatalogue& catalogue, Outcome& outcome) {
        requireLoaded(catalogue);
        // Chosen on the queue, so two creations through this store cannot settle on the same free
        // name.
        const QString unique = uniqueName(catalogue, name);
        if (canWrite && !canWrite()) throw StateError(QStringLiteral("办公会话已改变"));
        // The file comes before the entry: if writing throws, the catalogue is unchanged and no
        // item points to a missing file.
        writeNewFile(catalogue.content() + QLatin1Char('/') + unique, bytes);
        SpaceItem item;
        item.id = newId(catalogue, now.epochMicros());
        item.name = unique;
        item.source = QStringLiteral("本地创建");
        item.created = now;
        item.modified = now;
        catalogue.append(item);
        save(catalogue, &outcome);
        return item;
    });
    SpaceItem item = co_await run;
    co_return item;
}

QCoro::Task<SpaceItem> SpaceStore::importFile(QString sourcePath) {
    // Taken at the call, so the item carries the time of the request, not the time its turn in the
    // queue came.
    const DateTime now = nowLocal();
    auto run = chained<SpaceItem>([sourcePath, now](SpaceCatalogue& catalogue, Outcome& outcome) {
        requireLoaded(catalogue);
        // Checked without following links, so a link is refused rather than its target copied.
        const auto st = lstatOf(sourcePath);
        if (!st || !S_ISREG(st->st_mode)) throw FileSystemError(QStringLiteral("只能导入普通文件"), sourcePath);
        // The copy may get a numbered name; the item is unlinked from the original and does not
        // follow later changes to it.
        const QString unique = uniqueName(catalogue, QFileInfo(sourcePath).fileName());
        writeNewFile(catalogue.content() + QLatin1Char('/') + unique, readWholeFile(sourcePath));
        SpaceItem item;
        item.id = newId(catalogue, now.epochMicros());
        item.name = unique;
        item.source = QStringLiteral("导入副本");
        item.created = now;
        item.modified = now;
        catalogue.append(item);
        save(catalogue, &outcome);
        return item;
    });
    SpaceItem item = co_await run;
    co_return item;
}

// Records the use of a file where it lies, without copying it. A path that cannot be used gives
// none and leaves the catalogue alone; a known file gets its entry updated, a new one a linked
// entry.
QCoro::Task<std::optional<SpaceItem>> SpaceStore::trackFile(QString path, QString projectId, QString useLabel,
                                                            std::optional<DateTime> at, QString baseFolder) {
    const DateTime now = nowLocal();
    auto run =
        chained<std::optional<SpaceItem>>([=](SpaceCatalogue& catalogue, Outcome& outcome) -> std::optional<SpaceItem> {
            requireLoaded(catalogue);
            const QString trimmedPath = text::trimmed(path);
            if (trimmedPath.isEmpty() || trimmedPath.contains(QChar(0))) return std::nullopt;
            const bool relative = !QDir::isAbsolutePath(trimmedPath);
            if (relative) {
                // A relative path means nothing without a folder to start from, and one that
                // climbs with ".." is turned away before any file is looked at.
                if (text::trimmed(baseFolder).isEmpty()) return std::nullopt;
                if (trimmedPath.split(QRegularExpression(QStringLiteral("[/\\\\]"))).contains(QStringLiteral(".."))) {
                    return std::nullopt;
                }
            }
            const QString full = QDir::cleanPath(relative ? baseFolder + QLatin1Char('/') + trimmedPath : trimmedPath);
            // Looked at before resolving: a path that is itself a link is refused, while links
            // among its folders are resolved below.
            const auto link = lstatOf(full);
            if (!link || !S_ISREG(link->st_mode)) return std::nullopt;
            const std::optional<QString> canonical = realPath(full);
            if (!canonical) return std::nullopt;
            if (relative) {
                const std::optional<QString> base = realPath(baseFolder);
                // Compared after resolving, so a linked folder cannot lead a relative path out of
                // the base. An absolute path has no such limit.
                if (!base || !inside(*canonical, *base)) return std::nullopt;
            }
            const auto st = statOf(*canonical);
            if (!st) return std::nullopt;
            const DateTime useTime = at.value_or(now);
            // Searching by the resolved path makes different spellings of one file meet in one
            // item. Binned items are not found, so such a file gets a new entry.
            const qsizetype found = catalogue.findTracked(*canonical);
            SpaceItem result;
            if (found >= 0) {
                const SpaceItem& old = catalogue.item(found);
                QStringList uses = old.uses;
                if (!uses.contains(useLabel)) uses << useLabel;
                QStringList projects = old.projectIds;
                if (!projects.contains(projectId)) projects << projectId;
                // The last use never moves back: with 10:00 stored, a use reported late for 9:00
                // keeps 10:00.
                const DateTime opened = old.opened && useTime < *old.opened ? *old.opened : useTime;
                result = old.copy({.modified = modificationTime(*st),
                                   .opened = std::optional<DateTime>(opened),
                                   .projectIds = projects,
                                   .uses = uses});
                // `old` refers to the entry overwritten here, so nothing may read it afterwards.
                catalogue.replace(found, result);
            } else {
                result.id = newId(catalogue, now.epochMicros());
                result.name = QFileInfo(*canonical).fileName();
                // The first use also names the source; later labels are added to `uses` only.
                result.source = useLabel;
                result.created = useTime;
                result.modified = modificationTime(*st);
                result.opened = useTime;
                result.linkedPath = *canonical;
                result.uses = {useLabel};
                result.projectIds = {projectId};
                catalogue.append(result);
            }
            save(catalogue, &outcome);
            return result;
        });
    std::optional<SpaceItem> item = co_await run;
    co_return item;
}

QCoro::Task<void> SpaceStore::markOpened(QString id) {
    const DateTime now = nowLocal();
    auto run = chained<bool>([id, now](SpaceCatalogue& catalogue, Outcome& outcome) {
        const qsizetype at = requireIndex(catalogue, id);
        catalogue.replace(at, catalogue.item(at).copy({.opened = std::optional<DateTime>(now)}));
        save(catalogue, &outcome);
        return true;
    });
    co_await run;
}

QCoro::Task<void> SpaceStore::favorite(QString id) {
    auto run = chained<bool>([id](SpaceCatalogue& catalogue, Outcome& outcome) {
        const qsizetype at = requireIndex(catalogue, id);
        // Reads the current value on the queue, so two quick calls cancel each other even before
        // the first is published.
        catalogue.replace(at, catalogue.item(at).copy({.favorite = !catalogue.item(at).favorite}));
        save(catalogue, &outcome);
        return true;
    });
    co_await run;
}

// Moves a stored file to the bin and keeps its entry with the new path. Linked items are refused,
// as their files belong to the project.
QCoro::Task<void> SpaceStore::trash(QString id) {
    const DateTime now = nowLocal();
    auto run = chained<bool>([id, now](SpaceCatalogue& catalogue, Outcome& outcome) {
        const qsizetype at = requireIndex(catalogue, id);
        const SpaceItem item = catalogue.item(at);
        if (item.isLinked()) throw StateError(QStringLiteral("原文件只能从文件空间移除"));
        // Repeating the call succeeds without another save.
        if (item.isTrashed()) return true;
        requireStoredFile(catalogue, contentPath(catalogue, item.name));
        const CopilotFileOps ops(catalogue.content());
        QString stamp = now.toIso8601();
        // The stamp becomes part of a file path, so 10:20:30 turns into 10-20-30.
        stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
        const QString trashPath = ops.deleteToTrashNow(item.name, stamp);
        // The name stays as it was, which is what `restore` later asks for.
        catalogue.replace(at, item.copy({.modified = now, .trashPath = trashPath}));
        save(catalogue, &outcome);
        return true;
    });
    co_await run;
}

QCoro::Task<void> SpaceStore::restore(QString id) {
    const DateTime now = nowLocal();
    auto run = chained<bool>([id, now](SpaceCatalogue& catalogue, Outcome& outcome) {
        const qsizetype at = requireIndex(catalogue, id);
        const SpaceItem item = catalogue.item(at);
        if (!item.isTrashed()) return true;
        const QString trashed = contentPath(catalogue, *item.trashPath);
        requireStoredFile(catalogue, trashed);
        // The old name may have been taken while the file was in the bin, in which case the file
        // comes back as, say, "a (2).md".
        const QString unique = uniqueName(catalogue, item.name);
        CopilotFileOps::renameNoReplace(trashed, catalogue.content() + QLatin1Char('/') + unique);
        // `restore` clears the bin path, and the name is stored again because it may now carry a
        // number.
        catalogue.replace(at, item.copy({.modified = now, .name = unique, .restore = true}));
        save(catalogue, &outcome);
        return true;
    });
    co_await run;
}

QCoro::Task<void> SpaceStore::removeForever(QString id) {
    auto run = chained<bool>([id](SpaceCatalogue& catalogue, Outcome& outcome) {
        const qsizetype at = requireIndex(catalogue, id);
        const SpaceItem item = catalogue.item(at);
        // Only a binned item can be deleted for good, so the file always passes through the bin
        // first.
        if (!item.isTrashed()) throw StateError(QStringLiteral("只能永久删除回收站里的文件"));
        const QString trashed = contentPath(catalogue, *item.trashPath);
        requireStoredFile(catalogue, trashed);
        // The file goes before its entry: if this fails, the entry remains and the call can be
        // repeated. The `::` is needed, as SpaceStore has its own `unlink`.
        if (::unlink(native(trashed).constData()) != 0) {
            throw FileSystemError::fromErrno(QStringLiteral("Deletion failed"), trashed, errno);
        }
        catalogue.removeAt(at);
        save(catalogue, &outcome);
        return true;
    });
    co_await run;
}

// Drops the entry of a linked file and leaves the file itself untouched. A stored copy is refused,
// since without its entry the file would stay in the content folder unlisted.
QCoro::Task<void> SpaceStore::unlink(QString id) {
    auto run = chained<bool>([id](SpaceCatalogue& catalogue, Outcome& outcome) {
        const qsizetype at = requireIndex(catalogue, id);
        if (!catalogue.item(at).isLinked()) throw StateError(QStringLiteral("此文件是文件空间管理的副本"));
        catalogue.removeAt(at);
        save(catalogue, &outcome);
        return true;
    });
    co_await run;
}

QCoro::Task<void> SpaceStore::rename(QString id, QString newName) {
    const DateTime now = nowLocal();
    auto run = chained<bool>([id, newName, now](SpaceCatalogue& catalogue, Outcome& outcome) {
        const qsizetype at = requireIndex(catalogue, id);
        const SpaceItem item = catalogue.item(at);
        if (item.isLinked()) throw StateError(QStringLiteral("原文件请在项目中重命名"));
        if (item.isTrashed()) throw StateError(QStringLiteral("请先还原文件"));
        // Unlike `create` and `restore`, no number is added to the wanted name.
        const QString name = checkedName(newName);
        // Compared after trimming, so a name differing only in outer blanks counts as unchanged
        // and causes no write.
        if (name == item.name) return true;
        requireStoredFile(catalogue, contentPath(catalogue, item.name));
        CopilotFileOps(catalogue.content()).renameNow(item.name, name);
        catalogue.replace(at, item.copy({.modified = now, .name = name}));
        save(catalogue, &outcome);
        return true;
    });
    co_await run;
}

void SpaceStore::reportSyncError(const QString& message) {
    // Only the latest message is kept. This bypasses the queue and is not written to disk.
    m_syncError = QStringLiteral("部分文件记录未能同步：") + message;
    if (!m_disposed) emit changed();
}

// Only silences `changed()`: operations already queued still run, and their results are still
// taken over.
void SpaceStore::dispose() { m_disposed = true; }

void SpaceStore::setBeforeSecondCheckForTesting(std::function<void(const QString&)> hook) {
    // Set while the store is idle, before the operations that use it.
    m_catalogue->beforeSecondCheck = std::move(hook);
}

QCoro::Task<QString> SpaceStore::filePath(QString id) {
    const SpaceItem item = itemNamed(id);
    std::shared_ptr<SpaceCatalogue> catalogue = m_catalogue;
    const QString root = m_root;
    auto work = runOnWorker([root, item] {
        // The path helpers need only `root`, so a catalogue of its own serves here and the queue's
        // one is not touched from another thread.
        SpaceCatalogue view;
        view.root = root;
        return resolveItemFile(view, item);
    });
    QString path = co_await work;
    co_return path;
}

QCoro::Task<std::optional<qint64>> SpaceStore::fileSize(SpaceItem item) {
    const QString root = m_root;
    auto work = runOnWorker([root, item]() -> std::optional<qint64> {
        // Linked items are measured at their original place, stored ones in the content folder.
        const QString path = item.linkedPath.value_or(root + QStringLiteral("/content/") + item.name);
        const auto st = statOf(path);
        if (!st) return std::nullopt;
        return qint64(st->st_size);
    });
    std::optional<qint64> size = co_await work;
    co_return size;
}

QCoro::Task<SpaceAvailability> SpaceStore::availability(SpaceItem item) {
    const QString root = m_root;
    auto work = runOnWorker([root, item]() -> SpaceAvailability {
        if (item.isTrashed()) return SpaceAvailability::available;
        SpaceCatalogue view;
        view.root = root;
        try {
            const QString path = item.linkedPath.value_or(contentPath(view, item.name));
            const auto st = lstatOf(path);
            if (!st) {
                // errno still comes from the failed lstat, so no other call may be put between the
                // two.
                if (errno == EACCES) return SpaceAvailability::denied;
                // A removable or network volume that is not mounted.
                const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                auto missingFolder = [](const QString& folder) { return !QFileInfo(folder).isDir(); };
                // "/Volumes/Disk/a.md" has three parts. If "/Volumes/Disk" is not a folder the
                // volume is offline; if it is, the file itself is missing. The next two checks do
                // the same one and two levels deeper, for "/media/name/disk" and
                // "/run/media/name/disk".
                if (parts.size() > 2 && parts[0] == QLatin1String("Volumes") &&
                    missingFolder(QStringLiteral("/Volumes/") + parts[1])) {
                    return SpaceAvailability::offline;
                }
                if (parts.size() > 3 && parts[0] == QLatin1String("media") &&
                    missingFolder(QStringLiteral("/media/%1/%2").arg(parts[1], parts[2]))) {
                    return SpaceAvailability::offline;
                }
                if (parts.size() > 4 && parts[0] == QLatin1String("run") && parts[1] == QLatin1String("media") &&
                    missingFolder(QStringLiteral("/run/media/%1/%2").arg(parts[2], parts[3]))) {
                    return SpaceAvailability::offline;
                }
                return SpaceAvailability::missing;
            }
            if (!S_ISREG(st->st_mode)) return SpaceAvailability::replaced;
            // The same test as in resolveItemFile: a recorded path that now resolves elsewhere
            // leads to another file.
            if (item.linkedPath && realPath(path) != path) return SpaceAvailability::replaced;
            // Opening is the real test for read permission. O_NONBLOCK keeps the call from hanging
            // if a pipe has taken the file's place since the check above.
            const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) return SpaceAvailability::denied;
            ::close(fd);
            return SpaceAvailability::available;
        } catch (const FileSystemError&) {
            return SpaceAvailability::denied;
        }
    });
    SpaceAvailability result = co_await work;
    co_return result;
}

QCoro::Task<SpaceTextSnapshot> SpaceStore::readTextSnapshot(QString id) {
    const SpaceItem item = itemNamed(id);
    const QString root = m_root;
    auto work = runOnWorker([root, item] {
        SpaceCatalogue view;
        view.root = root;
        const QString path = resolveItemFile(view, item);
        const auto st = statOf(path);
        // Tested before reading, so a huge file is not loaded just to be refused.
        if (st && st->st_size > kMaxTextBytes) throw StateError(QStringLiteral("超过 2 MB，请用系统应用打开"));
        const QByteArray bytes = readWholeFile(path);
        // Tested again on what was read, as the file may have grown since the first look.
        if (bytes.size() > kMaxTextBytes) throw StateError(QStringLiteral("超过 2 MB，请用系统应用打开"));
        auto decoded = text::decodeUtf8Strictly(bytes);
        // Refused rather than repaired: replacement characters would otherwise go into the file at
        // the next writeText.
        if (!decoded) throw FormatError(QStringLiteral("Invalid UTF-8 byte"));
        // Taken over the raw bytes, which makes it the value writeText expects back.
        return SpaceTextSnapshot{std::move(*decoded), spaceDigest(bytes)};
    });
    SpaceTextSnapshot snapshot = co_await work;
    co_return snapshot;
}

QCoro::Task<SpaceBinarySnapshot> SpaceStore::readBinarySnapshot(QString id) {
    // filePath does the checks and throws for a binned or replaced file before any content is
    // read.
    auto resolve = filePath(id);
    const QString path = co_await resolve;
    auto read = readOfficeBuffer(path);
    SpaceBinarySnapshot snapshot = co_await read;
    co_return snapshot;
}

QCoro::Task<void> SpaceStore::writeText(QString id, QString text, QString expectedDigest) {
    auto run = writeBinary(std::move(id), text.toUtf8(), std::move(expectedDigest));
    co_await run;
}

// Replaces a file only if it still has the content the caller started from. The digest is compared
// before the new bytes are written and again before the rename; either mismatch throws
// SpaceEditConflict and leaves target and catalogue as they were.
QCoro::Task<void> SpaceStore::writeBinary(QString id, QByteArray bytes, QString expectedDigest) {
    const DateTime now = nowLocal();
    auto run = chained<bool>([id, bytes, expectedDigest, now](SpaceCatalogue& catalogue, Outcome& outcome) {
        const qsizetype at = requireIndex(catalogue, id);
        const SpaceItem item = catalogue.item(at);
        const QString target = resolveItemFile(catalogue, item);
        if (spaceDigest(readWholeFile(target)) != expectedDigest) throw SpaceEditConflict();
        const auto st = statOf(target);
        // Only the nine permission bits are kept; if the file cannot be examined, the new one is
        // readable and writable by its owner alone.
        const mode_t mode = st ? (st->st_mode & 0777) : 0600;
        // Placed beside the target, because a rename works only within one file system; the new id
        // keeps it apart from other temporary files.
        const QString temp =
            target + QStringLiteral(".kelto-") + newId(catalogue, now.epochMicros()) + QStringLiteral(".next");
        AtomicWriteOptions options{temp, 0600, {}, {}};
        options.withDescriptor = [temp, mode](int fd) {
            // Set through the descriptor, so it applies to the very file being written and the
            // umask does not narrow it.
            if (::fchmod(fd, mode) != 0)
                throw FileSystemError::fromErrno(QStringLiteral("无法保留原文件权限"), temp, errno);
        };
        options.beforeRename = [&catalogue, item, target, expectedDigest] {
            if (catalogue.beforeSecondCheck) catalogue.beforeSecondCheck(target);
            // Another program may have saved while the temporary file was being written. The path
            // is resolved again too, so a file replaced by a link also counts as a conflict.
            if (resolveItemFile(catalogue, item) != target || spaceDigest(readWholeFile(target)) != expectedDigest) {
                throw SpaceEditConflict();
            }
        };
        writeFileAtomically(target, bytes, options);
        // This is the time of the call, which can differ from the time the file system recorded;
        // the next `refresh` takes over the latter.
        catalogue.replace(at, item.copy({.modified = now}));
        save(catalogue, &outcome);
        return true;
    });
    co_await run;
}

QCoro::Task<SpaceOfficeRecovery> SpaceStore::writeOfficeRecovery(QString id, QByteArray bytes, QString baseDigest) {
    // The Outcome is unused, since a draft is a file beside the catalogue and the index does not
    // change.
    auto run = chained<SpaceOfficeRecovery>([id, bytes, baseDigest](SpaceCatalogue& catalogue, Outcome&) {
        const SpaceItem item = catalogue.item(requireIndex(catalogue, id));
        const QString ext = spaceExtension(item.name);
        // The digest becomes part of the file name and must have its exact form, or
        // listOfficeRecoveries would not recognise the draft.
        if ((ext != QLatin1String(".docx") && ext != QLatin1String(".xlsx") && ext != QLatin1String(".pptx")) ||
            !isDigest(baseDigest)) {
            throw FormatError(QStringLiteral("办公草稿信息无效"));
        }
        return writeDraft(catalogue, item, bytes, baseDigest);
    });
    SpaceOfficeRecovery draft = co_await run;
    co_return draft;
}

QCoro::Task<SpaceOfficeRecovery> SpaceStore::writeTextRecovery(QString id, QString text, QString baseDigest) {
    auto run =
        chained<SpaceOfficeRecovery>([id, bytes = text.toUtf8(), baseDigest](SpaceCatalogue& catalogue, Outcome&) {
            const SpaceItem item = catalogue.item(requireIndex(catalogue, id));
            const QString ext = spaceExtension(item.name);
            // Takes just what writeOfficeRecovery refuses. Under 2 characters means no extension
            // or a bare dot, as in "notes.".
            if (ext.size() < 2 || ext == QLatin1String(".docx") || ext == QLatin1String(".xlsx") ||
                ext == QLatin1String(".pptx") || !isDigest(baseDigest)) {
                throw FormatError(QStringLiteral("草稿信息无效"));
            }
            return writeDraft(catalogue, item, bytes, baseDigest);
        });
    SpaceOfficeRecovery draft = co_await run;
    co_return draft;
}

QCoro::Task<QList<SpaceOfficeRecovery>> SpaceStore::listOfficeRecoveries(QString id) {
    auto run = chained<QList<SpaceOfficeRecovery>>([id](SpaceCatalogue& catalogue, Outcome&) {
        const SpaceItem& item = catalogue.item(requireIndex(catalogue, id));
        const QString folder = catalogue.drafts();
        const auto st = lstatOf(folder);
        // The folder appears with the first draft, so its absence means there are none.
        if (!st) return QList<SpaceOfficeRecovery>();
        if (!S_ISDIR(st->st_mode)) throw FileSystemError(QStringLiteral("办公草稿目录不安全"), folder);
        const QString prefix = draftKey(item.id) + QLatin1Char('-');
        const QString ext = spaceExtension(item.name);
        QList<std::pair<qint64, SpaceOfficeRecovery>> found;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QString path = folder + QLatin1Char('/') + name;
            const auto entry = lstatOf(path);
            if (!entry || !S_ISREG(entry->st_mode)) continue;
            if (!name.startsWith(prefix) || !name.endsWith(ext)) continue;
            const QString middle = name.mid(prefix.size(), name.size() - prefix.size() - ext.size());
            // The middle part is the digest, a dash and the id: 64 + 1 + at least 1 character
            // makes 66. Other files in the folder are skipped without an error.
            if (middle.size() < 66 || middle[64] != QLatin1Char('-') || !isDigest(middle.left(64))) continue;
            found << std::pair{modificationTime(*entry).epochMicros(), SpaceOfficeRecovery{path, middle.left(64)}};
        }
        // Newest first; drafts with equal times keep the order of the folder listing.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QList<SpaceOfficeRecovery> drafts;
        for (const auto& entry : found) drafts << entry.second;
        return drafts;
    });
    QList<SpaceOfficeRecovery> drafts = co_await run;
    co_return drafts;
}

QCoro::Task<void> SpaceStore::removeOfficeRecovery(QString id, SpaceOfficeRecovery draft) {
    auto run = chained<bool>([id, draft](SpaceCatalogue& catalogue, Outcome&) {
        const SpaceItem& item = catalogue.item(requireIndex(catalogue, id));
        const QFileInfo info(draft.path);
        const auto st = lstatOf(draft.path);
        // The path comes from the caller, so it must lie directly in the draft folder and carry
        // this item's key; a draft of another item is refused. The folder is compared as text, so
        // the path must be spelled as listOfficeRecoveries gives it.
        if (info.path() != catalogue.drafts() || !info.fileName().startsWith(draftKey(item.id) + QLatin1Char('-')) ||
            !st || !S_ISREG(st->st_mode)) {
            throw FileSystemError(QStringLiteral("办公草稿路径无效"), draft.path);
        }
        if (::unlink(native(draft.path).constData()) != 0) {
            throw FileSystemError::fromErrno(QStringLiteral("Deletion failed"), draft.path, errno);
        }
        return true;
    });
    co_await run;
}

QCoro::Task<QSet<QString>> SpaceStore::itemsWithRecoveries() {
    const QString folder = m_root + QStringLiteral("/office-recovery");
    // Works on a copy of the published items, outside the queue, so an item still being added may
    // not be counted yet.
    auto work = runOnWorker([folder, items = m_items] {
        QSet<QString> ids;
        if (!QFileInfo(folder).isDir()) return ids;
        QHash<QString, QString> byKey;
        // An id cannot be recovered from its hash, so the keys of the known items are worked out
        // first and the file names looked up among them.
        for (const SpaceItem& item : items) byKey.insert(draftKey(item.id), item.id);
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            const auto st = lstatOf(folder + QLatin1Char('/') + name);
            // A leftover temporary file is not a draft, and a name under 64 characters cannot hold
            // a key.
            if (!st || !S_ISREG(st->st_mode) || name.size() < 64 || name.endsWith(QLatin1String(".next"))) continue;
            const auto hit = byKey.constFind(name.left(64));
            // Several drafts of one item give one id; drafts of items no longer in the catalogue
            // match nothing.
            if (hit != byKey.constEnd()) ids.insert(*hit);
        }
        return ids;
    });
    QSet<QString> ids = co_await work;
    co_return ids;
}

}  // namespace kelto
