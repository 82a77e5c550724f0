#pragma once

// Splits a child's standard output into lines at "\n", dropping one
// trailing "\r". A line longer than the cap ends the reading: what was held
// is dropped and nothing more is kept, so a child that never ends its line
// cannot make us buffer without bound while the run is being stopped.

#include <QByteArray>

#include <deque>

namespace kelto {

class LineReader {
public:
    explicit LineReader(qsizetype maxLineBytes) : m_max(maxLineBytes) {}

    void append(const QByteArray& bytes);
    // The output ended: a last line without "\n" still counts.
    void finish();
    // Keeps nothing more from here on (the reading is over).
    void stop();

    bool hasLine() const { return !m_lines.empty(); }
    QByteArray take();
    bool ended() const { return m_ended; }
    bool tooLarge() const { return m_tooLarge; }
    bool stopped() const { return m_stopped; }
    // Bytes held: lines not yet taken and the partial line.
    qsizetype bufferedBytes() const { return m_buffered + m_partial.size(); }

private:
    void push();
    void overflow();

    qsizetype m_max;
    QByteArray m_partial;
    std::deque<QByteArray> m_lines;
    qsizetype m_buffered = 0;
    bool m_ended = false;
    bool m_tooLarge = false;
    bool m_stopped = false;
};

}  // namespace kelto
