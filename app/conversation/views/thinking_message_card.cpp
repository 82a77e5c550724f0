/*
 * Builds a titled process block from a stored message, taking the title from its recorded duration
 * and the entries from the lines after the first.
 */
#include "app/conversation/views/thinking_message_card.h"

#include <QStringList>
#include <QVBoxLayout>

#include "app/conversation/process_entries_from_text.h"
#include "app/conversation/readable_trace_copy.h"
#include "app/conversation/views/process_stream_block.h"
#include "engine/text.h"

namespace kelto {

QString ThinkingMessageCard::titleFor(const ChatMessage& message) {
    // Tests whether a duration is present, not its size, so a stored zero still gets the timed
    // title.
    if (message.thinkingSeconds) return QString::fromUtf8("已思考 ") + formatElapsedDuration(*message.thinkingSeconds);
    return QString::fromUtf8("已处理");
}

// "A\n\nB\nC" gives "B\nC"; a text of one line gives an empty string.
QString ThinkingMessageCard::bodyOf(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty()) lines.removeFirst();
    QStringList kept;
    for (const QString& line : lines)
        if (!text::isBlank(line)) kept.append(line);
    return kept.join(QLatin1Char('\n'));
}

ThinkingMessageCard::ThinkingMessageCard(const ChatMessage& message, QWidget* parent) : QWidget(parent) {
    setMaximumWidth(kMaxWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const QString body = bodyOf(message.text);
    m_block = new ProcessStreamBlock(titleFor(message), processEntriesFromText(body), false, false,
                                     !text::isBlank(body), this);
    column->addWidget(m_block);
    // The accessible name carries the whole message, first line included, whether or not the block
    // is unfolded.
    setAccessibleName(message.text);
}

}  // namespace kelto
