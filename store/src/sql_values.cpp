/*
 * Converts values between JSON and SQLite in both directions. Binding picks the sqlite3_bind call
 * from the JSON type, and objects tagged "$blob" or "$integer" carry what plain JSON can't;
 * writing a column produces the same two tagged forms, so a value read from a row can be sent back
 * as a parameter. Binding checks tagged text completely before decoding it, and writing measures
 * text and blobs against the remaining room before appending them.
 */
#include "sql_values.h"

#include "json_writer.h"
#include "result_codes.h"

#include <json-c/json.h>
#include <openssl/crypto.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace kelto {
namespace {

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Empty text passes and stands for a zero-length blob; an odd length fails because each byte takes
// two digits.
bool isHexText(const char* text, std::size_t size) {
    if (size % 2) return false;
    for (std::size_t i = 0; i < size; ++i) {
        if (hexDigit(static_cast<unsigned char>(text[i])) < 0) return false;
    }
    return true;
}

// [+-]?[0-9]+ within 64 bits, nothing else.
bool parseDecimal(const char* text, std::size_t size, std::int64_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == size) return false;
    // Accumulate as a negative number so INT64_MIN fits.
    std::int64_t acc = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < size; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        int d = text[i] - '0';
        // Tests before multiplying, since signed overflow is undefined. Division truncates toward
        // zero, which gives the exact bound: with acc at -922337203685477580, d = 8 passes and
        // reaches INT64_MIN, while d = 9 gives a bound of -922337203685477579 and is refused.
        if (acc < (kMin + d) / 10) return false;
        acc = acc * 10 - d;
    }
    if (!negative) {
        // 9223372036854775808 without a minus sign has no positive int64 form, and negating
        // INT64_MIN would overflow.
        if (acc == kMin) return false;
        acc = -acc;
    }
    value = acc;
    return true;
}

// Relies on isHexText having accepted the text: hexDigit's -1 is not checked here.
int bindBlobHex(sqlite3_stmt* statement, int index, const char* hex, std::size_t hexSize) {
    std::size_t size = hexSize / 2;
    // A zero-length blob, not NULL (sqlite3_bind_blob binds NULL for no data).
    if (size == 0) return sqlite3_bind_zeroblob(statement, index, 0);
    auto* bytes = static_cast<unsigned char*>(std::malloc(size));
    if (!bytes) return kCodeNoMemory;
    for (std::size_t i = 0; i < size; ++i) {
        // The first digit is the high half: "4f" becomes 4 * 16 + 15 = 79.
        bytes[i] = static_cast<unsigned char>(hexDigit(static_cast<unsigned char>(hex[2 * i])) * 16 +
                                              hexDigit(static_cast<unsigned char>(hex[2 * i + 1])));
    }
    // SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the scratch bytes can be
    // wiped and freed right after, whether or not the bind succeeded.
    int rc = sqlite3_bind_blob64(statement, index, bytes, size, SQLITE_TRANSIENT);
    OPENSSL_cleanse(bytes, size);
    std::free(bytes);
    return rc;
}

// A usable "$blob" wins over "$integer". If its text is not hexadecimal, "$integer" is still
// tried, and other members are ignored.
int bindTagged(sqlite3_stmt* statement, int index, json_object* object) {
    json_object* tag = nullptr;
    if (json_object_object_get_ex(object, "$blob", &tag) && json_object_is_type(tag, json_type_string)) {
        const char* hex = json_object_get_string(tag);
        auto size = static_cast<std::size_t>(json_object_get_string_len(tag));
        if (isHexText(hex, size)) return bindBlobHex(statement, index, hex, size);
    }
    if (json_object_object_get_ex(object, "$integer", &tag) && json_object_is_type(tag, json_type_string)) {
        std::int64_t value;
        if (parseDecimal(json_object_get_string(tag), static_cast<std::size_t>(json_object_get_string_len(tag)), value))
            return sqlite3_bind_int64(statement, index, value);
    }
    return kCodeMisuse;
}

}  // namespace

int bindJsonValue(sqlite3_stmt* statement, int index, json_object* value) {
    switch (json_object_get_type(value)) {
        case json_type_null: return sqlite3_bind_null(statement, index);
        case json_type_boolean: return sqlite3_bind_int64(statement, index, json_object_get_boolean(value) ? 1 : 0);
        case json_type_int: {
            std::int64_t i = json_object_get_int64(value);
            // json-c holds values above INT64_MAX as uint64; binding them would
            // silently store INT64_MAX.
            if (i == std::numeric_limits<std::int64_t>::max() &&
                json_object_get_uint64(value) > static_cast<std::uint64_t>(i))
                return kCodeMisuse;
            return sqlite3_bind_int64(statement, index, i);
        }
        case json_type_double: return sqlite3_bind_double(statement, index, json_object_get_double(value));
        case json_type_string:
            // The explicit length keeps text with embedded zero bytes whole.
            return sqlite3_bind_text64(statement, index, json_object_get_string(value),
                                       static_cast<sqlite3_uint64>(json_object_get_string_len(value)), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        case json_type_object: return bindTagged(statement, index, value);
        case json_type_array: return kCodeMisuse;
    }
    return kCodeMisuse;
}

int writeColumnValue(WipedBuffer& out, sqlite3_stmt* statement, int column, std::size_t budget) {
    // The budget covers everything already in the buffer, not just this value. The min keeps the
    // unsigned subtraction from wrapping: with a budget of 100 and 120 bytes held, room is 0.
    std::size_t room = budget - std::min(budget, out.size());
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER: json_out::safeInteger(out, sqlite3_column_int64(statement, column)); break;
        case SQLITE_FLOAT: json_out::real(out, sqlite3_column_double(statement, column)); break;
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            // The 2 stands for the surrounding quotes.
            if (size + 2 > room) return kCodeTooBig;
            if (!text) return kCodeNoMemory;
            json_out::string(out, text, size);
            break;
        }
        case SQLITE_BLOB: {
            // Size first: a zeroblob is only materialised when its bytes are asked for.
            auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            // Two digits per byte plus 12 characters of wrapper, {"$blob":" and "}: a 3-byte blob
            // needs 18.
            if (2 * size + 12 > room) return kCodeTooBig;
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
            // SQLite returns a null pointer for a zero-length blob too, so null means failure only
            // when there are bytes to fetch.
            if (!bytes && size) return kCodeNoMemory;
            json_out::blob(out, bytes, size);
            break;
        }
        default: out.append("null"); break;
    }
    return SQLITE_OK;
}

}  // namespace kelto
