#pragma once

// The visible, growing answer of a running turn, its live reasoning preview
// and the process lines under it: made from the run's events, finished (or
// replaced by a failure text) by the turn's ending. Unless said otherwise
// each helper runs inside its caller's state change.

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "app/conversation/process_stream_entry.h"
#include "app/ui/chat_message.h"
#include "engine/clock.h"
#include "engine/json.h"

namespace kelto {

class ShellTimelines;
class ShellTurnContext;

class ShellAnswerStream {
public:
    static constexpr qsizetype kMaxEntries = 24;
    static constexpr qint64 kFinalScrollMs = 240;

    ShellAnswerStream(ShellTurnContext& context, ShellTimelines& timelines);
    ShellAnswerStream(const ShellAnswerStream&) = delete;
    ShellAnswerStream& operator=(const ShellAnswerStream&) = delete;

    static QString streamAnswerText(const Json& event);
    static bool streamTargetsAnswer(const Json& event);
    static bool isAssistantAnswer(const ChatMessage& message);
    static bool isUserMessage(const ChatMessage& message);

    void upsertStreamingAnswer(const QString& projectId, const QString& text,
                               const std::optional<QString>& streamId = std::nullopt);
    void discardStreamingAnswer(const QString& projectId, const std::optional<QString>& streamId = std::nullopt);
    void finishAssistantAnswer(const QString& projectId, const QString& text, bool failed);

    void upsertStreamingThinking(const QString& projectId, const QString& text);
    void completeActiveThinkingSegment(const QString& projectId);
    std::optional<qint64> finishStreamingThinking(const QString& projectId, const QString& text);
    void appendProcessThinkingEntry(const QString& projectId, const QString& text);

    void insertThinkingBeforeLatestAssistantAnswer(const QString& projectId, ChatMessage message);
    bool hasAssistantAnswerAfterLatestUser(const QString& projectId) const;

    // The first answer text's frame: on the next frame tick the timeline
    // gets "first_public_render" with the run stopwatch's milliseconds.
    void schedulePublicAnswerFrame(const QString& projectId);
    void pulseChatScroll(const QString& projectId);
    // A pulse now and one more 240 ms later, while the conversation is active.
    void pulseFinalAnswerScroll(const QString& projectId);

    static QString thoughtProcessText(qint64 elapsedMs, const QList<ProcessStreamEntry>& entries);
    static QString formatThoughtDuration(qint64 elapsedMs);

private:
    void runAfterFrame(std::function<void()> fn);

    ShellTurnContext& m_context;
    ShellTimelines& m_timelines;
    Timer m_frame;
    std::vector<std::function<void()>> m_afterFrame;
};

}  // namespace kelto
