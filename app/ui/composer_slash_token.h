#pragma once

// The "/query" token before the composer's caret that opens the skill
// picker: a slash at the text's start or after white space, then characters
// that are neither white space nor a slash or backslash, up to the caret.

#include <QString>

#include <optional>

#include "app/ui/composer_text_value.h"

namespace kelto {

struct ComposerSlashToken {
    int start = 0;  // the slash
    int end = 0;    // the caret
    QString query;  // the text after the slash

    // None without a collapsed selection, while composing, inside a code
    // fence (an odd number of "```" before the caret), for a path root
    // ("/Users", "/usr", …, any case), or when a character other than white
    // space follows the caret.
    static std::optional<ComposerSlashToken> at(const ComposerTextValue& value);
    // The value without the token's range, the caret at its start, nothing
    // composing; the value itself when it holds no token.
    static ComposerTextValue removeFrom(const ComposerTextValue& value);

    friend bool operator==(const ComposerSlashToken&, const ComposerSlashToken&) = default;
};

}  // namespace kelto
