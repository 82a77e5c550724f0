#pragma once

#include <cstddef>

namespace kelto {

// Nesting depth accepted in a request (objects and arrays).
inline constexpr int kMaxJsonDepth = 64;

// True when text is exactly one JSON value by RFC 8259 (white space around it
// allowed): valid UTF-8, no raw control characters in strings, paired
// surrogate escapes, plain number grammar, and integer literals that fit in
// 64 bits. json-c's own strict mode still takes single quotes, NaN, "1." and
// raw control characters, and saturates out-of-range integers silently, so
// requests pass this check before json-c sees them.
bool isStrictJson(const char* text, std::size_t size, int maxDepth = kMaxJsonDepth);

}  // namespace kelto
