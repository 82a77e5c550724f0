#pragma once

#include "wiped_buffer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct json_object;

namespace kelto {

// Compact JSON output: no insignificant white space, "/" not escaped, keys in
// the order written.
namespace json_out {

// A JSON string of the text's bytes. Well-formed UTF-8 is kept exactly; each
// ill-formed sequence (its maximal subpart) becomes U+FFFD, so every reply
// line is valid UTF-8 whatever the database holds.
void string(WipedBuffer& out, const char* text, std::size_t size);
inline void string(WipedBuffer& out, std::string_view text) { string(out, text.data(), text.size()); }
void integer(WipedBuffer& out, std::int64_t value);
// Shortest text that reads back to the same double (with an exponent when
// it would otherwise be an integer beyond 64 bits); infinities as 1e999 and
// -1e999 (JSON has no literal for them), NaN as null.
void real(WipedBuffer& out, double value);
// Integers within +-(2^53 - 1) as numbers, larger ones as {"$integer": text},
// so that clients holding IEEE doubles never lose digits.
void safeInteger(WipedBuffer& out, std::int64_t value);
// {"$blob": lower-case hexadecimal}.
void blob(WipedBuffer& out, const unsigned char* bytes, std::size_t size);
// A parsed request value, echoed. Numbers that json-c parsed as doubles keep
// the client's own text.
void value(WipedBuffer& out, json_object* value);

}  // namespace json_out
}  // namespace kelto
