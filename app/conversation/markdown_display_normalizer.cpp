#include "app/conversation/markdown_display_normalizer.h"

#include <algorithm>

#include "engine/text.h"

namespace kelto {

const QString& MarkdownDisplayNormalizer::normalize(const QString& text) {
    // A line whose line break lies in the part both texts share is unchanged.
    const qsizetype shared = text::commonPrefixLength(m_text, text);
    const qsizetype oldCount = m_lines.size();
    const auto same =
        qsizetype(std::lower_bound(m_lineBreaks.begin(), m_lineBreaks.end(), shared) - m_lineBreaks.begin());
    // The rest is split again, as linesOf would ("\r\n" read as "\n").
    qsizetype start = same ? m_lineBreaks[size_t(same - 1)] + 1 : 0;
    m_lines.erase(m_lines.begin() + same, m_lines.end());
    m_lineBreaks.resize(size_t(same));
    for (;;) {
        const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), start);
        qsizetype end = lineBreak < 0 ? text.size() : lineBreak;
        if (end > start && lineBreak >= 0 && text[end - 1] == QLatin1Char('\r')) --end;
        m_lines.append(text.mid(start, end - start));
        if (lineBreak < 0) break;
        m_lineBreaks.push_back(lineBreak);
        start = lineBreak + 1;
    }
    m_text = text;

    // A kept line may still change when the line after it did, and the last
    // old line was read with nothing after it.
    const qsizetype from = oldCount == 0 ? 0 : std::max<qsizetype>(0, same >= oldCount ? oldCount - 1 : same - 1);
    MarkdownNormalizeState state;
    if (from < qsizetype(m_before.size())) state = m_before[size_t(from)];
    m_before.resize(size_t(from));
    const qsizetype kept = std::min(state.outputLines, m_out.size());
    if (kept < m_out.size()) {
        m_result.truncate(kept == 0 ? 0 : m_outStarts[size_t(kept)] - 1);
        m_out.erase(m_out.begin() + kept, m_out.end());
        m_outStarts.resize(size_t(kept));
        m_digits.resize(size_t(kept));
    }
    normalizeMarkdownLines(m_lines, from, state, m_out, &m_before);
    for (qsizetype i = kept; i < m_out.size(); ++i) {
        if (i) m_result += QLatin1Char('\n');
        m_outStarts.push_back(m_result.size());
        m_result += m_out[i];
        m_digits.push_back(orderedItemDigits(m_out[i]));
    }
    m_walked = m_lines.size() - from;
    return m_result;
}

int MarkdownDisplayNormalizer::maxOrderedListDigits() const {
    int digits = 1;
    for (int d : m_digits) digits = std::max(digits, d);
    return digits;
}

}  // namespace kelto
