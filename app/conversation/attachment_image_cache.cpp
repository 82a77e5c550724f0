#include "app/conversation/attachment_image_cache.h"

#include <QHash>
#include <QList>

#include <sys/stat.h>

#include <utility>

#include "engine/worker.h"

namespace kelto {

namespace attachmentimages {

namespace {

struct Key {
    QString path;
    qint64 mtimeNs = 0;
    qint64 size = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

size_t qHash(const Key& key, size_t seed = 0) { return qHashMulti(seed, key.path, key.mtimeNs, key.size); }

// Interface thread only.
struct Cache {
    QHash<Key, AgentImage> images;
    QList<Key> order;  // oldest first
    int decodes = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

// The file's stamp; none when it cannot be read as a file.
std::optional<Key> stamp(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(path.toLocal8Bit().constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Key{path, qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, qint64(st.st_size)};
}

}  // namespace

QCoro::Task<AgentImage> load(QString path) {
    auto stamping = runOnWorker([path] { return stamp(path); });
    const std::optional<Key> key = co_await stamping;
    if (key) {
        const auto found = cache().images.constFind(*key);
        if (found != cache().images.constEnd()) co_return *found;
    }
    auto reading = runOnWorker([path] { return readAgentImage(path, QSize(kDecodeWidth, 1 << 20)); });
    AgentImage image = co_await reading;
    ++cache().decodes;
    // Only what was read from the file named by the stamp is kept; a file
    // gone or changed meanwhile is looked at again next time.
    if (key && image.ok()) {
        Cache& c = cache();
        if (!c.images.contains(*key)) c.order.append(*key);
        c.images.insert(*key, image);
        while (c.order.size() > kCapacity) c.images.remove(c.order.takeFirst());
    }
    co_return image;
}

int decodes() { return cache().decodes; }

void clear() { cache() = Cache(); }

}  // namespace attachmentimages

}  // namespace kelto
