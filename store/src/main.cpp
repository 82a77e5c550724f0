// cryptstore: one encrypted SQLite database served to one client over
// line-delimited JSON on standard input and output.

#include "line_reader.h"
#include "request_parser.h"
#include "store_session.h"
#include "wiped_buffer.h"

#include <json-c/json.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replies held back at most, which also bounds the requests a client that
// stopped reading can still have run.
constexpr std::size_t kReplyBatchBytes = 16384;

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeBatch(kelto::WipedBuffer& batch) {
    bool written = writeAll(STDOUT_FILENO, batch.data(), batch.size());
    batch.clear();
    return written;
}

int run() {
    using namespace kelto;

    umask(077);
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // A client that goes away must not kill us before the database is closed.
    std::signal(SIGPIPE, SIG_IGN);
    // Keep OpenSSL from loading a configuration named by the environment.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);

    LineReader reader(kMaxLineBytes);
    if (!reader.ready()) return 1;

    RequestParser parser;
    StoreSession session;
    WipedBuffer reply;
    // Replies to pipelined requests go out together: one write for the
    // batch, always before the reader could wait for input.
    WipedBuffer batch;
    FdSource input(STDIN_FILENO);

    for (;;) {
        LineReader::Status status = reader.next(input);
        if (status == LineReader::Status::End) break;
        if (status == LineReader::Status::Unusable) {
            reader.wipeAll();
            break;
        }
        std::string_view line = reader.line();
        json_object* request = parser.parse(line.data(), line.size());
        reader.wipeLine();
        bool moreWaiting = reader.lineWaiting();

        bool end = false;
        if (!request) {
            StoreSession::invalidRequestReply(reply);
        } else {
            end = session.handle(request, reply, moreWaiting);
            json_object_put(request);
        }
        if (!moreWaiting) session.endSharedRead();
        reply.append('\n');
        bool flush = !moreWaiting || end;
        bool written = true;
        // A long reply is written from where it is rather than copied.
        if (reply.size() >= kReplyBatchBytes && batch.size() > 0) written = writeBatch(batch);
        if (written && batch.size() == 0 && (flush || reply.size() >= kReplyBatchBytes)) {
            written = writeAll(STDOUT_FILENO, reply.data(), reply.size());
        } else if (written) {
            batch.append(reply.view());
            if (flush || batch.size() >= kReplyBatchBytes) written = writeBatch(batch);
        }
        reply.clear();
        if (!written || end) break;
    }
    session.shutdown();
    return 0;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return 1;
    }
}
