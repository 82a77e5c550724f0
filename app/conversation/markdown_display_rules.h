#pragma once

// Repairs of model-written Markdown before it is parsed: ordered items that
// lost their dot, list items glued to the paragraph above, stray lines of a
// lone full stop or bullet, and file names broken by a space before their
// extension. Also the width reserved for list markers.

#include <QString>

namespace kelto {

[[nodiscard]] QString normalizeMarkdownForDisplay(const QString& text);
[[nodiscard]] QString normalizeMarkdownListLineForDisplay(const QString& line);
[[nodiscard]] QString normalizeFileExtensionSpacingForDisplay(const QString& text);
// The most digits of an ordered item's number; at least 1.
int maxOrderedListDigitsForDisplay(const QString& text);
// max(24, (digits + 1) × fontSize × 0.68 + 12): room for "10." beside "9.".
double markdownListIndentForDisplay(const QString& text, double fontSize);

}  // namespace kelto
