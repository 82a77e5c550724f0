/*
 * Flattens a conversation into one ordered list of keyed rows: messages and runs in message order,
 * then the live rows, then the reply's artifacts. A row carries just a kind and a number, whose
 * meaning depends on the kind: a message or artifact index, a position in a side list such as
 * runs, plans, images or live, a gap's height, or -1. Code that adds a row backed by a side list
 * must therefore append to that list first and pass its last index.
 */
#include "app/conversation/chat_list_entries.h"

#include "app/conversation/chat_image_results.h"
#include "app/conversation/chat_list_rules.h"
#include "app/runtime/execution_timeline_reading.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

class Builder {
public:
    explicit Builder(ChatListEntries& out) : m_out(out) {}

    // The size is taken before the append, so it is the new row's position. Keys must be unique: a
    // repeated one would leave the map pointing at the later row only.
    void add(ChatListEntryKind kind, int value, const QString& key) {
        m_out.indexOfKey.insert(key, int(m_out.entries.size()));
        m_out.entries.append({kind, value, key});
    }
    void gap(int height, const QString& after) {
        add(ChatListEntryKind::pipelineGap, height, after + QStringLiteral("-gap"));
    }

    void run(int messageIndex, const std::shared_ptr<const ExecutionTimeline>& timeline) {
        const QString& runId = timeline->runId();
        const QList<ExecutionEntry> all(timeline->entries().begin(), timeline->entries().end());
        if (timeline->ended()) {
            const QString key = runId + QStringLiteral("-completed");
            m_out.runs.append({ChatListRunRow::Form::completed, runId, messageIndex, {}, timeline, false});
            add(ChatListEntryKind::pipeline, int(m_out.runs.size() - 1), key);
            gap(8, key);
        } else {
            const QList<QList<ExecutionEntry>> blocks = timelineFlowBlocks(*timeline);
            // Empty until a non-empty block has been added, so no gap precedes the first one. Gaps
            // are 10 where prose meets other work, 12 between prose blocks and 4 between others.
            // Commentary followed by two other blocks gives 10, 4 and a closing 10.
            std::optional<bool> previousProse;
            QString previousKey;
            for (const QList<ExecutionEntry>& block : blocks) {
                if (block.isEmpty()) continue;
                const bool prose = block.first().kind == QLatin1String("commentary");
                if (previousProse) gap(*previousProse != prose ? 10 : (prose ? 12 : 4), previousKey);
                // Named after the block's first entry, so the row keeps its key while further
                // entries join the block.
                previousKey = runId + QLatin1Char('-') + block.first().id;
                m_out.runs.append({ChatListRunRow::Form::block, runId, messageIndex, block, timeline, true});
                add(ChatListEntryKind::pipeline, int(m_out.runs.size() - 1), previousKey);
                previousProse = prose;
            }
            if (previousProse) gap(*previousProse ? 12 : 10, previousKey);
            m_out.liveRun = timeline;
            // The run's start is the fallback; the last active request in entry order replaces it.
            m_out.liveReferenceMs = timeline->startedAt();
            for (const ExecutionEntry& e : all) {
                if (e.kind == QLatin1String("request") && e.active()) m_out.liveReferenceMs = e.at;
            }
            add(ChatListEntryKind::pipelineThinking, -1, QStringLiteral("pipeline-thinking"));
        }
        // Points into `all`, and the last plan wins. If that one has no steps, no plan row is
        // made, even when an earlier plan had some.
        const ExecutionEntry* plan = nullptr;
        for (const ExecutionEntry& e : all) {
            if (e.kind == QLatin1String("task_plan")) plan = &e;
        }
        if (plan) {
            const Json* steps = jsonread::array(plan->evidence, "steps");
            if (steps && !steps->empty()) {
                const QString key = QStringLiteral("inline-task-plan-") + runId;
                m_out.plans.append({runId, *steps});
                add(ChatListEntryKind::taskPlan, int(m_out.plans.size() - 1), key);
                gap(10, key);
            }
        }
        // The filter only decides whether the row exists; the run's entries are stored whole. No
        // pending permission is passed here, so a running generation counts.
        if (!chatimages::imageResults(all).isEmpty()) {
            m_out.images.append({runId, all});
            add(ChatListEntryKind::imageResult, int(m_out.images.size() - 1), QStringLiteral("image-result-") + runId);
        }
    }

private:
    ChatListEntries& m_out;
};

}  // namespace

std::optional<int> ChatListEntries::indexOf(const QString& key) const {
    auto it = indexOfKey.constFind(key);
    if (it == indexOfKey.constEnd()) return std::nullopt;
    return *it;
}

ChatListEntries buildChatListEntries(const QList<ChatMessage>& messages, const ChatListInputs& inputs,
                                     DecodedTimelineCache& timelines) {
    ChatListEntries out;
    // Returns before anything is added, so live rows and artifacts are held back too.
    if (!inputs.historyPrepared) return out;
    Builder b(out);
    // Found in a pass of its own because latestAnswer below accepts only replies after the last
    // user message. With user, assistant, user it is 2, and the reply at 1 does not qualify.
    // Without a user message, -1 lets any index pass.
    int latestUser = -1;
    for (int i = 0; i < messages.size(); ++i) {
        if (chatlist::isUserMessage(messages[i])) latestUser = i;
    }
    // The latest decoded run of the current turn. Messages after it are mapped to it until the
    // next user message clears it; those before it in the turn are not.
    std::shared_ptr<const ExecutionTimeline> turnRun;
    for (int i = 0; i < messages.size(); ++i) {
        const ChatMessage& m = messages[i];
        if (m.kind == ChatMessageKind::pipeline) {
            std::shared_ptr<const ExecutionTimeline> timeline = timelines.timelineFor(m.text);
            if (!timeline) {
                // Recorded by message index and given no row; the turn's earlier run, if there was
                // one, stays in force.
                out.undecodable.append(i);
                continue;
            }
            turnRun = timeline;
            b.run(i, timeline);
            continue;
        }
        const bool user = chatlist::isUserMessage(m);
        if (user) {
            turnRun.reset();
            out.userTurns.append(i);
        } else if (turnRun) {
            out.runOfMessage.insert(i, turnRun);
        }
        // Built from the index, so the key holds only while no message is inserted or removed
        // before this one.
        const QString key = QStringLiteral("chat-message-%1-%2").arg(inputs.conversationId).arg(i);
        b.add(ChatListEntryKind::message, i, key);
        // Replies are followed by a 24 gap and other non-user messages by a spacer; a user message
        // gets neither.
        if (m.kind == ChatMessageKind::assistant && !user) {
            if (i > latestUser && isKeltoAssistantAuthor(m.author)) out.latestAnswer = i;
            b.gap(24, key);
        } else if (!user) {
            b.add(ChatListEntryKind::spacer, -1, key + QStringLiteral("-spacer"));
        }
    }
    // Live rows keep a fixed order: reasoning, trace, permission. The permission rows do not
    // depend on the run being active.
    if (inputs.runActive && inputs.reasoningStreamed) {
        out.live.append(ChatLiveRow::reasoning);
        b.add(ChatListEntryKind::process, int(out.live.size() - 1), QStringLiteral("live-reasoning"));
    }
    if (inputs.runActive && (inputs.traceShown || inputs.thinkingActive)) {
        out.live.append(ChatLiveRow::tracePanel);
        b.add(ChatListEntryKind::process, int(out.live.size() - 1), QStringLiteral("live-trace"));
        out.live.append(ChatLiveRow::gap);
        b.add(ChatListEntryKind::process, int(out.live.size() - 1), QStringLiteral("live-trace-gap"));
    }
    if (inputs.permissionPending) {
        out.live.append(ChatLiveRow::permission);
        b.add(ChatListEntryKind::process, int(out.live.size() - 1), QStringLiteral("live-permission"));
        out.live.append(ChatLiveRow::gap);
        b.add(ChatListEntryKind::process, int(out.live.size() - 1), QStringLiteral("live-permission-gap"));
    }
    // The number is the artifact's own index; no side list is filled here.
    for (qsizetype a = 0; a < inputs.replyArtifacts; ++a)
        b.add(ChatListEntryKind::jorvArtifact, int(a), QStringLiteral("jorv-artifact-%1").arg(a));
    return out;
}

}  // namespace kelto
