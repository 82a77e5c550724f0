#pragma once

// normalizeMarkdownForDisplay for a text that grows: the walk's state is
// kept before every line, so a new text that shares its first lines with the
// last one is normalised from the line before the first change (a line's
// result depends on the line after it). Only the changed lines are split
// and walked again, and the result is kept up to the first line that moved.
// Same results as the function.

#include <QString>
#include <QStringList>

#include <vector>

#include "app/conversation/markdown_display_rules.h"

namespace kelto {

class MarkdownDisplayNormalizer {
public:
    // The normalised text.
    const QString& normalize(const QString& text);
    // maxOrderedListDigitsForDisplay of the last result.
    int maxOrderedListDigits() const;
    // How many lines the last call walked (tests, benchmarks).
    qsizetype linesWalked() const { return m_walked; }

private:
    QString m_text;
    QStringList m_lines;                           // as linesOf(m_text)
    std::vector<qsizetype> m_lineBreaks;           // per line but the last: its '\n' in m_text
    std::vector<MarkdownNormalizeState> m_before;  // per line of m_lines
    QStringList m_out;
    std::vector<qsizetype> m_outStarts;  // per line of m_out: where it starts in m_result
    std::vector<int> m_digits;           // per line of m_out
    QString m_result;
    qsizetype m_walked = 0;
};

}  // namespace kelto
