#include "app/ui/stream_focus_tracker.h"

#include <QTextBoundaryFinder>

#include <algorithm>

#include "app/ui/motion_curves.h"
#include "engine/text.h"

namespace kelto {

namespace {

// A place in `text` at or before `at` where a grapheme cluster surely
// begins and nothing before it bears on the clusters after: between two
// characters that join with nothing (printable ASCII or CJK, no marks).
// 0 when none is near.
qsizetype clusterAnchor(QStringView text, qsizetype at) {
    const auto plain = [](QChar c) {
        const char16_t u = c.unicode();
        return ((u >= 0x20 && u < 0x7F) || (u >= 0x3000 && u < 0xA000)) && !c.isMark();
    };
    const qsizetype lowest = std::max<qsizetype>(1, at - 256);
    for (qsizetype i = std::min(at, text.size() - 1); i >= lowest; --i)
        if (plain(text[i]) && plain(text[i - 1])) return i;
    return 0;
}

// The last grapheme boundary of `text` at or before `at`. Only the text
// from an anchor before `at` is segmented: a long answer grows by a few
// characters at a time.
qsizetype boundaryAtOrBefore(QStringView text, qsizetype at) {
    const qsizetype from = clusterAnchor(text, at);
    // Through the code point at `at` (two units at most).
    const QStringView window = text.mid(from, std::min(text.size(), at + 2) - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window.data(), window.size());
    finder.setPosition(at - from);
    if (finder.isAtBoundary()) return at;
    return from + std::max<qsizetype>(0, finder.toPreviousBoundary());
}

}  // namespace

qsizetype settledFocusLength(const QString& previous, const QString& text) {
    const qsizetype common = text::commonPrefixLength(previous, text);
    // A text that only grew may have grown its last cluster: it settles
    // from where that began.
    const qsizetype floor =
        common == previous.size() && !previous.isEmpty() ? boundaryAtOrBefore(previous, previous.size() - 1) : 0;
    return std::max(floor, boundaryAtOrBefore(text, common));
}

double focusEased(qint64 ageMicros) {
    const double age = std::clamp(double(ageMicros) / double(StreamFocusTracker::kFocusMicros), 0.0, 1.0);
    return motion::kEaseOutCubic.transform(age);
}

FocusLook focusLookFor(double eased) { return FocusLook{0.15 + 0.85 * eased, 2.5 * (1.0 - eased)}; }

void StreamFocusTracker::sync(const QString& text, bool on, qint64 nowMicros) {
    if (!on) {
        m_chunks.clear();
        m_previous = text;
        m_seeded = true;
        return;
    }
    if (m_seeded && text == m_previous) return;
    const qsizetype p = m_seeded ? settledFocusLength(m_previous, text) : 0;
    QList<FocusChunk> kept;
    for (const auto& c : std::as_const(m_chunks)) {
        if (c.start < p) kept << FocusChunk{c.start, std::min(c.end, p), c.bornMicros};
    }
    if (text.size() > p) kept << FocusChunk{p, text.size(), nowMicros};
    m_chunks = std::move(kept);
    m_previous = text;
    m_seeded = true;
}

bool StreamFocusTracker::advance(qint64 nowMicros) {
    m_chunks.removeIf([nowMicros](const FocusChunk& c) { return nowMicros - c.bornMicros >= kFocusMicros; });
    return !m_chunks.isEmpty();
}

std::optional<double> StreamFocusTracker::easedAt(qsizetype offset, qint64 nowMicros) const {
    for (const auto& c : m_chunks) {
        if (c.start <= offset && offset < c.end) return focusEased(nowMicros - c.bornMicros);
    }
    return std::nullopt;
}

}  // namespace kelto
