#pragma once

// One tick per user turn at the top of the conversation (16 at most, around
// the current one); the current tick is longer and in the accent colour. A
// tap jumps to its turn.

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

namespace kelto {

class TurnTick : public QAbstractButton {
    Q_OBJECT
public:
    TurnTick(int messageIndex, const QString& label, QWidget* parent = nullptr);
    int messageIndex() const { return m_index; }
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }
    QSize sizeHint() const override { return {14, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int m_index;
    bool m_current = false;
    bool m_hover = false;
};

class TurnRuler : public QWidget {
    Q_OBJECT
public:
    struct Turn {
        int messageIndex = 0;
        QString text;
        bool operator==(const Turn&) const = default;
    };

    explicit TurnRuler(std::function<void(int messageIndex)> onJump, QWidget* parent = nullptr);

    void setTurns(QList<Turn> turns, int currentMessageIndex);
    QList<TurnTick*> ticks() const { return m_ticks; }
    QSize sizeHint() const override;

private:
    void rebuild();

    std::function<void(int)> m_onJump;
    QList<Turn> m_turns;
    int m_current = -1;
    int m_windowStart = -1;
    QList<TurnTick*> m_ticks;
};

}  // namespace kelto
