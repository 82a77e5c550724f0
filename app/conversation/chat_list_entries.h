#pragma once

// A conversation's messages turned into the rows of its list: message
// cards with their gaps, each stored run's display blocks or summary, task
// plans, image results, the live rows of a running turn and the reply's
// artifact cards. Every row has a key that stays with it as rows move.

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "app/conversation/decoded_timeline_cache.h"
#include "app/runtime/execution_timeline.h"
#include "app/ui/chat_message.h"
#include "engine/json.h"

namespace kelto {

enum class ChatListEntryKind {
    jorvArtifact,
    message,
    process,
    spacer,
    taskPlan,
    pipeline,
    imageResult,
    pipelineGap,
    pipelineThinking,
};

struct ChatListEntry {
    ChatListEntryKind kind = ChatListEntryKind::spacer;
    int value = -1;  // a message index, an index into a side list, or a gap height
    QString key;
    friend bool operator==(const ChatListEntry&, const ChatListEntry&) = default;
};

// One row of a stored run.
struct ChatListRunRow {
    enum class Form { block, completed };
    Form form = Form::block;
    QString runId;
    int messageIndex = -1;
    QList<ExecutionEntry> entries;  // the block's
    std::shared_ptr<const ExecutionTimeline> timeline;
    bool live = false;  // the run has not ended
};

struct ChatListTaskPlan {
    QString runId;
    Json steps;
};

struct ChatListImageResult {
    QString runId;
    QList<ExecutionEntry> entries;  // every entry of the run
};

enum class ChatLiveRow { reasoning, tracePanel, permission, gap };

struct ChatListInputs {
    QString conversationId;
    bool historyPrepared = true;
    bool runActive = false;
    bool reasoningStreamed = false;
    bool traceShown = false;  // the trace or the process entries are not empty
    bool thinkingActive = false;
    bool permissionPending = false;
    qsizetype replyArtifacts = 0;
};

struct ChatListEntries {
    QList<ChatListEntry> entries;
    QList<ChatListRunRow> runs;
    QList<ChatListTaskPlan> plans;
    QList<ChatListImageResult> images;
    QList<ChatLiveRow> live;
    QHash<QString, int> indexOfKey;
    // Message index → the run of its turn (the pipeline message before it).
    QHash<int, std::shared_ptr<const ExecutionTimeline>> runOfMessage;
    // The latest assistant answer after the latest user message.
    std::optional<int> latestAnswer;
    // The run still going, for the thinking row.
    std::shared_ptr<const ExecutionTimeline> liveRun;
    qint64 liveReferenceMs = 0;
    // Pipeline messages whose timeline did not decode (left out).
    QList<int> undecodable;
    QList<int> userTurns;

    std::optional<int> indexOf(const QString& key) const;
};

ChatListEntries buildChatListEntries(const QList<ChatMessage>& messages, const ChatListInputs& inputs,
                                     DecodedTimelineCache& timelines);

}  // namespace kelto
