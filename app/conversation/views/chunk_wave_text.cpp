/*
 * Shows a growing prefix of a text and repaints as it grows. setText() decides whether the reveal
 * goes on or starts over, scheduleReveal() arms the repeating timer, and tick() passes a larger
 * count to setShown(), which cuts the prefix. m_revealed and m_textRunes hold the progress; with
 * reduced motion the whole text appears at once.
 */
#include "app/conversation/views/chunk_wave_text.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/conversation/chunk_reveal.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/views/kelto_appearance_scope.h"

namespace kelto {

ChunkWaveText::ChunkWaveText(const QString& text, QColor color, QWidget* parent)
    : QWidget(parent), m_text(text), m_textRunes(runeCount(text)), m_shown(QString(), textStyle()), m_color(color) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
    scheduleReveal();
}

void ChunkWaveText::setText(const QString& text) {
    if (text == m_text) return;
    // Has to run before m_text changes, as it weighs the new text against the prefix now on
    // screen.
    if (chunkRevealRestarts(m_shown.text(), m_revealed, text)) {
        m_revealed = 0;
        m_shown.setText(QString());
    }
    m_text = text;
    m_textRunes = runeCount(text);
    // Keeps the count within the new text, so the remainder that tick() computes cannot be
    // negative.
    m_revealed = std::min(m_revealed, m_textRunes);
    setAccessibleName(text);
    updateGeometry();
    update();
    scheduleReveal();
}

void ChunkWaveText::setColor(QColor color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

void ChunkWaveText::scheduleReveal() {
    m_timer.cancel();
    if (desktopappearance::reduceMotion()) {
        showAll();
        return;
    }
    if (m_revealed >= m_textRunes) return;
    m_timer = Clock::current().repeating(
        kChunkRevealTickMs, [this] { tick(); }, this);
}

void ChunkWaveText::tick() {
    if (desktopappearance::reduceMotion()) {
        m_timer.cancel();
        showAll();
        return;
    }
    // The tick that reveals the last part leaves the timer running; it is the next one that stops
    // it here.
    if (m_revealed >= m_textRunes) {
        m_timer.cancel();
        return;
    }
    const qsizetype step = revealStepForRemainingRunes(m_textRunes - m_revealed);
    setShown(std::min(m_textRunes, m_revealed + step));
}

void ChunkWaveText::showAll() { setShown(m_textRunes); }

void ChunkWaveText::setShown(qsizetype runes) {
    m_revealed = runes;
    const QString shown = prefixByRunes(m_text, runes);
    if (shown == m_shown.text()) return;
    m_shown.setText(shown);
    updateGeometry();
    update();
}

QSize ChunkWaveText::sizeHint() const {
    // Sized for the whole text, so the line does not change width as it grows.
    const int w = int(std::ceil(KeltoTextBlock::naturalWidth(m_text, textStyle())));
    return {w, heightForWidth(w)};
}

QSize ChunkWaveText::minimumSizeHint() const { return {0, int(std::ceil(KeltoTextBlock::lineHeight(textStyle())))}; }

// Measures the shown prefix, so the height grows with the reveal. The extra 0.5 matches the
// rectangle in paintEvent(), so both wrap alike.
int ChunkWaveText::heightForWidth(int width) const { return int(std::ceil(m_shown.heightFor(width + 0.5))); }

void ChunkWaveText::paintEvent(QPaintEvent*) {
    if (m_shown.text().isEmpty()) return;
    QPainter painter(this);
    m_shown.paint(painter, QRectF(rect()).adjusted(0, 0, 0.5, 0), m_color);
}

bool ChunkWaveText::event(QEvent* event) {
    // The appearance scope's change is where reduced motion may have moved.
    if (event->type() == KeltoAppearanceScope::changeEventType() && desktopappearance::reduceMotion()) {
        m_timer.cancel();
        showAll();
    }
    return QWidget::event(event);
}

}  // namespace kelto
