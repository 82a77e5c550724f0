#pragma once

// Lenient readers for peers that send numbers and flags as text.

#include <optional>
#include <string_view>

#include "engine/json.h"

namespace kelto::jsonread {

// An integer as it is, a float truncated toward zero, anything else parsed
// from its trimmed text form; none when absent, null or unparsable.
std::optional<qint64> optLenientInt(const Json& object, std::string_view key);
// The same, 0 when none.
qint64 lenientInt(const Json& object, std::string_view key);
// A boolean as it is; else the trimmed, lower-cased text form "true", "1",
// "yes" (true) or "false", "0", "no" (false); anything else is `fallback`.
bool lenientFlag(const Json& object, std::string_view key, bool fallback);

std::optional<qint64> asLenientInt(const Json& value);
std::optional<bool> asLenientFlag(const Json& value);

}  // namespace kelto::jsonread
