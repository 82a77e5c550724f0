/*
 * Cuts a byte stream into lines inside one fixed buffer. A call to next() starts where the
 * previous line ended, serves lines already read ahead first, and goes to the source only when no
 * newline is left, after sliding the partial line to the front. Views from line() point into the
 * buffer, so they hold only until the following next() or a wipe.
 */
#include "line_reader.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace kelto {

ssize_t FdSource::read(char* into, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::read(m_fd, into, capacity);
        if (n >= 0 || errno != EINTR) return n;
    }
}

LineReader::LineReader(std::size_t maxLine) : m_maxLine(maxLine) {
    // Two spare bytes beyond the longest line, as the line protocol budgets.
    m_allocated = maxLine + 2;
    m_buffer = static_cast<char*>(std::malloc(m_allocated));
}

LineReader::~LineReader() {
    if (m_buffer) {
        wipeAll();
        std::free(m_buffer);
    }
}

LineReader::Status LineReader::next(ByteSource& source) {
    std::size_t start = m_lineEnd;
    std::size_t scanned = start;
    for (;;) {
        if (const void* nl = std::memchr(m_buffer + scanned, '\n', m_end - scanned)) {
            std::size_t end = static_cast<const char*>(nl) - m_buffer + 1;
            m_lineStart = start;
            m_lineEnd = end;
            if (end - start > m_maxLine || std::memchr(m_buffer + start, '\0', end - start)) return Status::Unusable;
            return Status::Line;
        }
        scanned = m_end;
        std::size_t pending = m_end - start;
        // This many bytes without a newline can't become an acceptable line. Past this check the
        // read below has a capacity above zero, so a result of 0 means end of input.
        if (pending >= m_maxLine) return Status::Unusable;
        if (start > 0) {
            // Move the partial line to the front and wipe the stale copy.
            std::memmove(m_buffer, m_buffer + start, pending);
            // With start 10 and m_end 14, 4 bytes move to offsets 0..3 and offsets 4..13 are
            // zeroed.
            OPENSSL_cleanse(m_buffer + pending, m_end - pending);
            m_lineStart = m_lineEnd = 0;
            scanned -= start;
            start = 0;
            m_end = pending;
        }
        ssize_t n = source.read(m_buffer + m_end, m_maxLine - m_end);
        if (n <= 0) {
            m_lineStart = m_lineEnd = start;
            return pending == 0 ? Status::End : Status::Unusable;
        }
        m_end += static_cast<std::size_t>(n);
        m_used = std::max(m_used, m_end);
    }
}

bool LineReader::lineWaiting() const { return std::memchr(m_buffer + m_lineEnd, '\n', m_end - m_lineEnd) != nullptr; }

// Read-ahead beyond m_lineEnd is left intact for the following next().
void LineReader::wipeLine() { OPENSSL_cleanse(m_buffer + m_lineStart, m_lineEnd - m_lineStart); }

void LineReader::wipeAll() {
    // Bytes beyond the high-water mark never held input.
    OPENSSL_cleanse(m_buffer, m_used);
}

}  // namespace kelto
