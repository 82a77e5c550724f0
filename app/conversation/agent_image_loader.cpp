/*
 * Turns a path into a decoded picture or a short error code. The file is opened once, checked and
 * read through that one descriptor into memory, and Qt decodes from the memory buffer. The
 * asynchronous entry point runs the same function on a worker and hands its result back to the
 * awaiting coroutine.
 */
#include "app/conversation/agent_image_loader.h"

#include <QBuffer>
#include <QImageReader>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/worker.h"

namespace kelto {
namespace {

AgentImage failed(const char* code) { return AgentImage{QString::fromLatin1(code), {}, {}}; }

// Closes the descriptor on each early return; copying is deleted because two owners would close
// the same number twice.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

AgentImage readAgentImage(const QString& path, QSize shownSize) {
    if (path.isEmpty()) return failed("missing");
    const QByteArray native = path.toLocal8Bit();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    Fd fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return failed(errno == ENOENT || errno == ENOTDIR ? "missing" : "unreadable");
    struct stat st {};
    // Asked of the open descriptor, not the path, so type and size belong to the file being read
    // even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return failed("unreadable");
    if (!S_ISREG(st.st_mode)) return failed("not_a_file");
    if (st.st_size > kMaxAgentImageBytes) return failed("too_large");
    QByteArray bytes;
    // The spare byte lets the end show without growing: a 10-byte file gets 11 bytes, reads 10,
    // then read() returns 0.
    bytes.resize(qsizetype(st.st_size) + 1);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // The file grew after fstat: read on, still within the cap.
            if (bytes.size() > kMaxAgentImageBytes) return failed("too_large");
            // Growth stops one byte above the cap; filling that byte proves the file is too large.
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, kMaxAgentImageBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed("unreadable");
        if (n == 0) break;
        got += n;
    }
    if (got > kMaxAgentImageBytes) return failed("too_large");
    bytes.truncate(got);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid()) return failed("not_an_image");
    // Only shrinks: 4000x1000 shown in 800x800 decodes at 800x200. A 10000x1 strip in 100x100
    // would round to height 0, hence the 1-pixel floor.
    if (shownSize.isValid() && !shownSize.isEmpty() &&
        (size.width() > shownSize.width() || size.height() > shownSize.height()))
        reader.setScaledSize(size.scaled(shownSize, Qt::KeepAspectRatio).expandedTo({1, 1}));
    AgentImage out;
    out.sourceSize = size;
    out.image = reader.read();
    if (out.image.isNull()) return failed("not_an_image");
    return out;
}

QCoro::Task<AgentImage> loadAgentImage(QString path, QSize shownSize) {
    auto work = runOnWorker([path = std::move(path), shownSize] { return readAgentImage(path, shownSize); });
    AgentImage image = co_await std::move(work);
    co_return image;
}

}  // namespace kelto
