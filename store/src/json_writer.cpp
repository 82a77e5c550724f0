#include "json_writer.h"

#include <json-c/json.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace kelto::json_out {
namespace {

constexpr std::int64_t kMaxSafeInteger = (std::int64_t{1} << 53) - 1;
constexpr char kHex[] = "0123456789abcdef";

bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD

// The range the second byte of a sequence must lie in (Unicode's table of
// well-formed UTF-8), which rules out overlong forms, surrogates and code
// points beyond U+10FFFF; later bytes are always 80..BF.
struct LeadByte {
    std::size_t length;  // 0: not a lead byte
    unsigned char low, high;
};

LeadByte leadByte(unsigned char c) {
    if (c >= 0xc2 && c <= 0xdf) return {2, 0x80, 0xbf};
    if (c == 0xe0) return {3, 0xa0, 0xbf};
    if (c == 0xed) return {3, 0x80, 0x9f};
    if (c >= 0xe1 && c <= 0xef) return {3, 0x80, 0xbf};
    if (c == 0xf0) return {4, 0x90, 0xbf};
    if (c >= 0xf1 && c <= 0xf3) return {4, 0x80, 0xbf};
    if (c == 0xf4) return {4, 0x80, 0x8f};
    return {0, 0, 0};
}

// Looks at the non-ASCII byte p[0]: sets `length` to the bytes of the
// well-formed sequence it starts and returns true, or sets it to the bytes of
// the longest start of one (at least one byte: the "maximal subpart" that one
// U+FFFD replaces, as Unicode recommends and TextDecoder does) and returns false.
bool wellFormed(const unsigned char* p, std::size_t size, std::size_t& length) {
    LeadByte lead = leadByte(p[0]);
    length = 1;
    if (lead.length == 0 || size < 2 || p[1] < lead.low || p[1] > lead.high) return false;
    length = 2;
    while (length < lead.length && length < size && p[length] >= 0x80 && p[length] <= 0xbf) ++length;
    return length == lead.length;
}

}  // namespace

void string(WipedBuffer& out, const char* text, std::size_t size) {
    out.append('"');
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t run = 0;  // start of the bytes not yet written
    std::size_t i = 0;
    while (i < size) {
        unsigned char c = p[i];
        if (c >= 0x80) {
            std::size_t length;
            if (!wellFormed(p + i, size - i, length)) {
                out.append(std::string_view(text + run, i - run));
                out.append(kReplacement);
                run = i + length;
            }
            i += length;
            continue;
        }
        if (!needsEscape(c)) {
            ++i;
            continue;
        }
        out.append(std::string_view(text + run, i - run));
        ++i;
        run = i;
        char esc[7] = {'\\', 0, 0, 0, 0, 0, 0};
        std::size_t n = 2;
        switch (c) {
            case '"': esc[1] = '"'; break;
            case '\\': esc[1] = '\\'; break;
            case '\b': esc[1] = 'b'; break;
            case '\f': esc[1] = 'f'; break;
            case '\n': esc[1] = 'n'; break;
            case '\r': esc[1] = 'r'; break;
            case '\t': esc[1] = 't'; break;
            default:
                esc[1] = 'u';
                esc[2] = '0';
                esc[3] = '0';
                esc[4] = kHex[c >> 4];
                esc[5] = kHex[c & 15];
                n = 6;
                break;
        }
        out.append(std::string_view(esc, n));
    }
    out.append(std::string_view(text + run, size - run));
    out.append('"');
}

void integer(WipedBuffer& out, std::int64_t value) {
    char* at = out.tail(24);
    auto result = std::to_chars(at, at + 24, value);
    out.commit(static_cast<std::size_t>(result.ptr - at));
}

void real(WipedBuffer& out, double value) {
    if (std::isnan(value)) {
        out.append("null");
        return;
    }
    if (std::isinf(value)) {
        out.append(value > 0 ? "1e999" : "-1e999");
        return;
    }
    char* at = out.tail(32);
    auto result = std::to_chars(at, at + 32, value);
    // The shortest form of a large double may be a bare integer beyond 64
    // bits ("-18446744073709551616"), which integer parsers (ours included)
    // refuse or saturate: keep an exponent there.
    if (std::fabs(value) >= 0x1p63 &&
        std::find_if(at, result.ptr, [](char c) { return c == '.' || c == 'e'; }) == result.ptr)
        result = std::to_chars(at, at + 32, value, std::chars_format::scientific);
    out.commit(static_cast<std::size_t>(result.ptr - at));
}

void safeInteger(WipedBuffer& out, std::int64_t value) {
    if (value >= -kMaxSafeInteger && value <= kMaxSafeInteger) {
        integer(out, value);
        return;
    }
    out.append("{\"$integer\":\"");
    integer(out, value);
    out.append("\"}");
}

void blob(WipedBuffer& out, const unsigned char* bytes, std::size_t size) {
    out.append("{\"$blob\":\"");
    char* at = out.tail(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        at[2 * i] = kHex[bytes[i] >> 4];
        at[2 * i + 1] = kHex[bytes[i] & 15];
    }
    out.commit(size * 2);
    out.append("\"}");
}

void value(WipedBuffer& out, json_object* v) {
    switch (json_object_get_type(v)) {
        case json_type_null: out.append("null"); return;
        case json_type_boolean: out.append(json_object_get_boolean(v) ? "true" : "false"); return;
        case json_type_int: {
            std::int64_t i = json_object_get_int64(v);
            if (i == std::numeric_limits<std::int64_t>::max()) {
                // json-c keeps values above INT64_MAX as uint64.
                std::uint64_t u = json_object_get_uint64(v);
                char* at = out.tail(24);
                auto result = std::to_chars(at, at + 24, u);
                out.commit(static_cast<std::size_t>(result.ptr - at));
                return;
            }
            integer(out, i);
            return;
        }
        case json_type_double: {
            // The tokener keeps the number's original text as user data.
            if (auto* text = static_cast<const char*>(json_object_get_userdata(v))) {
                out.append(std::string_view(text));
                return;
            }
            real(out, json_object_get_double(v));
            return;
        }
        case json_type_string:
            string(out, json_object_get_string(v), static_cast<std::size_t>(json_object_get_string_len(v)));
            return;
        case json_type_array: {
            out.append('[');
            std::size_t n = json_object_array_length(v);
            for (std::size_t i = 0; i < n; ++i) {
                if (i) out.append(',');
                value(out, json_object_array_get_idx(v, i));
            }
            out.append(']');
            return;
        }
        case json_type_object: {
            out.append('{');
            bool first = true;
            json_object_object_foreach(v, key, member) {
                if (!first) out.append(',');
                first = false;
                string(out, key, std::strlen(key));
                out.append(':');
                value(out, member);
            }
            out.append('}');
            return;
        }
    }
}

}  // namespace kelto::json_out
