/*
 * Keeps the thumb's position as a fraction from 0 to 1 that scroll deltas push along, instead of
 * recomputing pixels over extent on each event. A scroll start seeds the fraction, updates add to
 * it, and the edges correct any drift. A drag runs the other way: pointer travel becomes a
 * fraction, then an offset.
 */
#include "app/conversation/stable_scrollbar_progress.h"

#include <algorithm>
#include <cmath>

#include "app/conversation/chat_list_rules.h"

namespace kelto {

void StableScrollbarProgress::noteExtent(double maxScrollExtent) {
    m_stableExtent = std::max(m_stableExtent, maxScrollExtent);
}

void StableScrollbarProgress::scrollStarted(const ScrollMetrics& m) {
    noteExtent(m.maxScrollExtent);
    // Seeded from the real ratio only once; later gestures continue from the kept value, so a
    // changed extent does not move the thumb.
    if (!m_progress) m_progress = m.maxScrollExtent > 0 ? std::clamp(m.pixels / m.maxScrollExtent, 0.0, 1.0) : 0.0;
}

void StableScrollbarProgress::snapEdges(const ScrollMetrics& m, double delta) {
    // The delta's sign keeps a scroll that is just leaving an edge from being pulled back to it.
    if (m.pixels <= m.minScrollExtent + 0.5 && delta <= 0) m_progress = 0.0;
    if (m.pixels >= m.maxScrollExtent - 0.5 && delta >= 0) m_progress = 1.0;
}

void StableScrollbarProgress::scrollUpdated(const ScrollMetrics& m, double delta) {
    noteExtent(m.maxScrollExtent);
    if (std::abs(delta) > 0.01) {
        const double base = m_progress.value_or(m.pixels / std::max(1.0, m.maxScrollExtent));
        // From 0.5 with a stable extent of 3000, a delta of 30 gives 0.51.
        m_progress = std::clamp(base + delta / std::max(1.0, m_stableExtent), 0.0, 1.0);
        m_lastDelta = delta;
    }
    snapEdges(m, delta);
}

void StableScrollbarProgress::scrollEnded(const ScrollMetrics& m) {
    noteExtent(m.maxScrollExtent);
    if (m_progress) snapEdges(m, m_lastDelta);
}

void StableScrollbarProgress::dragStarted(const ScrollMetrics& m, double pointerY) {
    scrollStarted(m);
    m_dragging = true;
    // Frozen for the whole drag, so rows built meanwhile do not rescale the pointer's travel.
    m_dragExtent = std::max(1.0, m.maxScrollExtent);
    m_dragStartProgress = m_progress.value_or(0);
    m_dragStartY = pointerY;
}

double StableScrollbarProgress::dragUpdated(const ScrollMetrics& m, double pointerY, double track) {
    const double room = std::max(1.0, track - kThumb);
    m_progress = std::clamp(m_dragStartProgress + (pointerY - m_dragStartY) / room, 0.0, 1.0);
    return stableScrollbarTargetForProgress(m_dragExtent, m.maxScrollExtent, m.minScrollExtent, *m_progress);
}

void StableScrollbarProgress::dragEnded(const ScrollMetrics& m) {
    m_dragging = false;
    if (m.pixels <= m.minScrollExtent + 0.5) m_progress = 0.0;
    if (m.pixels >= m.maxScrollExtent - 0.5) m_progress = 1.0;
}

double StableScrollbarProgress::thumbTop(double height, const ScrollMetrics& m) const {
    const double track = height - 16;
    if (m.maxScrollExtent <= 0 || track <= kThumb) return kInset;
    const double p = m_progress.value_or(std::clamp(m.pixels / m.maxScrollExtent, 0.0, 1.0));
    return kInset + p * (track - kThumb);
}

}  // namespace kelto
