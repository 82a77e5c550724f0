#pragma once

// parseJson for a text that arrives in pieces and may be too large to hold
// twice: the same rules (strict RFC 8259, the nesting cap, invalid UTF-8 and
// number overflow are format errors), but nothing of the text is kept and
// strings are built in place. A 30 MiB line costs about one copy of itself.

#include <string_view>

#include "engine/json.h"

namespace kelto {

class JsonByteSource {
public:
    virtual ~JsonByteSource();
    // The next piece of the text (at least one byte), or an empty view at
    // its end. A piece stays valid until the next call.
    virtual std::string_view nextPiece() = 0;
};

// Throws JsonFormatError for anything parseJson refuses. `maxTextBytes`,
// when known, bounds the text's length: a long string then reserves that
// much address space once and grows without copies (only the pages it
// writes become memory).
Json parseJsonStream(JsonByteSource& source, int maxDepth = kJsonMaxDepth, std::size_t maxTextBytes = 0);

}  // namespace kelto
