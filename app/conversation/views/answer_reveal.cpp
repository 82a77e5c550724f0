/*
 * Shows an answer's Markdown either whole or, once live, as a prefix that grows on a repeating
 * timer. Text changes and the switch to live both lead to schedule, which starts the timer only if
 * runes remain; reveal alone writes the prefix to the Markdown widget.
 */
#include "app/conversation/views/answer_reveal.h"

#include <QVBoxLayout>

#include <algorithm>

#include "app/conversation/chunk_reveal.h"
#include "app/conversation/views/markdown_text.h"
#include "app/ui/desktop_appearance.h"

namespace kelto {

AnswerReveal::AnswerReveal(const QString& text, bool live, QWidget* parent)
    : QWidget(parent),
      m_text(text),
      m_textRunes(runeCount(text)),
      m_live(live),
      m_markdown(new MarkdownText(QString())) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_markdown);
    if (m_live)
        schedule();
    else
        reveal(m_textRunes);
}

void AnswerReveal::setLive(bool live) {
    if (m_live || !live) return;  // latches
    m_live = true;
    schedule();
}

void AnswerReveal::setText(const QString& text) {
    if (text == m_text) return;
    if (!m_live) {
        m_text = text;
        m_textRunes = runeCount(text);
        reveal(m_textRunes);
        return;
    }
    // Compares what is on screen with the new text, so it must run before m_text is replaced.
    const QString shown = prefixByRunes(m_text, m_revealed);
    if (chunkRevealRestarts(shown, m_revealed, text)) m_revealed = 0;
    m_text = text;
    m_textRunes = runeCount(text);
    // A shorter text must not leave the count past its end.
    m_revealed = std::min(m_revealed, m_textRunes);
    reveal(m_revealed);
    schedule();
}

void AnswerReveal::schedule() {
    if (desktopappearance::reduceMotion()) {
        m_timer.cancel();
        reveal(m_textRunes);
        return;
    }
    // A running timer is kept, so frequent text updates do not keep postponing the next tick.
    if (m_revealed >= m_textRunes || m_timer.isActive()) return;
    m_timer = Clock::current().repeating(
        kChunkRevealTickMs, [this] { tick(); }, this);
}

void AnswerReveal::tick() {
    // Checked again here because reduced motion may be switched on during a reveal.
    if (desktopappearance::reduceMotion() || m_revealed >= m_textRunes) {
        m_timer.cancel();
        reveal(m_textRunes);
        return;
    }
    reveal(std::min(m_textRunes, m_revealed + revealStepForRemainingRunes(m_textRunes - m_revealed)));
    if (m_revealed >= m_textRunes) m_timer.cancel();
}

void AnswerReveal::reveal(qsizetype runes) {
    m_revealed = runes;
    m_markdown->setText(prefixByRunes(m_text, runes));
}

}  // namespace kelto
