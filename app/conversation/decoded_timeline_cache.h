#pragma once

// The conversation list's timelines by their stored text: filled from the
// background decode of a long history, else decoded when first needed, and
// pruned of texts no message holds any more. A text that does not decode is
// remembered as such, so only its own run is left out.

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

#include "app/runtime/execution_timeline_decoding.h"
#include "app/ui/chat_message.h"

namespace kelto {

class DecodedTimelineCache {
public:
    // Null when the text is not a stored timeline.
    std::shared_ptr<const ExecutionTimeline> timelineFor(const QString& text);
    void merge(const DecodedTimelines& decoded);
    // Past message count + 16 entries, drops those no message's text is.
    void prune(const QList<ChatMessage>& messages);
    qsizetype size() const { return m_timelines.size(); }
    bool contains(const QString& text) const { return m_timelines.contains(text); }
    // How many texts were decoded here, on the interface thread.
    int decodesOnTheSpot() const { return m_spotDecodes; }

private:
    QHash<QString, std::shared_ptr<const ExecutionTimeline>> m_timelines;
    int m_spotDecodes = 0;
};

// The distinct texts of a conversation's pipeline messages.
QStringList pipelineTexts(const QList<ChatMessage>& messages);

}  // namespace kelto
