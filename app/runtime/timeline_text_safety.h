#pragma once

// The only road by which runtime texts and tool arguments reach a stored
// timeline: secrets masked, provider markup stripped, sizes bounded.

#include <QString>

#include <string_view>

#include "engine/json.h"

namespace kelto {

// Bearer tokens, key=value secrets and provider secret keys ("sk-…") masked;
// longer than 12000 UTF-16 units is cut with a note.
QString timelineRedact(const QString& text);
QString stripProviderMarkup(const QString& text);
inline QString timelineNarration(const QString& text) { return stripProviderMarkup(timelineRedact(text)); }
// Whether the UTF-8 `text` read as a QString passes both functions above
// unchanged, told from its bytes alone: no pattern's letters, no markup, not
// too long. False may also mean "not known".
bool timelineTextIsSafe(std::string_view text);
// A redacted copy bounded to 40 elements per list or map and nesting depth 5.
Json timelineSafeValue(const Json& value, int depth = 0);
// The runtime's result words mapped onto the timeline's status words.
QString timelineResultStatus(const QString& status, const QString& errorCode);
QString timelineResultStatus(QLatin1StringView status, QLatin1StringView errorCode);

}  // namespace kelto
