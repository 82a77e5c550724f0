#pragma once

// The streamed answer of a card: while live it reveals the Markdown a few
// runes at a time at the chunked reveal's pace (26 ms ticks), so an answer
// grows smoothly. Once live, it stays so for the card's life: an answer
// that was streamed keeps its reveal even after the stream ends.

#include <QWidget>

#include "engine/clock.h"

namespace kelto {

class MarkdownText;

class AnswerReveal : public QWidget {
    Q_OBJECT
public:
    AnswerReveal(const QString& text, bool live, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setLive(bool live);
    bool isLive() const { return m_live; }
    const QString& text() const { return m_text; }
    qsizetype revealedRunes() const { return m_revealed; }
    bool isRevealing() const { return m_timer.isActive(); }
    MarkdownText* markdown() const { return m_markdown; }

private:
    void schedule();
    void tick();
    void reveal(qsizetype runes);

    QString m_text;
    qsizetype m_textRunes = 0;
    qsizetype m_revealed = 0;
    bool m_live = false;
    MarkdownText* m_markdown;
    Timer m_timer;
};

}  // namespace kelto
