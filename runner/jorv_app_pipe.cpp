#include "runner/jorv_app_pipe.h"

#include "engine/json_stream.h"

#include <QMetaObject>

#include <cstring>
#include <vector>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelto {

namespace detail {

struct JorvAppPipeState {
    int input = -1;
    int output = -1;
    int wake = -1;  // eventfd that finish() signals; every poll watches it

    mutable std::mutex lock;  // guards ended, the queue and the thread flags
    std::condition_variable changed;
    bool ended = false;
    bool readerStarted = false;
    bool writerStarted = false;
    bool writing = false;
    // The output does not block: a send on an idle writer writes at once,
    // on the caller's thread, sparing a thread hop per message.
    bool directWrites = false;
    std::deque<std::string> queue;

    std::thread reader;
    std::thread writer;

    // Set once by the pipe; called (from any thread) when the pipe ends.
    std::function<void()> postEnd;
    std::function<void(Json)> postMessage;
    // The reader's own end (end of stream, a bad line, too many bytes) is
    // queued behind the lines it delivered, so they all arrive first.
    std::function<void()> postReaderEnd;

    bool isEnded() const {
        std::lock_guard guard(lock);
        return ended;
    }

    // True when this call ended the pipe.
    bool finish() {
        bool closeInput = false;
        bool closeOutput = false;
        {
            std::lock_guard guard(lock);
            if (ended) return false;
            ended = true;
            queue.clear();
            // A descriptor without its thread is closed here; otherwise its
            // thread closes it once it has left its poll: close() wakes no
            // blocked call, and a reused descriptor must never be touched.
            closeInput = !readerStarted;
            closeOutput = !writerStarted;
        }
        changed.notify_all();
        const std::uint64_t one = 1;
        while (::write(wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
        if (closeInput) closeDescriptor(input);
        if (closeOutput) closeDescriptor(output);
        return true;
    }

    // finish() that also tells the owner, on its thread.
    void end() {
        if (finish()) postEnd();
    }

    static void closeDescriptor(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Waits until `fd` is ready for `events` or the pipe is finished; false
    // once it is finished.
    bool waitFor(int fd, short events) const {
        for (;;) {
            pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
            const int n = ::poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (fds[1].revents) return false;
            if (fds[0].revents) return true;
        }
    }

    void readLoop();
    void writeLoop();
};

namespace {

// The reader's bytes, one line at a time: pieces up to the next line feed,
// read in chunks of 64 KiB into one reused buffer. Only the line being read
// counts against the cap, so every line the writer may send arrives.
class LineSource final : public JsonByteSource {
public:
    explicit LineSource(const JorvAppPipeState& state) : m_state(state), m_chunk(kChunk) {}

    // Starts the next line; false when the stream ended before one began.
    bool beginLine() {
        m_lineBytes = 0;
        m_lineDone = false;
        m_sawFeed = false;
        return m_pos < m_length || fill();
    }

    std::string_view nextPiece() override {
        if (m_lineDone) return {};
        if (m_pos == m_length && !fill()) {
            m_lineDone = true;
            return {};
        }
        const char* begin = m_chunk.data() + m_pos;
        const auto* feed = static_cast<const char*>(std::memchr(begin, '\n', m_length - m_pos));
        const std::size_t n = feed ? std::size_t(feed - begin) : m_length - m_pos;
        if (m_lineBytes + n > kCap) {
            m_overCap = true;
            m_lineDone = true;
            return {};
        }
        m_lineBytes += n;
        m_pos += n;
        if (feed) {
            ++m_pos;
            m_lineDone = true;
            m_sawFeed = true;
        }
        return {begin, n};
    }

    // Whether the line just parsed was whole: ended by its line feed and
    // within the cap.
    bool lineWasWhole() const { return m_sawFeed && !m_overCap; }
    bool overCap() const { return m_overCap; }

private:
    static constexpr std::size_t kChunk = std::size_t(JorvAppPipe::kReadChunkBytes);
    static constexpr std::size_t kCap = std::size_t(JorvAppPipe::kMaxLineBytes);

    bool fill() {
        for (;;) {
            if (m_state.isEnded() || !m_state.waitFor(m_state.input, POLLIN)) return false;
            const ssize_t n = ::read(m_state.input, m_chunk.data(), kChunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return false;
            m_pos = 0;
            m_length = std::size_t(n);
            return true;
        }
    }

    const JorvAppPipeState& m_state;
    std::vector<char> m_chunk;
    std::size_t m_pos = 0;
    std::size_t m_length = 0;
    std::size_t m_lineBytes = 0;
    bool m_lineDone = false;
    bool m_sawFeed = false;
    bool m_overCap = false;
};

}  // namespace

void JorvAppPipeState::readLoop() {
    // Each line is parsed while it arrives: a large line is never held as
    // text beside the value it becomes.
    LineSource source(*this);
    while (source.beginLine()) {
        Json message;
        bool parsed = true;
        try {
            message = parseJsonStream(source, kJsonMaxDepth, std::size_t(JorvAppPipe::kMaxLineBytes));
        } catch (const JsonFormatError&) {
            parsed = false;
        }
        // A line cut off by the end of the stream is not delivered, nor one
        // past the cap, even when its first bytes parse.
        if (!parsed || !source.lineWasWhole() || !message.is_object()) break;
        postMessage(std::move(message));
        if (isEnded()) break;
    }
    closeDescriptor(input);
    if (!isEnded()) postReaderEnd();
}

// A write that raises no SIGPIPE on the calling thread: a reader that has
// gone makes it fail with EPIPE, and the signal is taken back.
ssize_t writeWithoutSignal(int fd, const char* bytes, std::size_t size) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t n = ::write(fd, bytes, size);
    const int error = errno;
    if (n < 0 && error == EPIPE && !sigismember(&previous, SIGPIPE)) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &zero) > 0) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return n;
}

void JorvAppPipeState::writeLoop() {
    // Writes to a reader that has gone fail with EPIPE instead of killing the
    // process; the signal that still gets raised is cleared right after.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    for (;;) {
        std::string bytes;
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return ended || !queue.empty(); });
            if (ended) break;
            bytes = std::move(queue.front());
            queue.pop_front();
            writing = true;
        }
        std::size_t offset = 0;
        bool failed = false;
        while (offset < bytes.size()) {
            if (!waitFor(output, POLLOUT)) break;
            const ssize_t n = ::write(output, bytes.data() + offset, bytes.size() - offset);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                if (errno == EPIPE) {
                    const timespec zero{0, 0};
                    while (sigtimedwait(&pipeSignal, nullptr, &zero) > 0) {
                    }
                }
                failed = true;
                break;
            }
            offset += std::size_t(n);
        }
        {
            std::lock_guard guard(lock);
            writing = false;
        }
        changed.notify_all();
        if (failed) end();
    }
    closeDescriptor(output);
}

}  // namespace detail

namespace {

void setCloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Writes to a pipe or socket never block the writer: it waits in poll() and
// writes as much as the reader makes room for, so a large line leaves in a
// few big writes and finish() always reaches it.
bool makeNonBlockingIfStream(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A larger pipe lets a large line cross in a few big steps instead of a
// wake-up of each side per 64 KiB (the system may refuse: then it stays).
void enlargeIfPipe(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

bool holdsOnlyFiniteNumbers(const Json& root) {
    std::vector<const Json*> stack{&root};
    while (!stack.empty()) {
        const Json* value = stack.back();
        stack.pop_back();
        if (value->is_number_float() && !std::isfinite(value->get<double>())) return false;
        if (value->is_structured()) {
            for (const auto& child : *value) stack.push_back(&child);
        }
    }
    return true;
}

}  // namespace

std::shared_ptr<JorvAppPipe> JorvAppPipe::create(int input, int output) {
    return std::make_shared<JorvAppPipe>(input, output);
}

JorvAppPipe::JorvAppPipe(int input, int output)
    : m_state(std::make_shared<detail::JorvAppPipeState>()), m_context(std::make_unique<QObject>()) {
    m_state->input = input;
    m_state->output = output;
    m_state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    setCloseOnExec(input);
    setCloseOnExec(output);
    m_state->directWrites = makeNonBlockingIfStream(output);
    enlargeIfPipe(input);
    enlargeIfPipe(output);

    // Deliveries hop to the thread that made the pipe, behind a weak guard:
    // a pipe that is gone gets nothing, and nothing arrives after the end.
    QObject* context = m_context.get();
    m_state->postMessage = [this, context](Json message) {
        auto held = std::make_shared<Json>(std::move(message));
        QMetaObject::invokeMethod(
            context, [this, held] { deliver(std::move(*held)); }, Qt::QueuedConnection);
    };
    m_state->postReaderEnd = [this, context] {
        QMetaObject::invokeMethod(
            context, [this] { finish(); }, Qt::QueuedConnection);
    };
    m_state->postEnd = [this, context] {
        QMetaObject::invokeMethod(
            context, [this] { ended(); }, Qt::QueuedConnection);
    };
}

JorvAppPipe::~JorvAppPipe() {
    // Without onEnd: the owner is going away.
    m_state->finish();
    if (m_state->reader.joinable()) m_state->reader.join();
    if (m_state->writer.joinable()) m_state->writer.join();
    if (m_state->wake >= 0) ::close(m_state->wake);
    // m_context goes last; calls still queued for it are dropped with it.
}

void JorvAppPipe::start() {
    std::lock_guard guard(m_state->lock);
    if (m_state->readerStarted || m_state->ended) return;
    m_state->readerStarted = true;
    m_state->reader = std::thread([state = m_state] { state->readLoop(); });
}

std::optional<std::string> JorvAppPipe::encode(const Json& message) {
    if (!message.is_object()) return std::nullopt;
    // What the other end's parser refuses is never sent.
    if (jsonNestsDeeperThan(message, kJsonMaxDepth)) return std::nullopt;
    if (!holdsOnlyFiniteNumbers(message)) return std::nullopt;
    std::string line = dumpJson(message);
    if (qsizetype(line.size()) > kMaxLineBytes) return std::nullopt;
    return line;
}

void JorvAppPipe::send(const Json& message) {
    if (m_state->isEnded()) return;
    std::optional<std::string> line = encode(message);
    if (!line) return;
    line->push_back('\n');
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->ended) return;
        if (m_state->directWrites && m_state->queue.empty() && !m_state->writing) {
            const ssize_t n = detail::writeWithoutSignal(m_state->output, line->data(), line->size());
            if (n == ssize_t(line->size())) return;
            // The rest goes through the writer thread, which also meets any
            // failure of this write again and ends the pipe.
            if (n > 0) line->erase(0, std::size_t(n));
        }
        m_state->queue.push_back(std::move(*line));
        if (!m_state->writerStarted) {
            m_state->writerStarted = true;
            m_state->writer = std::thread([state = m_state] {
                pthread_setname_np(pthread_self(), std::string(kWriterLabel).substr(0, 15).c_str());
                state->writeLoop();
            });
        }
    }
    m_state->changed.notify_all();
}

void JorvAppPipe::finish() { m_state->end(); }

bool JorvAppPipe::isEnded() const { return m_state->isEnded(); }

bool JorvAppPipe::drain(int timeoutMs) {
    std::unique_lock guard(m_state->lock);
    return m_state->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_state->ended || (m_state->queue.empty() && !m_state->writing); }) &&
           m_state->queue.empty() && !m_state->writing;
}

void JorvAppPipe::deliver(Json message) {
    if (m_state->isEnded()) return;
    if (onMessage) onMessage(std::move(message));
}

void JorvAppPipe::ended() {
    if (onEnd) onEnd();
}

Json jorvAppWireValue(const JorvKuvReply& value) {
    if (value.isAbsent()) return nullptr;
    if (value.isFailure()) {
        Json inner = Json::object();
        inner["code"] = value.failure().code.toStdString();
        inner["message"] = value.failure().message.toStdString();
        Json outer = Json::object();
        outer["jorvBridgeFailure"] = std::move(inner);
        return outer;
    }
    return value.value();
}

JorvKuvReply jorvAppReplyValue(const std::optional<Json>& value) {
    if (!value) return {};
    if (value->is_object()) {
        const auto it = value->find("jorvBridgeFailure");
        if (it != value->end() && it->is_object()) {
            bool allStrings = true;
            for (const auto& member : *it) allStrings = allStrings && member.is_string();
            if (allStrings) {
                const auto text = [&](const char* key, const char* fallback) {
                    const auto found = it->find(key);
                    return found != it->end() ? jsonToQString(found->get<std::string>()) : QString::fromUtf8(fallback);
                };
                return JorvKuvFailure{text("code", "unavailable"), text("message", "应用已关闭")};
            }
        }
    }
    if (value->is_null()) return {};
    return *value;
}

}  // namespace kelto
