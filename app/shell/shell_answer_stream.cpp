/*
 * Turns the events of a running turn into what the conversation shows: an answer message that
 * grows in place, a reasoning preview and short process lines. Text arrives through the upsert
 * methods, and the turn ends in finishAssistantAnswer or a discard. The marks in m_context.records
 * tie these calls together: while a project is in answerStreaming, its last assistant message may
 * be overwritten or removed, and clearing the mark is what protects a finished answer. Scroll
 * pulses follow from the same calls, while the first-render timing waits for a later frame tick.
 */
#include "app/shell/shell_answer_stream.h"

#include <algorithm>

#include "app/conversation/readable_trace_copy.h"
#include "app/conversation/runtime_trace_stream.h"
#include "app/conversation/trace_text_rules.h"
#include "app/shell/shell_timelines.h"
#include "app/shell/shell_turn_context.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

// The search is not bounded by the latest user message, so it can land on an answer of an earlier
// turn. Callers therefore check answerStreaming before they edit or remove what it finds.
qsizetype lastAssistantIndex(const QList<ChatMessage>& messages) {
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (ShellAnswerStream::isAssistantAnswer(messages[i])) return i;
    }
    return -1;
}

qsizetype latestUserIndex(const QList<ChatMessage>& messages) {
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (ShellAnswerStream::isUserMessage(messages[i])) return i;
    }
    return -1;
}

// Later in-place updates find this message again through isAssistantAnswer, which tests both kind
// and author, so neither can change here alone.
ChatMessage newAnswer(const QString& text) {
    ChatMessage answer;
    answer.author = QStringLiteral("Kelto");
    answer.kind = ChatMessageKind::assistant;
    answer.text = text;
    answer.time = DateTime::now();
    return answer;
}

// A missing key in the turn results reads as an empty string, so absent and empty values both
// become nullopt.
std::optional<QString> nonEmpty(const QString& value) {
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

bool hasFirstPublicRender(const ExecutionTimeline& timeline) {
    for (const auto& [stage, ms] : timeline.requestTimings()) {
        if (stage == QLatin1String("first_public_render")) return true;
    }
    return false;
}

}  // namespace

ShellAnswerStream::ShellAnswerStream(ShellTurnContext& context, ShellTimelines& timelines)
    : m_context(context), m_timelines(timelines) {}

bool ShellAnswerStream::isAssistantAnswer(const ChatMessage& message) {
    return message.kind == ChatMessageKind::assistant && isKeltoAssistantAuthor(message.author);
}

bool ShellAnswerStream::isUserMessage(const ChatMessage& message) {
    return message.kind == ChatMessageKind::user || message.author == QStringLiteral("你");
}

// When the event has a display object, its target alone decides and the role is not consulted. The
// two role names count only for events without one.
bool ShellAnswerStream::streamTargetsAnswer(const Json& event) {
    if (const Json* display = jsonread::object(event, "display"); display && display->is_object()) {
        return jsonread::textForm(*display, "target") == QLatin1String("answer");
    }
    const QString role = jsonread::textForm(event, "role");
    return role == QLatin1String("P1_Summary") || role == QLatin1String("P1_1");
}

// The first non-blank source wins: text, then message, then the detail of the trace display. The
// result can still be empty.
QString ShellAnswerStream::streamAnswerText(const Json& event) {
    QString text = text::trimmed(jsonread::string(event, "text"));
    if (!text.isEmpty()) return text;
    QString message = text::trimmed(jsonread::string(event, "message"));
    if (!message.isEmpty()) return message;
    return text::trimmed(runtimeTraceDisplayFromStream(event).detail);
}

// Each call replaces the whole answer text, so callers pass everything received so far, not just
// the new piece. Blank text changes nothing, not even the streaming mark.
void ShellAnswerStream::upsertStreamingAnswer(const QString& projectId, const QString& text,
                                              const std::optional<QString>& streamId) {
    if (text::isBlank(text)) return;
    ShellTurnRecords& records = m_context.records;
    QList<ChatMessage>& messages = m_context.conversations.messagesForProject(projectId);
    // Without the mark the index stays -1 even if older answers exist, so a new turn's first text
    // is appended instead of replacing the previous turn's answer.
    const qsizetype index = records.answerStreaming.contains(projectId) ? lastAssistantIndex(messages) : -1;
    if (index >= 0) {
        messages[index].text = text;
    } else {
        messages.append(newAnswer(text));
    }
    records.answerStreaming.insert(projectId);
    // A call without an id leaves the stored one in place, so a later discard by that id still
    // matches.
    if (streamId && !streamId->isEmpty()) records.answerStreamIds.insert(projectId, *streamId);
    pulseChatScroll(projectId);
}

void ShellAnswerStream::discardStreamingAnswer(const QString& projectId, const std::optional<QString>& streamId) {
    ShellTurnRecords& records = m_context.records;
    // With an id, only the stream that last registered itself may be discarded; a late discard for
    // a superseded stream does nothing. Without an id the discard is unconditional.
    if (streamId) {
        const auto stored = records.answerStreamIds.constFind(projectId);
        if (stored == records.answerStreamIds.constEnd() || *stored != *streamId) return;
    }
    records.answerStreamIds.remove(projectId);
    // The mark must be present before a message is removed; otherwise the last assistant message
    // is a finished answer and has to stay.
    if (!records.answerStreaming.remove(projectId)) return;
    QList<ChatMessage>& messages = m_context.conversations.messagesForProject(projectId);
    const qsizetype index = lastAssistantIndex(messages);
    if (index >= 0) messages.removeAt(index);
}

void ShellAnswerStream::finishAssistantAnswer(const QString& projectId, const QString& text, bool failed) {
    const QString trimmedText = text::trimmed(text);
    // Returning here leaves the turn results and streaming marks untouched, so a later call with
    // real text can still use them.
    if (trimmedText.isEmpty()) return;
    if (!failed) schedulePublicAnswerFrame(projectId);
    ShellTurnRecords& records = m_context.records;
    // Taking the results also removes them, so the next turn of this project cannot inherit this
    // task id or artifact directory.
    const QHash<QString, QString> results = records.turnResults.take(projectId);
    const std::optional<QString> taskId = nonEmpty(results.value(QStringLiteral("taskId")));
    const std::optional<QString> artifactDir = nonEmpty(results.value(QStringLiteral("artifactDir")));
    const std::optional<QString> runtimeState = nonEmpty(results.value(QStringLiteral("runtimeState")));
    QList<ChatMessage>& messages = m_context.conversations.messagesForProject(projectId);
    if (failed) {
        // The partial answer goes first, so the check below sees only answers that stay, not the
        // half-written text of the failed run.
        discardStreamingAnswer(projectId);
        records.answerStreaming.remove(projectId);
        records.answerStreamIds.remove(projectId);
        // What the user already sees (a stop receipt, an earlier answer) stays.
        if (hasAssistantAnswerAfterLatestUser(projectId)) return;
        ChatMessage answer = newAnswer(userFacingRuntimeFailureText(trimmedText));
        answer.taskId = taskId;
        answer.artifactDir = artifactDir;
        answer.runtimeState = runtimeState;
        messages.append(std::move(answer));
        pulseFinalAnswerScroll(projectId);
        return;
    }
    records.answerStreamIds.remove(projectId);
    // The finished answer is no longer the one being streamed: the next
    // turn's first text must not overwrite it.
    const bool wasStreaming = records.answerStreaming.remove(projectId);
    // If nothing was streamed, the answer arrived in one piece and becomes a new message;
    // otherwise the growing message receives its final text and the run's details.
    const qsizetype index = wasStreaming ? lastAssistantIndex(messages) : -1;
    if (index >= 0) {
        messages[index] = messages[index].copyWith(trimmedText, taskId, artifactDir, runtimeState);
    } else {
        ChatMessage answer = newAnswer(trimmedText);
        answer.taskId = taskId;
        answer.artifactDir = artifactDir;
        answer.runtimeState = runtimeState;
        messages.append(std::move(answer));
    }
    pulseFinalAnswerScroll(projectId);
}

void ShellAnswerStream::upsertStreamingThinking(const QString& projectId, const QString& text) {
    if (text::isBlank(text)) return;
    ShellTurnRecords& records = m_context.records;
    const qint64 now = Clock::current().epochMicros();
    records.thinking.insert(projectId);
    records.reasoningText.insert(projectId, text);
    // The start is set once per segment while the update time moves with each call, so the
    // duration covers the segment from its first text.
    if (!records.thinkingStartMicros.contains(projectId)) records.thinkingStartMicros.insert(projectId, now);
    records.thinkingUpdateMicros.insert(projectId, now);
    pulseChatScroll(projectId);
}

// Ends the segment and returns its whole seconds, or nullopt if no start was recorded. Blank text
// keeps the reasoning already stored.
std::optional<qint64> ShellAnswerStream::finishStreamingThinking(const QString& projectId, const QString& text) {
    ShellTurnRecords& records = m_context.records;
    records.thinking.remove(projectId);
    records.thinkingUpdateMicros.remove(projectId);
    const QString trimmedText = text::trimmed(text);
    if (!trimmedText.isEmpty()) records.reasoningText.insert(projectId, trimmedText);
    const auto start = records.thinkingStartMicros.constFind(projectId);
    if (start == records.thinkingStartMicros.constEnd()) return std::nullopt;
    const qint64 started = *start;
    records.thinkingStartMicros.remove(projectId);
    // Whole seconds are rounded down, so 2,900,000 microseconds give 2; the clamp keeps a clock
    // that stepped back from giving a negative duration.
    return std::max<qint64>(0, (Clock::current().epochMicros() - started) / 1'000'000);
}

void ShellAnswerStream::completeActiveThinkingSegment(const QString& projectId) {
    ShellTurnRecords& records = m_context.records;
    if (!records.thinking.contains(projectId)) return;
    // The stored reasoning is passed back in so that finishing keeps it, merely trimmed. A second
    // call finds no thinking mark and adds no second line.
    const std::optional<qint64> seconds = finishStreamingThinking(projectId, records.reasoningText.value(projectId));
    if (!seconds) return;
    records.thinkingSeconds.insert(projectId, *seconds);
    appendProcessThinkingEntry(projectId, QStringLiteral("已思考 ") + formatElapsedDuration(*seconds));
}

void ShellAnswerStream::appendProcessThinkingEntry(const QString& projectId, const QString& text) {
    const QString cleaned = cleanTraceText(text);
    if (cleaned.isEmpty() || cleaned.startsWith(QStringLiteral("正在思考"))) return;
    QList<ProcessStreamEntry>& entries = m_context.records.processEntries[projectId];
    if (!entries.isEmpty() && entries.last().text == cleaned) return;
    ProcessStreamEntry entry;
    entry.text = cleaned;
    entry.icon = IconGlyph::lucide(kThinkingGlyph);
    entry.kind = ProcessStreamEntryKind::thinking;
    const QString thought = QStringLiteral("已思考");
    // Consecutive finished-thinking lines collapse into the newest one, so several short segments
    // in a row take one line. An entry of another kind in between starts a new line.
    if (cleaned.startsWith(thought) && !entries.isEmpty() && entries.last().kind == ProcessStreamEntryKind::thinking &&
        entries.last().text.startsWith(thought)) {
        entries.last() = entry;
    } else {
        entries.append(entry);
    }
    // The oldest entries go first: with 25 entries and a limit of 24, one is removed from the
    // front.
    if (entries.size() > kMaxEntries) entries.remove(0, entries.size() - kMaxEntries);
}

// The message goes before the first assistant answer after the latest user message: with the user
// at 4 and answers at 6 and 8, it is inserted at 6. Without a user message the scan starts at 0,
// and without an answer the message is appended.
void ShellAnswerStream::insertThinkingBeforeLatestAssistantAnswer(const QString& projectId, ChatMessage message) {
    QList<ChatMessage>& messages = m_context.conversations.messagesForProject(projectId);
    const qsizetype user = latestUserIndex(messages);
    qsizetype at = -1;
    for (qsizetype i = user + 1; i < messages.size(); ++i) {
        if (isAssistantAnswer(messages[i])) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        messages.append(std::move(message));
    } else {
        messages.insert(at, std::move(message));
    }
    pulseChatScroll(projectId);
}

// Blank answers do not count, so an empty placeholder does not suppress the failure text in
// finishAssistantAnswer.
bool ShellAnswerStream::hasAssistantAnswerAfterLatestUser(const QString& projectId) const {
    const QList<ChatMessage> messages = m_context.conversations.messages.value(projectId);
    for (qsizetype i = latestUserIndex(messages) + 1; i < messages.size(); ++i) {
        if (isAssistantAnswer(messages[i]) && !text::isBlank(messages[i].text)) return true;
    }
    return false;
}

void ShellAnswerStream::runAfterFrame(std::function<void()> fn) {
    m_afterFrame.push_back(std::move(fn));
    if (m_frame.isActive()) return;
    m_frame = Clock::current().frameTicks([this](qint64) {
        // Cancelling before the callbacks run makes the tick one-shot and lets a callback that
        // queues more work start a new frame.
        m_frame.cancel();
        // The list is moved out first because a callback may call runAfterFrame and grow
        // m_afterFrame during the loop.
        std::vector<std::function<void()>> due = std::move(m_afterFrame);
        m_afterFrame.clear();
        for (const auto& run : due) run();
    });
}

void ShellAnswerStream::schedulePublicAnswerFrame(const QString& projectId) {
    const ExecutionTimeline* timeline = m_timelines.timeline(projectId);
    if (!timeline || hasFirstPublicRender(*timeline)) return;
    ShellTurnRecords& records = m_context.records;
    const QString runId = timeline->runId();
    // The timing is recorded once per run: this set covers the wait for the frame, and
    // hasFirstPublicRender covers the time after it.
    if (records.publicFramesPending.contains(runId)) return;
    records.publicFramesPending.insert(runId);
    // The stopwatch start is captured now, since the record may belong to another run by the time
    // the frame comes.
    const auto stopwatch = records.stopwatchStartMicros.constFind(projectId);
    const std::optional<qint64> started =
        stopwatch == records.stopwatchStartMicros.constEnd() ? std::nullopt : std::optional<qint64>(*stopwatch);
    runAfterFrame([this, projectId, runId, started] {
        m_context.records.publicFramesPending.remove(runId);
        if (!m_context.mounted() || !started) return;
        ExecutionTimeline* current = m_timelines.timeline(projectId);
        // A new run may have replaced the timeline before the tick; its timing must not receive
        // the old run's value.
        if (!current || current->runId() != runId) return;
        Json timing = Json::object();
        timing["type"] = "request_timing";
        timing["stage"] = "first_public_render";
        // Microseconds become whole milliseconds: 1,250,900 elapsed give 1250.
        timing["elapsed_ms"] = (Clock::current().monotonicMicros() - *started) / 1000;
        timing["clock"] = "send";
        if (current->accept(timing)) {
            // The tick fires outside the caller's state change, so this update needs its own.
            m_context.stateChange([this, projectId] { m_timelines.syncExecutionTimeline(projectId); });
        }
    });
}

void ShellAnswerStream::pulseChatScroll(const QString& projectId) { ++m_context.records.scrollPulses[projectId]; }

void ShellAnswerStream::pulseFinalAnswerScroll(const QString& projectId) {
    pulseChatScroll(projectId);
    m_context.records.finalAnswerScroll = Clock::current().singleShot(kFinalScrollMs, [this, projectId] {
        if (!m_context.mounted() || m_context.conversations.activeProjectId != projectId) return;
        m_context.stateChange([this, projectId] { pulseChatScroll(projectId); });
    });
}

// Anything under a second shows as one second: 400 ms gives 1, and 2,900 ms gives 2.
QString ShellAnswerStream::formatThoughtDuration(qint64 elapsedMs) {
    return formatElapsedDuration(std::max<qint64>(1, elapsedMs / 1000));
}

QString ShellAnswerStream::thoughtProcessText(qint64 elapsedMs, const QList<ProcessStreamEntry>& entries) {
    QStringList lines{QStringLiteral("已处理 ") + formatThoughtDuration(elapsedMs)};
    for (const ProcessStreamEntry& entry : entries) {
        lines.append(entry.text);
        const QString detail = text::trimmed(entry.detail);
        if (!detail.isEmpty()) lines.append(QStringLiteral("详情： ") + detail);
        const QString command = text::trimmed(entry.command);
        if (!command.isEmpty()) lines.append(QStringLiteral("命令： ") + command);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace kelto
