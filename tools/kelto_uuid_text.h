#pragma once

// The textual form of a UUID the tools accept in markers and receipts.

#include <cctype>
#include <string_view>

namespace kelto::tooltext {

// The 36-character form (8-4-4-4-12 hexadecimal digits), either case.
inline bool isUuidText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace kelto::tooltext
