// A reader for the common shape of JSON lines: it copies a string's plain
// bytes in runs rather than a byte at a time, as nlohmann's lexer does. It
// takes only text it reads exactly as nlohmann would; at anything else (an
// error, a byte-order mark, a number it does not read itself, nesting past
// the cap) it gives up and parseJson reads the text, so results and failures
// are parseJson's own.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "engine/json.h"
#include "engine/text.h"

namespace kelto {

namespace {

// One in each byte, so multiplying by a byte value repeats it eight times: 0x22 becomes
// 0x2222222222222222.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Subtracting one from a zero byte borrows and sets its top bit, and ~v drops bytes whose top bit
// was set already. A borrow can also mark a byte above a zero one, but never without a real zero
// byte, so the yes or no is right.
constexpr bool hasZeroByte(std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; }
// Some byte below 0x20 (exact as a yes or no for any bytes).
constexpr bool hasControlByte(std::uint64_t v) { return ((v - kOnes * 0x20) & ~v & kHighs) != 0; }

// Moves one cursor forward through the text. The value readers start on the first character of
// their piece and leave the cursor just past it. After a false return the cursor and the output
// may be half done, so the whole reading must be dropped.
class QuickReader {
public:
    // Keeps pointers into the text, which must outlive the reader.
    QuickReader(std::string_view text, int maxDepth)
        : m_p(text.data()), m_end(text.data() + text.size()), m_maxDepth(maxDepth) {}

    // False: the text is left to parseJson.
    bool read(Json& out) {
        if (!value(out, 0)) return false;
        skipSpace();
        // Anything but whitespace after the value refuses the text, as in "1 2".
        return m_p == m_end;
    }

private:
    void skipSpace() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) ++m_p;
    }

    bool value(Json& out, int level) {
        skipSpace();
        if (m_p == m_end) return false;
        switch (*m_p) {
            // The top container is level 1 and a bare scalar opens none, so a maxDepth of 0 still
            // admits scalars.
            case '{': return object(out, level + 1);
            case '[': return array(out, level + 1);
            case '"': {
                std::string s;
                if (!string(s)) return false;
                out = Json(std::move(s));
                return true;
            }
            case 't': return literal("true", out, Json(true));
            case 'f': return literal("false", out, Json(false));
            case 'n': return literal("null", out, Json(nullptr));
            // Any other character lands here, and number refuses it unless it is a digit or a
            // minus. That is how the bracket after the comma in [1,] is turned down.
            default: return number(out);
        }
    }

    bool literal(std::string_view word, Json& out, Json value) {
        // The length is tested first so that memcmp stays inside the text. What follows the word
        // is left to the caller: in "truex" the x is refused there.
        if (std::size_t(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0) return false;
        m_p += word.size();
        out = std::move(value);
        return true;
    }

    bool object(Json& out, int level) {
        // Also bounds the recursion through value, object and array.
        if (level > m_maxDepth) return false;
        ++m_p;
        out = Json::object();
        // Refers to the map inside out, so out must not be assigned again while the loop runs.
        auto& members = out.get_ref<Json::object_t&>();
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        while (true) {
            skipSpace();
            // After a comma the loop returns here and demands a quote, so a comma before the
            // closing brace is refused.
            if (m_p == m_end || *m_p != '"') return false;
            std::string key;
            if (!string(key)) return false;
            skipSpace();
            if (m_p == m_end || *m_p != ':') return false;
            ++m_p;
            Json member;
            if (!value(member, level)) return false;
            // A repeated name keeps its first place and takes the last value.
            members[std::move(key)] = std::move(member);
            skipSpace();
            if (m_p == m_end) return false;
            if (*m_p == '}') {
                ++m_p;
                return true;
            }
            if (*m_p != ',') return false;
            ++m_p;
        }
    }

    bool array(Json& out, int level) {
        if (level > m_maxDepth) return false;
        ++m_p;
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        while (true) {
            Json item;
            if (!value(item, level)) return false;
            items.push_back(std::move(item));
            skipSpace();
            if (m_p == m_end) return false;
            if (*m_p == ']') {
                ++m_p;
                return true;
            }
            if (*m_p != ',') return false;
            ++m_p;
        }
    }

    // Only the forms nlohmann keeps exactly: integers of up to 18 digits,
    // and finite floats (from_chars rounds as strtod does).
    bool number(Json& out) {
        const char* start = m_p;
        const bool negative = *m_p == '-';
        if (negative) ++m_p;
        // A minus without a digit is refused.
        if (m_p == m_end || !isDigit(*m_p)) return false;
        // A leading zero ends the integer part, so in 012 the 1 is left over and the caller
        // refuses it.
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p < m_end && isDigit(*m_p)) ++m_p;
        }
        const char* integerEnd = m_p;
        bool isFloat = false;
        if (m_p < m_end && *m_p == '.') {
            isFloat = true;
            ++m_p;
            if (!digits()) return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            isFloat = true;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (!digits()) return false;
        }
        if (isFloat) {
            double d = 0;
            const auto [end, error] = std::from_chars(start, m_p, d);
            // The whole stretch must be consumed. A float out of range, such as 1e999, reports an
            // error here and goes to parseJson, which raises the failure.
            if (error != std::errc() || end != m_p || !std::isfinite(d)) return false;
            out = d;
            return true;
        }
        const char* first = negative ? start + 1 : start;
        // The sign is not counted. Eighteen nines are below the int64 maximum, so neither the sum
        // nor the negation below can overflow.
        if (integerEnd - first > 18) return false;
        std::uint64_t magnitude = 0;
        for (const char* d = first; d < integerEnd; ++d) magnitude = magnitude * 10 + std::uint64_t(*d - '0');
        // Negative integers are stored as signed and the rest as unsigned, the same types
        // nlohmann's parser picks.
        if (negative) {
            out = -std::int64_t(magnitude);
        } else {
            out = magnitude;
        }
        return true;
    }

    // At least one digit is required, which refuses 1. and 1e+ alike.
    bool digits() {
        const char* start = m_p;
        while (m_p < m_end && isDigit(*m_p)) ++m_p;
        return m_p > start;
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Starts on the opening quote and appends to out, which the callers pass in empty. Each turn
    // copies one plain run, then handles what stopped it: the closing quote, an escape, or a
    // reason to give up.
    bool string(std::string& out) {
        ++m_p;
        while (true) {
            const char* run = m_p;
            // Set once the run holds a non-ASCII byte, so pure ASCII runs skip the UTF-8 check.
            bool wide = false;
            // Eight bytes at a time while none is a quote, a backslash or a
            // control character.
            while (m_end - m_p >= 8) {
                std::uint64_t v;
                // Copying avoids an unaligned read. Byte order does not matter, as the tests only
                // ask whether some byte matches.
                std::memcpy(&v, m_p, 8);
                // The XOR turns each matching byte into zero. On a hit the cursor stays at the
                // start of the eight bytes, and the loop below finds the exact place.
                if (hasZeroByte(v ^ (kOnes * '"')) || hasZeroByte(v ^ (kOnes * '\\')) || hasControlByte(v)) break;
                wide = wide || (v & kHighs) != 0;
                m_p += 8;
            }
            while (m_p < m_end) {
                const auto c = static_cast<unsigned char>(*m_p);
                if (c == '"' || c == '\\' || c < 0x20) break;
                wide = wide || c >= 0x80;
                ++m_p;
            }
            if (m_p > run) {
                const std::string_view plain(run, std::size_t(m_p - run));
                // Checking run by run is enough: a run stops only at an ASCII byte or the end of
                // the text, so it cannot split a well-formed sequence.
                if (wide && text::firstInvalidUtf8(QByteArrayView(plain.data(), qsizetype(plain.size()))) >= 0)
                    return false;
                out.append(plain);
            }
            if (m_p == m_end) return false;
            if (*m_p == '"') {
                ++m_p;
                return true;
            }
            // A raw control character also stops a run and is refused here, before escape is
            // called.
            if (*m_p != '\\' || !escape(out)) return false;
        }
    }

    bool escape(std::string& out) {
        ++m_p;
        if (m_p == m_end) return false;
        const char c = *m_p++;
        switch (c) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': break;
            default: return false;
        }
        std::uint32_t code = 0;
        // A low surrogate may not come first.
        if (!hex4(code) || (code >= 0xDC00 && code <= 0xDFFF)) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') return false;
            m_p += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, code);
        return true;
    }

    // Adds four hex digits to code, which must be zero on entry: 00e9 ends as 14 * 16 + 9, or 233.
    bool hex4(std::uint32_t& code) {
        if (m_end - m_p < 4) return false;
        for (int i = 0; i < 4; ++i) {
            const char h = *m_p++;
            std::uint32_t digit = 0;
            if (h >= '0' && h <= '9') {
                digit = std::uint32_t(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                digit = std::uint32_t(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                digit = std::uint32_t(h - 'A' + 10);
            } else {
                return false;
            }
            code = code * 16 + digit;
        }
        return true;
    }

    // Writes one to four bytes by the size of the code: 0x20AC becomes E2 82 AC. Surrogates do not
    // reach this, since escape refuses or combines them.
    static void appendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out.push_back(char(code));
        } else if (code < 0x800) {
            out.push_back(char(0xC0 | (code >> 6)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(char(0xE0 | (code >> 12)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (code >> 18)));
            out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        }
    }

    const char* m_p;
    const char* m_end;
    int m_maxDepth;
};

}  // namespace

std::optional<Json> readJsonQuickly(std::string_view text, int maxDepth) {
    Json out;
    // A partly filled out is dropped here. The text null is a success and gives an optional
    // holding a null Json, not an empty optional.
    if (!QuickReader(text, maxDepth).read(out)) return std::nullopt;
    return out;
}

Json parseJsonQuickly(std::string_view text, int maxDepth) {
    if (std::optional<Json> read = readJsonQuickly(text, maxDepth)) return std::move(*read);
    // Starts again from the beginning of the text, so a refusal costs a second pass but the result
    // or exception is parseJson's.
    return parseJson(text, maxDepth);
}

}  // namespace kelto
