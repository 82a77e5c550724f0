#pragma once

// The conversation scrollbar's own progress: it moves by the scroll deltas
// over an extent that only grows, so the thumb does not jump back when rows
// built late make the content taller, and it snaps to the ends at the edges.

#include <optional>

namespace kelto {

struct ScrollMetrics {
    double pixels = 0;
    double minScrollExtent = 0;
    double maxScrollExtent = 0;
};

class StableScrollbarProgress {
public:
    static constexpr double kThumb = 56;
    static constexpr double kInset = 8;

    void scrollStarted(const ScrollMetrics& m);
    void scrollUpdated(const ScrollMetrics& m, double delta);
    void scrollEnded(const ScrollMetrics& m);
    // Any metrics notification: the stable extent only grows.
    void noteExtent(double maxScrollExtent);

    // A thumb drag over a track of `track` px.
    void dragStarted(const ScrollMetrics& m, double pointerY);
    // The offset the drag asks for now.
    double dragUpdated(const ScrollMetrics& m, double pointerY, double track);
    void dragEnded(const ScrollMetrics& m);
    bool isDragging() const { return m_dragging; }

    std::optional<double> progress() const { return m_progress; }
    double stableExtent() const { return m_stableExtent; }
    // The thumb's top in a list `height` tall (track = height − 16).
    double thumbTop(double height, const ScrollMetrics& m) const;

private:
    void snapEdges(const ScrollMetrics& m, double delta);

    std::optional<double> m_progress;
    double m_stableExtent = 0;
    double m_lastDelta = 0;
    bool m_dragging = false;
    double m_dragExtent = 1;
    double m_dragStartProgress = 0;
    double m_dragStartY = 0;
};

}  // namespace kelto
