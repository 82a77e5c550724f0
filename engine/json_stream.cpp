/*
 * Parses JSON by recursive descent while pulling the text piece by piece from a JsonByteSource.
 * peek() fetches the next piece when the current one is used up and get() consumes a byte; the
 * grammar methods are built on these two, so a token may be split between pieces at any byte.
 * parseString also scans the current piece directly, to copy plain text in bulk. A syntax error
 * throws JsonFormatError with the byte offset reached, so no partial value is returned.
 */
#include "engine/json_stream.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "engine/large_pages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelto {

JsonByteSource::~JsonByteSource() = default;

namespace {

// strtod in the C locale: the process's locale may use another decimal mark.
double parseDouble(const std::string& text) {
    // Created once and kept for the process, so the cost is not paid again for each number.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    return strtod_l(text.c_str(), nullptr, c);
}

// Skips the bytes a string holds as they are (no quote, backslash, control
// character or non-ASCII byte), sixteen or eight at a time.
const char* plainRun(const char* p, const char* end) {
#if defined(__SSE2__)
    // Compared as signed bytes, those from 0x80 are below 0x20 too.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // Runs only while 16 whole bytes remain, so a load never reads past the end of the piece. The
    // loads are unaligned because a run can start anywhere.
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                             _mm_cmplt_epi8(v, space));
        // The mask has one bit per byte, the lowest for the first, so its trailing zeros give the
        // index of the first special byte: 0b1000 means p + 3.
        if (const int mask = _mm_movemask_epi8(special)) return p + std::countr_zero(unsigned(mask));
        p += 16;
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    while (end - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        // The XOR turns each byte equal to the wanted character into zero, which the test below
        // can detect.
        const std::uint64_t quote = v ^ (kOnes * '"');
        const std::uint64_t backslash = v ^ (kOnes * '\\');
        // `(x - 1) & ~x` sets a byte's high bit when the byte is zero; subtracting 0x20 does the
        // same for bytes below 0x20. For 0x0A, 0xEA & 0xF5 has the high bit set; for 'A', 0x21
        // does not. A borrow can mark a neighbour wrongly, but only when the word holds a real
        // special byte.
        const std::uint64_t special =
            ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((v - kOnes * 0x20) & ~v) | v;
        // Stops without locating the byte. The result is therefore only a lower bound, and
        // parseString finishes the run byte by byte, including a tail shorter than eight.
        if (special & kHigh) break;
        p += 8;
    }
    return p;
}

// Serves one text: the position and end state are never reset. It holds the source by reference,
// so the source must outlive it.
class StreamParser {
public:
    StreamParser(JsonByteSource& source, int maxDepth, std::size_t maxTextBytes)
        : m_source(source), m_maxDepth(maxDepth), m_maxTextBytes(maxTextBytes) {}

    Json parseText() {
        Json value = parseValue(0);
        skipWhitespace();
        if (peek() >= 0) fail("unexpected text after the value");
        return value;
    }

private:
    // The offset counts consumed bytes. An error found by peek() names the offending byte, one
    // found after get() the position just past it.
    [[noreturn]] void fail(const char* what) const {
        throw JsonFormatError(QStringLiteral("%1 at offset %2").arg(QLatin1String(what)).arg(m_offset));
    }

    // Fetching a piece ends the validity of the previous one, so no pointer into m_piece may be
    // kept across a peek() or get(). Once the source has reported its end, m_ended keeps it from
    // being asked again.
    bool refill() {
        if (m_ended) return false;
        m_piece = m_source.nextPiece();
        m_pos = 0;
        if (m_piece.empty()) m_ended = true;
        return !m_ended;
    }
    int peek() {
        if (m_pos >= m_piece.size() && !refill()) return -1;
        // Without the cast, a byte from 0x80 up could become negative and be mistaken for the end,
        // which is -1.
        return static_cast<unsigned char>(m_piece[m_pos]);
    }
    int get() {
        const int c = peek();
        if (c >= 0) {
            ++m_pos;
            ++m_offset;
        }
        return c;
    }
    void expect(char wanted, const char* what) {
        if (get() != static_cast<unsigned char>(wanted)) fail(what);
    }
    void skipWhitespace() {
        for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) get();
    }

    // `depth` is the number of containers around the value, 0 at the top. "[[1]]" calls parseArray
    // with levels 1 and 2, so it needs m_maxDepth of at least 2.
    Json parseValue(int depth) {
        skipWhitespace();
        const int c = peek();
        switch (c) {
            case '{': return parseObject(depth + 1);
            case '[': return parseArray(depth + 1);
            // The quote is consumed here because parseString starts after it; the other branches
            // consume their own first byte.
            case '"': get(); return Json(parseString());
            case 't': literal("true"); return Json(true);
            case 'f': literal("false"); return Json(false);
            case 'n': literal("null"); return Json(nullptr);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return parseNumber();
                fail(c < 0 ? "unexpected end of input" : "unexpected character");
        }
    }

    void literal(const char* word) {
        for (const char* p = word; *p; ++p) expect(*p, "invalid literal");
    }

    Json parseObject(int level) {
        // Checked before going deeper, which bounds the recursion and so the stack a nested text
        // can use.
        if (level > m_maxDepth) fail("JSON nesting is too deep");
        get();
        Json object = Json::object();
        skipWhitespace();
        if (peek() == '}') {
            get();
            return object;
        }
        for (;;) {
            skipWhitespace();
            // A name is required after each comma, so `{"a":1,}` fails here.
            expect('"', "expected a member name");
            std::string key = parseString();
            skipWhitespace();
            expect(':', "expected ':'");
            Json value = parseValue(level);
            // A repeated name keeps its first place and its last value.
            object[std::move(key)] = std::move(value);
            skipWhitespace();
            const int c = get();
            if (c == ',') continue;
            if (c == '}') return object;
            fail("expected ',' or '}'");
        }
    }

    Json parseArray(int level) {
        if (level > m_maxDepth) fail("JSON nesting is too deep");
        get();
        Json array = Json::array();
        skipWhitespace();
        if (peek() == ']') {
            get();
            return array;
        }
        for (;;) {
            // After a comma, parseValue refuses a ']' as an unexpected character, so a trailing
            // comma is an error here too.
            array.push_back(parseValue(level));
            skipWhitespace();
            const int c = get();
            if (c == ',') continue;
            if (c == ']') return array;
            fail("expected ',' or ']'");
        }
    }

    int hexDigit() {
        const int c = get();
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        fail("invalid \\u escape");
    }
    char32_t hex4() {
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 4 | char32_t(hexDigit());
        return value;
    }
    // Expects a code point up to 0x10FFFF that is no surrogate, which parseString checks
    // beforehand. For example, 0xE9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
    static void appendUtf8(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    // One UTF-8 sequence whose lead byte is next, checked as RFC 3629 says
    // (no overlong forms, no surrogates, nothing past U+10FFFF).
    void utf8Sequence(std::string& out) {
        const int lead = get();
        int count = 0;
        // The range allowed for the second byte. After 0xE0 anything below 0xA0 would be overlong,
        // and after 0xED anything above 0x9F would be a surrogate; 0xF0 and 0xF4 are narrowed
        // likewise.
        int low = 0x80;
        int high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            count = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            count = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            count = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            fail("invalid UTF-8 byte");
        }
        out.push_back(char(lead));
        for (int i = 0; i < count; ++i) {
            const int c = get();
            // The end of input reads as -1, below `low`, so a cut-off sequence fails here as well.
            if (c < low || c > high) fail("invalid UTF-8 byte");
            out.push_back(char(c));
            // Only the second byte has a narrowed range; later ones may be anything from 0x80 to
            // 0xBF.
            low = 0x80;
            high = 0xBF;
        }
    }

    // After the opening quote.
    std::string parseString() {
        std::string out;
        for (;;) {
            // This peek() also loads a new piece when the last one is used up, so it must come
            // before the pointers into m_piece are taken.
            if (peek() < 0) fail("unterminated string");
            // Plain ASCII in bulk, straight from the piece.
            const char* begin = m_piece.data() + m_pos;
            const char* end = m_piece.data() + m_piece.size();
            const char* p = plainRun(begin, end);
            while (p < end) {
                const auto b = static_cast<unsigned char>(*p);
                if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
                ++p;
            }
            if (p > begin) {
                const std::size_t run = std::size_t(p - begin);
                if (m_maxTextBytes > kReserveFrom && out.size() + run >= kReserveFrom &&
                    out.capacity() < m_maxTextBytes) {
                    out.reserve(m_maxTextBytes);
                    largepages::prefer(out.data(), out.capacity());
                }
                out.append(begin, run);
                // The run bypassed get(), so both counters are advanced by hand.
                m_pos += run;
                m_offset += run;
                continue;
            }
            // Nothing was consumed since the check at the top of the loop, so `c` is a real byte
            // and cannot be -1.
            const int c = peek();
            if (c == '"') {
                get();
                // A string that took the large reservation but stayed small
                // gives it back.
                if (out.capacity() > kReserveFrom && out.size() < out.capacity() / 4 &&
                    out.size() <= 4 * kReserveFrom) {
                    out.shrink_to_fit();
                }
                return out;
            }
            if (c < 0x20) fail("control character in a string");
            if (c >= 0x80) {
                utf8Sequence(out);
                continue;
            }
            get();  // the backslash
            switch (get()) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    char32_t cp = hex4();
                    // A high surrogate must come first, so a low one met here has no partner.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone low surrogate");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        expect('\\', "lone high surrogate");
                        expect('u', "lone high surrogate");
                        const char32_t low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) fail("lone high surrogate");
                        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default: fail("invalid escape");
            }
        }
    }

    // Requires at least one digit, which refuses "-", "1." and "1e".
    void digits(std::string& text) {
        if (peek() < '0' || peek() > '9') fail("invalid number");
        while (peek() >= '0' && peek() <= '9') text.push_back(char(get()));
    }

    Json parseNumber() {
        std::string text;
        if (peek() == '-') text.push_back(char(get()));
        // A leading zero stands alone: in "012" the number ends after the 0, and the caller then
        // refuses the "1".
        if (peek() == '0') {
            text.push_back(char(get()));
        } else {
            digits(text);
        }
        // A fraction or exponent makes the value a double even when it is whole, so 1.0 and 1e2
        // are not stored as integers.
        bool integer = true;
        if (peek() == '.') {
            integer = false;
            text.push_back(char(get()));
            digits(text);
        }
        if (peek() == 'e' || peek() == 'E') {
            integer = false;
            text.push_back(char(get()));
            if (peek() == '+' || peek() == '-') text.push_back(char(get()));
            digits(text);
        }
        if (integer) {
            const char* first = text.data();
            const char* last = text.data() + text.size();
            // Non-negative integers are stored unsigned, which keeps values up to
            // 18446744073709551615 exact. One more makes from_chars report an overflow, and the
            // text is then read as a double.
            if (text[0] == '-') {
                std::int64_t value = 0;
                if (std::from_chars(first, last, value).ec == std::errc()) return Json(value);
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(first, last, value).ec == std::errc()) return Json(value);
            }
        }
        // As nlohmann does: integers past 64 bits become doubles; a double
        // past the largest one is an overflow.
        const double value = parseDouble(text);
        // 1e400 becomes infinity and is refused, while a number too small for a double, such as
        // 1e-400, is accepted as 0.
        if (!std::isfinite(value)) fail("number overflow");
        return Json(value);
    }

    static constexpr std::size_t kReserveFrom = 1 << 20;

    JsonByteSource& m_source;
    int m_maxDepth;
    std::size_t m_maxTextBytes;
    // A view into memory the source provides, valid only until the next nextPiece() call.
    std::string_view m_piece;
    std::size_t m_pos = 0;
    // Counts from the start of the whole text, unlike m_pos, which restarts with each piece.
    std::size_t m_offset = 0;
    bool m_ended = false;
};

}  // namespace

// On success the source has been read to its end; after an exception it is left partway through
// the text.
Json parseJsonStream(JsonByteSource& source, int maxDepth, std::size_t maxTextBytes) {
    StreamParser parser(source, maxDepth, maxTextBytes);
    return parser.parseText();
}

}  // namespace kelto
