/*
 * Shows the time since a start, refreshed by a repeating one-second timer and once in the
 * constructor, so that the text is there before the first tick.
 */
#include "app/conversation/views/running_elapsed_label.h"

#include <QPainter>

#include <cmath>

#include "app/conversation/readable_trace_copy.h"

namespace kelto {

RunningElapsedLabel::RunningElapsedLabel(qint64 startedAtMicros, KeltoTextStyle style, QColor color, QWidget* parent)
    : QWidget(parent), m_startedAt(startedAtMicros), m_color(color), m_layout(QString(), style) {
    rebuild();
    m_timer = Clock::current().repeating(
        1000, [this] { rebuild(); }, this);
}

void RunningElapsedLabel::rebuild() {
    ++m_rebuilds;
    // Whole seconds, with the fraction dropped: 12,900,000 microseconds give 12.
    const qint64 seconds = (Clock::current().epochMicros() - m_startedAt) / 1'000'000;
    const QString text = formatElapsedDuration(seconds);
    // An unchanged text skips the relayout and repaint, though the rebuild is still counted.
    if (text == m_layout.text()) return;
    m_layout.setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize RunningElapsedLabel::sizeHint() const {
    return {int(std::ceil(m_layout.naturalWidth())), int(std::ceil(KeltoTextBlock::lineHeight(m_layout.style())))};
}

void RunningElapsedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_layout.paint(p, rect(), m_color);
}

}  // namespace kelto
