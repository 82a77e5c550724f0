#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>

namespace kelto {

// Where request bytes come from: standard input in the program, memory in
// tests and the fuzzer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Like read(2): bytes read, 0 at the end, negative on failure.
    virtual ssize_t read(char* into, std::size_t capacity) = 0;
};

class FdSource final : public ByteSource {
public:
    explicit FdSource(int fd) : m_fd(fd) {}
    ssize_t read(char* into, std::size_t capacity) override;

private:
    int m_fd;
};

// Splits the input into newline-terminated lines of at most maxLine bytes
// (newline included) in one buffer allocated up front. Bytes read ahead of
// the current line stay in the buffer for the next call.
class LineReader {
public:
    enum class Status {
        Line,      // line() holds a complete line ending in '\n'
        End,       // clean end of input
        Unusable,  // too long, unterminated at the end, or holding a zero byte
    };

    explicit LineReader(std::size_t maxLine);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // False when the buffer could not be allocated.
    bool ready() const { return m_buffer != nullptr; }

    Status next(ByteSource& source);
    std::string_view line() const { return {m_buffer + m_lineStart, m_lineEnd - m_lineStart}; }

    // True when another complete line is already buffered after the current one.
    bool lineWaiting() const;

    // Zeroes the current line's bytes.
    void wipeLine();
    // Zeroes the whole buffer, read-ahead included.
    void wipeAll();

private:
    std::size_t m_maxLine;
    std::size_t m_allocated = 0;
    char* m_buffer = nullptr;
    std::size_t m_lineStart = 0;  // current line [m_lineStart, m_lineEnd)
    std::size_t m_lineEnd = 0;
    std::size_t m_end = 0;   // bytes held: [m_lineEnd, m_end) are read ahead
    std::size_t m_used = 0;  // high-water mark of m_end
};

}  // namespace kelto
