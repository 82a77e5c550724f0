#include "app/jorv/process_jorv_transport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include <signal.h>
#include <sys/types.h>

#include "engine/child_process.h"
#include "engine/json_stream.h"
#include "engine/large_pages.h"
#include "engine/text.h"

namespace kelto {

namespace {

class OnePieceSource final : public JsonByteSource {
public:
    OnePieceSource(const char* data, qsizetype size) : m_piece(data, size_t(size)) {}
    std::string_view nextPiece() override { return std::exchange(m_piece, {}); }

private:
    std::string_view m_piece;
};

bool isFile(const QString& path) { return QFileInfo(path).isFile(); }

constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// The UTF-16 units of eight bytes that hold some non-ASCII.
int utf16UnitsOfWord(std::uint64_t v) {
    // Bit 7 of each byte, with bits 6 to 4 of that byte shifted onto it.
    const std::uint64_t continuation = v & ~(v << 1) & kHigh;
    const std::uint64_t fourByteLead = v & (v << 1) & (v << 2) & (v << 3) & kHigh;
    return 8 - std::popcount(continuation) + std::popcount(fourByteLead);
}

// The UTF-16 units of UTF-8 text: one for each byte that starts a character,
// two for a four-byte one. Mostly ASCII, 32 bytes at a time, as replies run
// to 32 MiB.
qsizetype utf16Units(const unsigned char* p, qsizetype n) {
    qsizetype units = 0;
    for (; n >= 32; p += 32, n -= 32) {
        std::uint64_t v[4];
        std::memcpy(v, p, 32);
        if (((v[0] | v[1] | v[2] | v[3]) & kHigh) == 0) {
            units += 32;
            continue;
        }
        for (const std::uint64_t word : v) units += (word & kHigh) ? utf16UnitsOfWord(word) : 8;
    }
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        units += (v & kHigh) ? utf16UnitsOfWord(v) : 8;
    }
    for (; n > 0; ++p, --n) {
        if ((*p & 0xC0) != 0x80) ++units;
        if (*p >= 0xF0) ++units;
    }
    return units;
}

}  // namespace

JorvTransport::~JorvTransport() = default;

QString ProcessJorvTransport::defaultRuntimeFolder() {
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath() +
           QStringLiteral("/../Resources/KeltoRuntime");
}

QCoro::Task<std::unique_ptr<JorvTransport>> ProcessJorvTransport::launch(QString runtimeFolder) {
    const QString node = runtimeFolder + QStringLiteral("/bin/node");
    const QString script = runtimeFolder + QStringLiteral("/JorvRuntime/jorv/service.mjs");
    if (!isFile(node) || !isFile(script)) throw JorvFailure::notBundled();

    auto process = std::make_unique<QProcess>();
    process->setProgram(node);
    process->setArguments({script});
    process->setWorkingDirectory(runtimeFolder);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), runtimeFolder + QStringLiteral("/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    process->setProcessEnvironment(environment);
    process->setStandardErrorFile(QProcess::nullDevice());
    // Its own group, and it dies with us: a crashed Kelto leaves no service holding the vault.
    childprocess::leadOwnGroup(*process);

    JorvCompleter<bool> started;
    QProcess* raw = process.get();
    QObject::connect(raw, &QProcess::started, raw, [started]() mutable { started.complete(true); });
    QObject::connect(raw, &QProcess::errorOccurred, raw, [started](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart) started.complete(false);
    });
    process->start();
    auto waiting = started.wait();
    const bool ok = co_await waiting;
    QObject::disconnect(raw, &QProcess::started, raw, nullptr);
    QObject::disconnect(raw, &QProcess::errorOccurred, raw, nullptr);
    if (!ok || raw->state() != QProcess::Running) {
        throw StateError(QStringLiteral("the Jorv service did not start: ") + raw->errorString());
    }
    std::unique_ptr<JorvTransport> transport(new ProcessJorvTransport(std::move(process)));
    co_return transport;
}

ProcessJorvTransport::ProcessJorvTransport(std::unique_ptr<QProcess> process) : m_process(std::move(process)) {
    QProcess* raw = m_process.get();
    connect(raw, &QProcess::readyReadStandardOutput, this, &ProcessJorvTransport::readOutput);
    connect(raw, &QProcess::bytesWritten, this, [this](qint64 bytes) {
        m_writtenBytes += bytes;
        while (!m_writes.empty() && m_writes.front().first <= m_writtenBytes) {
            m_writes.front().second.complete(true);
            m_writes.pop_front();
        }
    });
    connect(raw, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::ReadError) breakStream(JorvFailure::pipeFailed());
        if (error == QProcess::WriteError) failWrites();
    });
    connect(raw, &QProcess::finished, this, [this] {
        readOutput();
        failWrites();
        endStream();
        m_exited.complete(true);
    });
}

ProcessJorvTransport::~ProcessJorvTransport() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        childprocess::killAndReapLater(std::move(m_process), childprocess::KillScope::Group);
    }
    // What still waits for a write or the exit ends (a close finds us gone),
    // else its frame waits on the process we just let go of, forever.
    failWrites();
    m_exited.complete(false);
}

qint64 ProcessJorvTransport::processId() const { return m_process ? m_process->processId() : 0; }

void ProcessJorvTransport::listen(JorvTransportHandlers handlers) { m_handlers = std::move(handlers); }

void ProcessJorvTransport::readOutput() {
    if (m_ended || !m_process) return;
    // Exactly what is there: readAll would reserve twice that, which for a
    // full pipe is past malloc's mmap threshold, and a 30 MiB reply would
    // cost some 500 mmap and munmap calls.
    QByteArray chunk = m_process->read(m_process->bytesAvailable());
    if (chunk.isEmpty()) return;
    takeLines(chunk);
}

void ProcessJorvTransport::takeLines(const QByteArray& chunk) {
    // The cap counts one line's characters (UTF-16 units of what it decodes
    // to), checked after cutting: every line within it arrives however the
    // reads fall, and an unfinished one fails once it is over. A line the
    // chunk holds whole is parsed where it lies; only an unfinished one is
    // kept.
    const char* data = chunk.constData();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const qsizetype size = chunk.size();
    qsizetype at = 0;
    while (at < size && !m_ended) {
        const void* found = std::memchr(data + at, '\n', size_t(size - at));
        const qsizetype stop = found ? static_cast<const char*>(found) - data : size;
        m_lineUnits += utf16Units(bytes + at, stop - at);
        if (m_lineUnits > kMaxLineUnits) return breakStream(JorvFailure::messageLimit());
        if (!found) {
            keep(data + at, size - at);
            break;
        }
        m_lineUnits = 0;
        if (m_line.isEmpty()) {
            deliverLine(data + at, stop - at);
        } else {
            keep(data + at, stop - at);
            // Taken out first: the handler may read on.
            const QByteArray line = std::exchange(m_line, {});
            deliverLine(line.constData(), line.size());
        }
        at = stop + 1;
    }
}

void ProcessJorvTransport::keep(const char* data, qsizetype size) {
    if (size == 0) return;
    if (m_line.size() + size > kLongLineFrom && m_line.capacity() < kLongLineBytes) {
        // A long line gets, once, room for the longest the cap lets through
        // (a unit is at most three bytes), in large pages: it never moves,
        // and only what it holds becomes memory.
        m_line.reserve(kLongLineBytes);
        largepages::prefer(m_line.data(), size_t(m_line.capacity()));
    }
    m_line.append(data, size);
}

void ProcessJorvTransport::deliverLine(const char* data, qsizetype size) {
    if (size == 0) return;
    // The parser takes only valid UTF-8, checked as strictly as
    // text::firstInvalidUtf8 does, so the line is checked on its own only
    // when the parse fails, to tell broken bytes from broken JSON.
    Json message;
    try {
        OnePieceSource source(data, size);
        message = parseJsonStream(source, kJsonMaxDepth, size_t(size));
    } catch (const JsonFormatError&) {
        const bool utf8 = text::firstInvalidUtf8(QByteArrayView(data, size)) < 0;
        return breakStream(utf8 ? JorvFailure::invalidProtocol() : JorvFailure::pipeFailed());
    }
    if (!message.is_object()) return breakStream(JorvFailure::invalidProtocol());
    if (m_handlers.message) m_handlers.message(std::move(message));
}

void ProcessJorvTransport::breakStream(const JorvFailure& failure) {
    if (m_ended) return;
    if (m_handlers.error) m_handlers.error(failure);
    m_line.clear();
    endStream();
    auto closing = close();
    Q_UNUSED(closing);
}

void ProcessJorvTransport::endStream() {
    if (m_ended) return;
    m_ended = true;
    m_line.clear();
    if (m_process) childprocess::stopReading(*m_process);
    if (m_handlers.end) m_handlers.end();
}

void ProcessJorvTransport::failWrites() {
    auto writes = std::move(m_writes);
    m_writes.clear();
    for (auto& [end, done] : writes) done.fail(JorvFailure::serviceClosed());
}

QCoro::Task<void> ProcessJorvTransport::send(Json message) {
    if (m_closed || !m_process || m_process->state() != QProcess::Running) throw JorvFailure::serviceClosed();
    QByteArray line = dumpJsonBytes(message);
    line.append('\n');
    m_queuedBytes += line.size();
    if (m_process->write(line) != line.size()) throw JorvFailure::serviceClosed();
    JorvCompleter<bool> written;
    m_writes.emplace_back(m_queuedBytes, written);
    auto waiting = written.wait();
    co_await waiting;
}

QCoro::Task<void> ProcessJorvTransport::close() {
    // Closing is best effort; what it could not end is killed.
    return awaitOnce(m_closing, [this] { return closeBody(); });
}

QCoro::Task<void> ProcessJorvTransport::closeBody() {
    m_closed = true;
    QPointer<ProcessJorvTransport> self(this);
    Clock& clock = Clock::current();
    if (!m_writes.empty()) {
        auto last = m_writes.back().second;
        auto flushing = last.settledWithin(clock, 1000);
        co_await flushing;
        if (!self) co_return;
    }
    if (m_process && m_process->state() != QProcess::NotRunning) m_process->closeWriteChannel();
    auto exiting = m_exited.settledWithin(clock, 2000);
    bool exited = co_await exiting;
    if (!self) co_return;
    if (!exited && m_process && m_process->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process->processId()), SIGTERM);
        auto terminating = m_exited.settledWithin(clock, 1000);
        exited = co_await terminating;
        if (!self) co_return;
        if (!exited && m_process && m_process->state() != QProcess::NotRunning) childprocess::killGroup(*m_process);
    }
    endStream();
}

}  // namespace kelto
