#pragma once

// Repairs of model-written Markdown before it is parsed: ordered items that
// lost their dot, list items glued to the paragraph above, stray lines of a
// lone full stop or bullet, and file names broken by a space before their
// extension. Also the width reserved for list markers.

#include <QString>
#include <QStringList>

#include <vector>

namespace kelto {

[[nodiscard]] QString normalizeMarkdownForDisplay(const QString& text);
[[nodiscard]] QString normalizeMarkdownListLineForDisplay(const QString& line);
[[nodiscard]] QString normalizeFileExtensionSpacingForDisplay(const QString& text);
// The most digits of an ordered item's number; at least 1.
int maxOrderedListDigitsForDisplay(const QString& text);
// max(24, (digits + 1) × fontSize × 0.68 + 12): room for "10." beside "9.".
double markdownListIndentForDisplay(const QString& text, double fontSize);
double markdownListIndentForDigits(int digits, double fontSize);

// The walk's state before a line, so a caller can resume it (streaming).
constexpr qint64 kNoMarkdownItemNumber = -2;
struct MarkdownNormalizeState {
    bool fenceOpen = false;
    qint64 lastNumber = kNoMarkdownItemNumber;
    qsizetype outputLines = 0;
};
// The text's lines ("\r\n" read as "\n").
QStringList linesOf(const QString& text);
// Normalises lines[from..] onto `out` from `state`; with `checkpoints`, the
// state before each line walked is appended to it.
void normalizeMarkdownLines(const QStringList& lines, qsizetype from, MarkdownNormalizeState& state, QStringList& out,
                            std::vector<MarkdownNormalizeState>* checkpoints);
// The digits of an ordered item's number on one line, 0 for no item.
int orderedItemDigits(const QString& line);

}  // namespace kelto
