#pragma once

// A picture of what the page layer showed, fading out above what it shows
// now, on the clock's frame ticks. Deletes itself at the end.

#include <QPixmap>
#include <QWidget>

#include "engine/clock.h"

class QGraphicsOpacityEffect;

namespace kelto {

class KeltoPageFade : public QWidget {
    Q_OBJECT
public:
    // The easing of page fades: Bézier (0.22, 1, 0.36, 1).
    static double ease(double t);

    KeltoPageFade(QWidget* parent, const QRect& geometry, QPixmap picture, qint64 durationMs);

    double opacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick(qint64 now);

    QPixmap m_picture;
    qint64 m_durationMicros;
    qint64 m_start;
    QGraphicsOpacityEffect* m_effect;
    Timer m_ticks;
};

}  // namespace kelto
