#pragma once

// The chunked reveal of a streaming line: how many runes (code points) each
// 26 ms tick adds, and the shown prefix.

#include <QString>

namespace kelto {

constexpr int kChunkRevealTickMs = 26;

// 1 for 8 or fewer remaining runes; else round(clamp(0.36 × remaining^0.72, 2, 42)).
int revealStepForRemainingRunes(qsizetype remaining);
// The first `count` code points, never splitting a surrogate pair.
QString prefixByRunes(const QString& text, qsizetype count);
qsizetype runeCount(const QString& text);
// Whether a new text restarts the reveal: it has fewer runes than were
// revealed, or does not continue the shown text (trailing white space aside).
bool chunkRevealRestarts(const QString& shown, qsizetype revealedRunes, const QString& text);

}  // namespace kelto
