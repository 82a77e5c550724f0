#include "app/conversation/markdown_display_normalizer.h"

#include <algorithm>

namespace kelto {

const QString& MarkdownDisplayNormalizer::normalize(const QString& text) {
    QStringList lines = linesOf(text);
    qsizetype same = 0;
    const qsizetype common = std::min(lines.size(), m_lines.size());
    while (same < common && lines[same] == m_lines[same]) ++same;
    // A kept line may still change when the line after it did, and the last
    // old line was read with nothing after it.
    const qsizetype from =
        m_lines.isEmpty() ? 0 : std::max<qsizetype>(0, same >= m_lines.size() ? m_lines.size() - 1 : same - 1);
    MarkdownNormalizeState state;
    if (from < qsizetype(m_before.size())) state = m_before[size_t(from)];
    m_before.resize(size_t(from));
    m_out.erase(m_out.begin() + std::min(state.outputLines, m_out.size()), m_out.end());
    m_digits.resize(size_t(m_out.size()));
    normalizeMarkdownLines(lines, from, state, m_out, &m_before);
    for (qsizetype i = qsizetype(m_digits.size()); i < m_out.size(); ++i)
        m_digits.push_back(orderedItemDigits(m_out[i]));
    m_walked = lines.size() - from;
    m_lines = std::move(lines);
    m_result = m_out.join(QLatin1Char('\n'));
    return m_result;
}

int MarkdownDisplayNormalizer::maxOrderedListDigits() const {
    int digits = 1;
    for (int d : m_digits) digits = std::max(digits, d);
    return digits;
}

}  // namespace kelto
