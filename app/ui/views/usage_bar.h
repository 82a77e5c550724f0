#pragma once

// A 6 px bar of coloured segments over a track, clipped to radius 3; each
// segment after the first keeps a 1 px gap before it.

#include <QList>
#include <QWidget>

#include <functional>

#include "app/ui/context_usage_figures.h"

namespace kelto {

class UsageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 6;

    // The track colour is read on every paint.
    UsageBar(QList<UsageSegment> segments, std::function<QColor()> track, QWidget* parent = nullptr);

    const QList<UsageSegment>& segments() const { return m_segments; }
    void setSegments(QList<UsageSegment> segments);

    // The painted spans for a bar `width` wide: (x, width) per drawn segment.
    static QList<QPair<double, double>> spans(const QList<UsageSegment>& segments, double width);

    QSize sizeHint() const override { return QSize(120, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<UsageSegment> m_segments;
    std::function<QColor()> m_track;
};

}  // namespace kelto
