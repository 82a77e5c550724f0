/*
 * Decides whether a byte range holds exactly one strict JSON value, without building anything from
 * it. document walks the containers with a small stack of its own and calls string, number or
 * literal for the rest. They share one read position that only moves forward, and the first
 * failure ends the scan. Besides the grammar it refuses input that json-c would alter, namely
 * integers out of range and zeros in keys.
 */
#include "strict_json.h"

#include <cstring>

namespace kelto {
namespace {

// The byte that closes a container opened by `open` ('{' or '[').
unsigned char closerOf(char open) { return open == '{' ? '}' : ']'; }

// Bounds come from m_end, so the text needs no terminating zero. Bytes are unsigned so that
// comparisons with 0x80 and above work.
class Scanner {
public:
    Scanner(const char* text, std::size_t size)
        : m_p(reinterpret_cast<const unsigned char*>(text)), m_end(m_p + size) {}

    bool document(int maxDepth);

private:
    void skipSpace() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
    }
    bool literal(const char* word);
    bool number();
    bool string(bool key = false);
    bool utf8Sequence();
    bool hex4(unsigned& value);

    const unsigned char* m_p;
    const unsigned char* m_end;
};

// Does not look past the word: "truex" passes here and fails in document, which finds the x where
// a comma, a closer or the end must be.
bool Scanner::literal(const char* word) {
    std::size_t n = std::strlen(word);
    if (static_cast<std::size_t>(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0) return false;
    m_p += n;
    return true;
}

bool Scanner::number() {
    bool negative = false;
    if (m_p < m_end && *m_p == '-') {
        negative = true;
        ++m_p;
    }
    const unsigned char* digits = m_p;
    if (m_p >= m_end || *m_p < '0' || *m_p > '9') return false;
    // A leading zero stands alone. In "01" the 1 is left over and document refuses it.
    if (*m_p == '0') {
        ++m_p;
    } else {
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
    }
    std::size_t intDigits = static_cast<std::size_t>(m_p - digits);
    bool integer = true;
    if (m_p < m_end && *m_p == '.') {
        integer = false;
        ++m_p;
        const unsigned char* frac = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
        // At least one digit must follow the point, so "1." fails; the exponent below has the same
        // rule.
        if (m_p == frac) return false;
    }
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
        integer = false;
        ++m_p;
        if (m_p < m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
        const unsigned char* exp = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
        if (m_p == exp) return false;
    }
    if (!integer) return true;
    // json-c keeps integers as int64 or uint64 and saturates beyond them.
    const char* limit = negative ? "9223372036854775808" : "18446744073709551615";
    std::size_t limitDigits = std::strlen(limit);
    // There are no leading zeros, so fewer digits mean a smaller number. At equal length byte
    // order is numeric order: 18446744073709551615 passes and 18446744073709551616 fails on its
    // last digit.
    if (intDigits != limitDigits) return intDigits < limitDigits;
    return std::memcmp(digits, limit, limitDigits) <= 0;
}

// Reads four digits, highest first: "00E9" gives 0, 0, 14 and then 14 * 16 + 9 = 233.
bool Scanner::hex4(unsigned& value) {
    if (m_end - m_p < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned c = *m_p++;
        unsigned d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        value = value * 16 + d;
    }
    return true;
}

// Expects m_p on a byte of 0x80 or more. The lead byte sets the length and narrows the second
// byte: ED A0 80 would be a surrogate and fails because A0 is above 9F.
bool Scanner::utf8Sequence() {
    unsigned c = *m_p;
    std::size_t length;
    unsigned low = 0x80, high = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;  // overlong
        else if (c == 0xED)
            high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;  // overlong
        else if (c == 0xF4)
            high = 0x8F;  // beyond U+10FFFF
    } else {
        return false;
    }
    // Must come before the bytes after the first are read, as the text may end in mid-sequence.
    if (static_cast<std::size_t>(m_end - m_p) < length) return false;
    if (m_p[1] < low || m_p[1] > high) return false;
    for (std::size_t i = 2; i < length; ++i) {
        if (m_p[i] < 0x80 || m_p[i] > 0xBF) return false;
    }
    m_p += length;
    return true;
}

// Expects m_p on the opening quote and leaves it behind the closing one. key adds the rule against
// an escaped zero.
bool Scanner::string(bool key) {
    ++m_p;  // opening quote
    for (;;) {
        if (m_p >= m_end) return false;
        unsigned c = *m_p;
        if (c == '"') {
            ++m_p;
            return true;
        }
        // Control characters must be escaped, which also rules out a raw zero byte.
        if (c < 0x20) return false;
        if (c >= 0x80) {
            if (!utf8Sequence()) return false;
            continue;
        }
        ++m_p;
        if (c != '\\') continue;
        if (m_p >= m_end) return false;
        c = *m_p++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': break;
            case 'u': {
                unsigned unit;
                if (!hex4(unit)) return false;
                if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                // json-c keeps keys as C strings: a zero would cut the key short.
                if (key && unit == 0) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    unsigned second;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') return false;
                    m_p += 2;
                    if (!hex4(second) || second < 0xDC00 || second > 0xDFFF) return false;
                }
                break;
            }
            default: return false;
        }
    }
}

bool Scanner::document(int maxDepth) {
    // Iterative, so hostile nesting cannot exhaust the stack here.
    char stack[256];
    // Keeps the depth within the stack array. A maxDepth of 0 allows only values that are not
    // containers.
    if (maxDepth > static_cast<int>(sizeof stack)) maxDepth = static_cast<int>(sizeof stack);
    int depth = 0;
    skipSpace();
    for (;;) {
        // A value is expected here.
        if (m_p >= m_end) return false;
        switch (*m_p) {
            case '{':
            case '[':
                // With maxDepth 2, [[1]] passes and [[[1]]] fails at the third bracket.
                if (depth == maxDepth) return false;
                stack[depth++] = static_cast<char>(*m_p);
                ++m_p;
                skipSpace();
                // An empty container closes only here, right after its opener. After a comma a
                // value or key is required, so "[1,]" fails.
                if (m_p < m_end && *m_p == closerOf(stack[depth - 1])) {
                    ++m_p;
                    --depth;
                } else if (stack[depth - 1] == '{') {
                    if (m_p >= m_end || *m_p != '"' || !string(true)) return false;
                    skipSpace();
                    if (m_p >= m_end || *m_p != ':') return false;
                    ++m_p;
                    skipSpace();
                    // Back to the outer loop, which now reads the value belonging to this key.
                    continue;
                } else {
                    continue;
                }
                break;
            case '"':
                if (!string()) return false;
                break;
            case 't':
                if (!literal("true")) return false;
                break;
            case 'f':
                if (!literal("false")) return false;
                break;
            case 'n':
                if (!literal("null")) return false;
                break;
            default:
                if (!number()) return false;
                break;
        }
        // After a value: close containers or move to the next member.
        for (;;) {
            skipSpace();
            // The outermost value is complete, so only space may follow: "1 2" fails here.
            if (depth == 0) return m_p == m_end;
            if (m_p >= m_end) return false;
            char open = stack[depth - 1];
            if (*m_p == ',') {
                ++m_p;
                skipSpace();
                if (open == '{') {
                    if (m_p >= m_end || *m_p != '"' || !string(true)) return false;
                    skipSpace();
                    if (m_p >= m_end || *m_p != ':') return false;
                    ++m_p;
                    skipSpace();
                }
                // Leaves only the inner loop; the outer one reads the next value.
                break;
            }
            if (*m_p != closerOf(open)) return false;
            ++m_p;
            // The closed container is itself a value, so the loop goes round again and can close
            // its parent, as in "]]".
            --depth;
        }
    }
}

}  // namespace

// Empty or blank text gives false, because document requires a value.
bool isStrictJson(const char* text, std::size_t size, int maxDepth) { return Scanner(text, size).document(maxDepth); }

}  // namespace kelto
