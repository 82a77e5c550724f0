#pragma once

// The running time of a turn, "12s" / "1m 5s" (formatElapsedDuration),
// drawn again once a second from a repeating timer while it exists.

#include <QColor>
#include <QWidget>

#include "app/ui/views/kelto_text_block.h"
#include "engine/clock.h"

namespace kelto {

class RunningElapsedLabel : public QWidget {
    Q_OBJECT
public:
    // `startedAtMicros` on the clock's wall time.
    RunningElapsedLabel(qint64 startedAtMicros, KeltoTextStyle style, QColor color, QWidget* parent = nullptr);

    QString text() const { return m_layout.text(); }
    int rebuilds() const { return m_rebuilds; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    qint64 m_startedAt;
    QColor m_color;
    KeltoTextLayout m_layout;
    Timer m_timer;
    int m_rebuilds = 0;
};

}  // namespace kelto
