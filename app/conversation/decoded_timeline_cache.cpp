/*
 * Looks timelines up by their stored text, decoding on a miss and keeping failures as null
 * entries, takes in results decoded elsewhere, and drops texts that have left the conversation.
 */
#include "app/conversation/decoded_timeline_cache.h"

#include <QSet>

namespace kelto {

std::shared_ptr<const ExecutionTimeline> DecodedTimelineCache::timelineFor(const QString& text) {
    auto it = m_timelines.constFind(text);
    // A null value is a hit too: a text that failed to decode once is not decoded again.
    if (it != m_timelines.constEnd()) return *it;
    ++m_spotDecodes;
    std::optional<ExecutionTimeline> decoded = ExecutionTimeline::decode(text);
    std::shared_ptr<const ExecutionTimeline> timeline;
    if (decoded) timeline = std::make_shared<const ExecutionTimeline>(std::move(*decoded));
    m_timelines.insert(text, timeline);
    return timeline;
}

void DecodedTimelineCache::merge(const DecodedTimelines& decoded) {
    for (auto it = decoded.constBegin(); it != decoded.constEnd(); ++it) {
        // Replaces an entry already there; a caller holding the earlier timeline keeps it alive
        // through its own pointer.
        m_timelines.insert(it.key(), it.value() ? std::make_shared<const ExecutionTimeline>(*it.value()) : nullptr);
    }
}

void DecodedTimelineCache::prune(const QList<ChatMessage>& messages) {
    // With 10 messages, 26 entries are left alone and 27 start a sweep, so the set of texts is not
    // built on every call.
    if (m_timelines.size() <= messages.size() + 16) return;
    QSet<QString> texts;
    for (const ChatMessage& m : messages) texts.insert(m.text);
    for (auto it = m_timelines.begin(); it != m_timelines.end();) {
        if (texts.contains(it.key()))
            ++it;
        else
            it = m_timelines.erase(it);
    }
}

QStringList pipelineTexts(const QList<ChatMessage>& messages) {
    QStringList out;
    QSet<QString> seen;
    for (const ChatMessage& m : messages) {
        if (m.kind != ChatMessageKind::pipeline || seen.contains(m.text)) continue;
        seen.insert(m.text);
        out.append(m.text);
    }
    return out;
}

}  // namespace kelto
