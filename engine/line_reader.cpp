/*
 * Cuts incoming chunks at each newline, moving finished lines from the partial buffer to a queue
 * that take() empties from the front. Passing the cap drops the partial line, but lines already
 * queued can still be taken. take() needs a queued line, so ask hasLine() first.
 */
#include "engine/line_reader.h"

namespace kelto {

void LineReader::append(const QByteArray& bytes) {
    if (m_stopped) return;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) break;
        m_partial.append(bytes.constData() + start, end - start);
        push();
        // push() may have hit the cap; going on would store the rest of the chunk.
        if (m_stopped) return;
        start = end + 1;
    }
    m_partial.append(bytes.constData() + start, bytes.size() - start);
    if (m_partial.size() > m_max) overflow();
}

void LineReader::finish() {
    if (m_ended) return;
    if (!m_stopped && !m_partial.isEmpty()) push();
    m_ended = true;
}

void LineReader::stop() {
    m_stopped = true;
    m_partial = QByteArray();
}

QByteArray LineReader::take() {
    QByteArray line = std::move(m_lines.front());
    m_lines.pop_front();
    m_buffered -= line.size();
    return line;
}

void LineReader::push() {
    if (m_partial.endsWith('\r')) m_partial.chop(1);
    if (m_partial.size() > m_max) {
        overflow();
        return;
    }
    m_buffered += m_partial.size();
    m_lines.push_back(std::move(m_partial));
    m_partial = QByteArray();
}

void LineReader::overflow() {
    m_tooLarge = true;
    stop();
}

}  // namespace kelto
