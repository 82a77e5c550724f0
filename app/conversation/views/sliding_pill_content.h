#pragma once

// A one-line label that rolls to a new value: the new label slides in from
// one step in the change's direction while the old one slides a step the
// other way (260 ms; at once under reduced motion), each fading between 0.2
// and 1, clipped to the box. Only the new label takes width, so a pill
// around it resizes at once. The label's ink sits centred on the row's
// line, for Latin and CJK text alike.

#include <QWidget>

#include <functional>
#include <vector>

#include "app/ui/views/kelto_theme.h"
#include "engine/clock.h"

namespace kelto {

struct PillLabel {
    QString text;
    KeltoTextStyle style{12, 400, 1.0};
    // Read when painting, so palette switches reach it; none: inkMuted.
    std::function<QColor()> color;
    // Too narrow a box scales the text down (else it is elided).
    bool scaleDownToFit = false;
};

class SlidingPillContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 260;

    SlidingPillContent(const QString& key, PillLabel label, Qt::Alignment alignment, QWidget* parent = nullptr);

    // A key other than the current one rolls `label` in; a positive
    // direction rolls it up from below. The same key only updates it.
    void setValue(const QString& key, PillLabel label, int direction);
    QString key() const { return m_entries.back().key; }
    const PillLabel& label() const { return m_entries.back().label; }
    // Labels on screen, the leaving ones included.
    int labelCount() const { return int(m_entries.size()); }
    bool isAnimating() const { return m_ticks.isActive(); }
    // The current label's vertical paint offset and opacity.
    double currentOffset() const;
    double currentOpacity() const;

    // Where the label's ink centre lies below the row's top, for a row
    // `rowHeight` tall: centred within half a pixel.
    static double baselineFor(const QString& text, const KeltoTextStyle& style, double rowHeight);
    static double naturalWidth(const PillLabel& label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Entry {
        QString key;
        PillLabel label;
        bool leaving = false;
        double progress = 1;  // 0 → 1 over the change
        int direction = 1;
    };
    void onTick(qint64 now);
    double stepFor() const;

    Qt::Alignment m_alignment;
    std::vector<Entry> m_entries;  // the current label last
    qint64 m_startMicros = 0;
    Timer m_ticks;
};

}  // namespace kelto
