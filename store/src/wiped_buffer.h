#pragma once

#include <cstddef>
#include <string_view>

namespace kelto {

// A growable byte buffer for reply text. Replies carry row data and blob hex,
// so storage is wiped before it is freed or given up on growth.
class WipedBuffer {
public:
    WipedBuffer() = default;
    ~WipedBuffer();
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;

    void append(std::string_view text);
    void append(char c);
    // Room for n more bytes at the end; commit() the bytes actually written.
    char* tail(std::size_t n);
    void commit(std::size_t n) { m_size += n; }

    // Drops (and wipes) everything from position size on.
    void truncate(std::size_t size);
    void clear() { truncate(0); }

    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return {m_data, m_size}; }

private:
    void grow(std::size_t need);

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

}  // namespace kelto
