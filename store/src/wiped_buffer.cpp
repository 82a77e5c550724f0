/*
 * Keeps the bytes in one malloc block that doubles when tail() finds too little room for either
 * append(), so a pointer from tail() or data() goes stale once grow() runs.
 */
#include "wiped_buffer.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace kelto {

WipedBuffer::~WipedBuffer() {
    if (m_data) {
        OPENSSL_cleanse(m_data, m_capacity);
        std::free(m_data);
    }
}

void WipedBuffer::grow(std::size_t need) {
    std::size_t capacity = m_capacity ? m_capacity : 256;
    while (capacity < need) {
        // Tested before doubling: a wrapped capacity would become 0 and the loop would never end.
        if (capacity > (static_cast<std::size_t>(-1) >> 1)) throw std::bad_alloc();
        capacity *= 2;
    }
    // A new block and a copy rather than realloc, which may free the old bytes before they can be
    // wiped.
    auto* fresh = static_cast<char*>(std::malloc(capacity));
    if (!fresh) throw std::bad_alloc();
    if (m_data) {
        std::memcpy(fresh, m_data, m_size);
        OPENSSL_cleanse(m_data, m_capacity);
        std::free(m_data);
    }
    m_data = fresh;
    m_capacity = capacity;
}

char* WipedBuffer::tail(std::size_t n) {
    if (n > m_capacity - m_size) {
        if (n > static_cast<std::size_t>(-1) - m_size) throw std::bad_alloc();
        grow(m_size + n);
    }
    return m_data + m_size;
}

void WipedBuffer::append(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(tail(text.size()), text.data(), text.size());
    m_size += text.size();
}

void WipedBuffer::append(char c) {
    *tail(1) = c;
    ++m_size;
}

void WipedBuffer::truncate(std::size_t size) {
    if (size >= m_size) return;
    OPENSSL_cleanse(m_data + size, m_size - size);
    m_size = size;
}

}  // namespace kelto
