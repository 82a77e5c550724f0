/*
 * Draws a column of small ticks for conversation turns and passes clicks to a callback. setTurns
 * finds the turn that holds the current message, gets the window's first index from chatlist, and
 * rebuilds the ticks when the turns or that window changed. It then marks the current tick, so
 * moving within an unchanged window costs repaints rather than new widgets.
 */
#include "app/conversation/views/turn_ruler.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/conversation/chat_list_rules.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_box_painter.h"

namespace kelto {

TurnTick::TurnTick(int messageIndex, const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_index(messageIndex) {
    setObjectName(QStringLiteral("chat-turn-%1").arg(messageIndex));
    setAccessibleName(chatlist::turnLabel(label));
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void TurnTick::setCurrent(bool current) {
    if (current == m_current) return;
    m_current = current;
    update();
}

void TurnTick::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The bar is 2 px high and flush right: in the 14 px wide tick it starts at x = 3 when current
    // and at x = 6 otherwise.
    const double w = m_current ? 11 : 8;
    QColor color = KeltoColors::skyDeep();
    if (!m_current) {
        color = KeltoColors::inkMuted();
        color.setAlphaF(m_hover ? 0.75 : 0.22);
    }
    KeltoBoxPainter::paint(p, KeltoBox{QRectF(width() - w, height() / 2.0 - 1, w, 2), 1, color});
}

void TurnTick::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TurnTick::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

TurnRuler::TurnRuler(std::function<void(int)> onJump, QWidget* parent) : QWidget(parent), m_onJump(std::move(onJump)) {
    setObjectName(QStringLiteral("chat-turn-ruler"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

// 8 px per tick matches TurnTick::sizeHint, as the layout has no spacing or margins.
QSize TurnRuler::sizeHint() const { return {14, int(m_ticks.size()) * 8}; }

void TurnRuler::setTurns(QList<Turn> turns, int currentMessageIndex) {
    int currentTurn = 0;
    // The last match wins, so turns must come in ascending message order. With turns at messages
    // 0, 4 and 8 and current message 6, the loop ends on index 1; a message before the first turn
    // leaves index 0.
    for (int i = 0; i < turns.size(); ++i)
        if (turns[i].messageIndex <= currentMessageIndex) currentTurn = i;
    const int start = chatlist::rulerWindowStart(currentTurn, int(turns.size()));
    // Compared before the move below, which replaces the old m_turns.
    const bool same = turns == m_turns && start == m_windowStart;
    m_turns = std::move(turns);
    m_current = currentMessageIndex;
    m_windowStart = start;
    if (!same) rebuild();
    for (TurnTick* tick : std::as_const(m_ticks)) {
        const bool current = m_turns.value(currentTurn).messageIndex == tick->messageIndex();
        tick->setCurrent(current);
        tick->setAccessibleDescription(current ? QStringLiteral("selected") : QString());
    }
}

void TurnRuler::rebuild() {
    qDeleteAll(m_ticks);
    m_ticks.clear();
    auto* column = static_cast<QVBoxLayout*>(layout());
    const int end = std::min(int(m_turns.size()), m_windowStart + chatlist::kRulerTicks);
    for (int i = m_windowStart; i < end; ++i) {
        auto* tick = new TurnTick(m_turns[i].messageIndex, m_turns[i].text, this);
        const int index = m_turns[i].messageIndex;
        connect(tick, &QAbstractButton::clicked, this, [this, index] {
            if (m_onJump) m_onJump(index);
        });
        column->addWidget(tick);
        m_ticks.append(tick);
    }
    updateGeometry();
    adjustSize();
}

}  // namespace kelto
