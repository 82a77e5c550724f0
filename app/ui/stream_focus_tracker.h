#pragma once

// The bookkeeping of the streamed-text focus effect: which code-unit ranges
// of a growing text are still coming into focus and how far each has come.
// A text that grows by appending only brings the new part (from the last
// grapheme boundary before it) into focus; each burst keeps its own clock.

#include <QList>
#include <QString>

#include <optional>

namespace kelto {

struct FocusChunk {
    qsizetype start = 0;
    qsizetype end = 0;  // exclusive
    qint64 bornMicros = 0;

    friend bool operator==(const FocusChunk&, const FocusChunk&) = default;
};

// How a focusing piece is painted at eased progress e.
struct FocusLook {
    double alpha;  // multiplies the ink's alpha
    double sigma;  // blur radius in logical pixels
};

class StreamFocusTracker {
public:
    static constexpr qint64 kFocusMicros = 750'000;

    // Records the new text. Off (inactive or reduced motion) drops every
    // chunk and settles the text, so only what arrives later comes into focus.
    void sync(const QString& text, bool on, qint64 nowMicros);
    // Drops chunks that have finished focusing; false when none remain.
    bool advance(qint64 nowMicros);

    const QList<FocusChunk>& chunks() const { return m_chunks; }
    bool isFocusing() const { return !m_chunks.isEmpty(); }
    // The eased progress of the first chunk covering `offset`, or none.
    std::optional<double> easedAt(qsizetype offset, qint64 nowMicros) const;

private:
    QList<FocusChunk> m_chunks;
    QString m_previous;
    bool m_seeded = false;
};

// The last grapheme boundary of `text` at or before its common prefix with
// `previous`.
qsizetype settledFocusLength(const QString& previous, const QString& text);
double focusEased(qint64 ageMicros);
FocusLook focusLookFor(double eased);

}  // namespace kelto
