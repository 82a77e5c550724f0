#include "app/ui/stream_focus_tracker.h"

#include <QTextBoundaryFinder>

#include <algorithm>

#include "app/ui/motion_curves.h"

namespace kelto {

namespace {

qsizetype lastClusterLength(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype end = finder.position();
    const qsizetype start = finder.toPreviousBoundary();
    return start < 0 ? end : end - start;
}

}  // namespace

qsizetype settledFocusLength(const QString& previous, const QString& text) {
    const qsizetype limit = std::min(previous.size(), text.size());
    qsizetype common = 0;
    while (common < limit && previous[common] == text[common]) ++common;
    qsizetype s = 0;
    if (common == previous.size() && !previous.isEmpty()) s = previous.size() - lastClusterLength(previous);
    // Walk only from s: the text before it is unchanged clusters.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(s);
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next > common) break;
        s = next;
    }
    return s;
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
