// How runtime events become timeline entries.

#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "app/runtime/execution_timeline.h"
#include "app/runtime/timeline_action_labels.h"
#include "app/runtime/timeline_text_safety.h"
#include "engine/clock.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

// Shorthands for the fold's many reads.
QString s(const Json& map, std::string_view key);

// Read straight from the members: the maps read this way are small, and the
// first member of a name is the one any lookup finds.
const Json* member(const Json& map, std::string_view key) {
    if (!map.is_object()) return nullptr;
    for (const auto& [name, value] : map.get_ref<const Json::object_t&>()) {
        if (name.size() == key.size() && name.front() == key.front() && name == key) return &value;
    }
    return nullptr;
}

// The bytes of a text member, only for comparing with the fold's words: ""
// when absent or not text, like no word (the text form of any other value is
// none of them either). A leading byte-order mark is dropped, as Qt drops it
// when it reads the text.
std::string_view word(const Json& map, const char* key) {
    const Json* v = member(map, key);
    if (!v || !v->is_string()) return {};
    std::string_view text = v->get_ref<const std::string&>();
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

QString s(const Json& map, std::string_view key) {
    const Json* v = member(map, key);
    return v ? jsonTextForm(*v) : QString();
}

bool isOneOf(std::string_view s, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), s) != words.end();
}

// `parts` joined, in one allocation.
QString joined(std::initializer_list<QStringView> parts) {
    qsizetype size = 0;
    for (QStringView part : parts) size += part.size();
    QString out(size, Qt::Uninitialized);
    QChar* at = out.data();
    for (QStringView part : parts) at = std::copy(part.begin(), part.end(), at);
    return out;
}

// The first member of `keys` whose text form is not empty.
QString firstText(const Json& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        QString value = s(map, key);
        if (!value.isEmpty()) return value;
    }
    return QString();
}

bool isOneOf(const QString& s, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (s == QLatin1String(w)) return true;
    }
    return false;
}

// A JSON number as an integer (its integer part).
std::optional<qint64> numberAsInt(const Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    if (auto i = jsonread::asInt(*v)) return i;
    const double d = v->get<double>();
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return qint64(d);
}

bool isTimingStage(std::string_view stage) {
    return isOneOf(stage,
                   {"runtime_resolved", "tools_configured", "process_started", "first_bridge_event", "runtime_ready",
                    "process_exited", "preloaded_runtime_claimed", "catalog_snapshot_reused", "catalog_fetch_started",
                    "catalog_fetch_completed", "model_request_sent", "model_headers_received", "model_transport_failed",
                    "first_public_content", "first_public_render", "controller_handoff"});
}

// A word the fold knows, all ASCII, for comparing with and making QStrings.
QLatin1String latin1(std::string_view word) { return QLatin1String(word.data(), qsizetype(word.size())); }

bool isStepType(std::string_view type) {
    return isOneOf(type, {"step_started", "step_progress", "step_result", "activity.started", "activity.done"});
}

// The members of an event the fold reads. The first eleven are an action's
// evidence, in the order they are stored.
enum Key : std::uint8_t {
    kParams,
    kArguments,
    kResult,
    kObservation,
    kArtifacts,
    kStdoutPreview,
    kError,
    kExecutionMode,
    kBatchId,
    kBatchSize,
    kProgress,
    kType,
    kTimelineLegacy,
    kDisplay,
    kSubtaskId,
    kExecutorId,
    kRole,
    kStreamId,
    kStage,
    kElapsedMs,
    kClock,
    kReasoningKind,
    kText,
    kMessage,
    kSummary,
    kEventId,
    kCallId,
    kSource,
    kRequest,
    kId,
    kAction,
    kStatus,
    kTaskId,
    kPlan,
    kPhase,
    kCompletionEvidenceAutobound,
    kRetryAttempt,
    kRetryMaxAttempts,
    kRetryInMs,
    kRetryWaitedMs,
    kSources,
    kTopicIds,
    kName,
    kStepId,
    kTarget,
    kKeyCount
};

constexpr std::size_t kEvidenceKeyCount = kProgress + 1;

constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "params",
    "arguments",
    "result",
    "observation",
    "artifacts",
    "stdout_preview",
    "error",
    "execution_mode",
    "batch_id",
    "batch_size",
    "progress",
    "type",
    "timeline_legacy",
    "display",
    "subtask_id",
    "executor_id",
    "role",
    "stream_id",
    "stage",
    "elapsed_ms",
    "clock",
    "reasoning_kind",
    "text",
    "message",
    "summary",
    "event_id",
    "call_id",
    "source",
    "request",
    "id",
    "action",
    "status",
    "task_id",
    "plan",
    "phase",
    "completion_evidence_autobound",
    "retry_attempt",
    "retry_max_attempts",
    "retry_in_ms",
    "retry_waited_ms",
    "sources",
    "topic_ids",
    "name",
    "step_id",
    "target",
};

// An open-addressing table from a member name to its `Key`, hashed on the
// length and the first and last bytes: a name the fold does not read
// mostly costs one probe.
class KeyTable {
public:
    constexpr KeyTable() {
        m_slots.fill(kKeyCount);
        for (std::uint8_t k = 0; k < kKeyCount; ++k) {
            std::size_t s = slotOf(kKeyNames[k]);
            while (m_slots[s] != kKeyCount) s = (s + 1) & kMask;
            m_slots[s] = k;
        }
    }

    // kKeyCount for a name the fold does not read.
    std::uint8_t find(std::string_view name) const {
        if (name.empty()) return kKeyCount;
        for (std::size_t s = slotOf(name);; s = (s + 1) & kMask) {
            const std::uint8_t k = m_slots[s];
            if (k == kKeyCount || kKeyNames[k] == name) return k;
        }
    }

private:
    static constexpr std::size_t kMask = 127;
    static constexpr std::size_t slotOf(std::string_view name) {
        return (name.size() * 31 + std::size_t{std::uint8_t(name.front())} * 7 + std::uint8_t(name.back())) & kMask;
    }
    std::array<std::uint8_t, kMask + 1> m_slots{};
};

constexpr KeyTable kKeyTable;

}  // namespace

// Where the fold's members are in one event, found in one pass so that every
// read after it is an index rather than a scan of the members. The first
// member of a name wins, as a lookup finds it.
class TimelineEventMembers {
public:
    explicit TimelineEventMembers(const Json& object) : m_object(object) {
        m_values.fill(nullptr);
        std::uint32_t n = 0;
        for (const auto& [name, value] : object.get_ref<const Json::object_t&>()) {
            const std::uint8_t k = kKeyTable.find(name);
            if (k != kKeyCount && !m_values[k]) {
                m_values[k] = &value;
                m_positions[k] = n;
            }
            ++n;
        }
    }

    const Json* operator[](Key k) const { return m_values[k]; }
    // The member when it is among the first `count` members.
    const Json* amongFirst(Key k, std::uint32_t count) const {
        return m_values[k] && m_positions[k] < count ? m_values[k] : nullptr;
    }
    const Json& object() const { return m_object; }

private:
    const Json& m_object;
    std::array<const Json*, kKeyCount> m_values;
    std::array<std::uint32_t, kKeyCount> m_positions;
};

namespace {

using EventMembers = TimelineEventMembers;

QString textOf(const Json* v) { return v ? jsonTextForm(*v) : QString(); }

std::string_view word(const Json* v) {
    if (!v || !v->is_string()) return {};
    std::string_view bytes = v->get_ref<const std::string&>();
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return bytes;
}

bool isExactlyTrue(const Json* v) { return v && v->is_boolean() && v->get<bool>(); }

// Whether a member's text form is "", without making it: a lone byte-order
// mark reads as nothing.
bool textFormIsEmpty(const Json* v) {
    if (!v || v->is_null() || v->is_discarded()) return true;
    if (!v->is_string()) return false;
    const auto& bytes = v->get_ref<const std::string&>();
    return bytes.empty() || bytes == "\xEF\xBB\xBF";
}

// A member's text form as `timelineNarration` leaves it, straight from
// the bytes when they hold nothing it would change.
QString narrationText(const Json* v) {
    if (v && v->is_string()) {
        const auto& bytes = v->get_ref<const std::string&>();
        if (timelineTextIsSafe(bytes)) return jsonToQString(bytes);
    }
    return timelineNarration(textOf(v));
}

// The same for `timelineRedact`.
QString redactedText(const Json* v) {
    if (v && v->is_string()) {
        const auto& bytes = v->get_ref<const std::string&>();
        if (timelineTextIsSafe(bytes)) return jsonToQString(bytes);
    }
    return timelineRedact(textOf(v));
}

// Redacted only by the rules that show it: most events never need it.
QString narrationOf(const TimelineEventMembers& ev) {
    for (Key key : {kText, kMessage, kSummary}) {
        if (!textFormIsEmpty(ev[key])) return narrationText(ev[key]);
    }
    return QString();
}

// What `timelineSafeValue(ev)` would hold under each evidence key (null when
// absent), without redacting the rest of the event: none of these keys is a
// secret name, and the safe copy keeps the first 40 members only.
std::array<Json, kEvidenceKeyCount> safeActionMembers(const TimelineEventMembers& ev) {
    std::array<Json, kEvidenceKeyCount> out;
    for (std::size_t i = 0; i < kEvidenceKeyCount; ++i) {
        if (const Json* v = ev.amongFirst(Key(i), 40)) out[i] = timelineSafeValue(*v, 1);
    }
    return out;
}

// "cluster.", "memory_" and the like: the runtime's own actions.
bool isRuntimeActionType(std::string_view type) {
    for (std::string_view area : {"cluster", "subtask", "memory", "skill", "mcp", "attachment", "browser", "desktop"}) {
        if (type.size() > area.size() && type.starts_with(area) &&
            (type[area.size()] == '.' || type[area.size()] == '_')) {
            return true;
        }
    }
    return false;
}

bool isToolType(std::string_view type) { return type.starts_with("tool.execution.") || type == "tool_call.ready"; }

bool isAsciiText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A text value as the fold stores it after reading it as a QString: ASCII
// keeps its bytes, anything else goes through the conversion (which drops
// a leading byte-order mark and replaces ill-formed sequences).
std::string storedText(const Json& value) {
    const auto& bytes = value.get_ref<const std::string&>();
    if (isAsciiText(bytes)) return bytes;
    return qStringToJson(jsonToQString(bytes));
}

// `text::isBlank` of a text value, without converting ASCII.
bool isBlankText(const Json& value) {
    const auto& bytes = value.get_ref<const std::string&>();
    if (!isAsciiText(bytes)) return text::isBlank(jsonToQString(bytes));
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The text form of a member in UTF-8 ("" when absent), as `s` would give
// it, without the QString for ASCII text.
std::string textFormBytes(const Json* v) {
    if (!v) return {};
    if (v->is_string() && isAsciiText(v->get_ref<const std::string&>())) return v->get<std::string>();
    return qStringToJson(jsonTextForm(*v));
}

// Whether a member's text form, trimmed and in lower case, is `word` (lower
// case ASCII): compared as bytes for ASCII text, which trims and lowers
// within ASCII; any other text takes the QString rules.
bool isLooselyWord(const Json* v, std::string_view word) {
    if (!v) return false;
    if (v->is_string()) {
        std::string_view bytes = v->get_ref<const std::string&>();
        if (isAsciiText(bytes)) {
            const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
            while (!bytes.empty() && space(bytes.front())) bytes.remove_prefix(1);
            while (!bytes.empty() && space(bytes.back())) bytes.remove_suffix(1);
            return std::equal(bytes.begin(), bytes.end(), word.begin(), word.end(),
                              [](char c, char w) { return (c >= 'A' && c <= 'Z' ? char(c + 32) : c) == w; });
        }
    }
    return text::trimmed(jsonTextForm(*v)).toLower() == latin1(word);
}

// An ASCII text member as it reads, absent and null as "": none when the
// member is some other value, whose text form takes the QString road.
std::optional<std::string_view> asciiText(const Json* v) {
    if (!v || v->is_null()) return std::string_view();
    if (!v->is_string()) return std::nullopt;
    const std::string& bytes = v->get_ref<const std::string&>();
    if (!isAsciiText(bytes)) return std::nullopt;
    return bytes;
}

// `timelineResultStatus` of two members' text forms, without converting
// ASCII text.
QString resultStatus(const Json* status, const Json* error) {
    const auto statusText = asciiText(status);
    const auto errorText = asciiText(error);
    if (statusText && errorText) return timelineResultStatus(latin1(*statusText), latin1(*errorText));
    return timelineResultStatus(textOf(status), textOf(error));
}

// A plan step's status when it is one the plan knows, else "".
std::string_view planStepStatus(const Json& step) {
    const Json* value = member(step, "status");
    if (!value || !value->is_string()) return {};
    const std::string_view status = word(step, "status");
    for (std::string_view known : {"pending", "in_progress", "completed", "failed", "blocked", "paused"}) {
        if (status == known) return known;
    }
    return {};
}

}  // namespace

QString ExecutionTimeline::recentText(const Json* v) {
    if (!v || !v->is_string()) return textOf(v);
    return m_recentTexts.text(v->get_ref<const std::string&>());
}

bool ExecutionTimeline::accept(const Json& event, ExecutionTimelineChanges* changes) {
    if (!changes) return acceptAt(Clock::current().epochMillis(), event);
    *changes = {};
    m_changes = changes;
    const auto stopReporting = qScopeGuard([this] { m_changes = nullptr; });
    return acceptAt(Clock::current().epochMillis(), event);
}

bool ExecutionTimeline::acceptAt(qint64 now, const Json& event) {
    // Late timing reports of a finished run are still kept; nothing else is.
    const std::string_view outerType = word(event, "type");
    if (m_ended && outerType != "request_timing") return false;
    const bool streamed = outerType == "stream";
    const Json* payload = streamed ? member(event, "event") : &event;
    if (!payload || !payload->is_object()) return false;
    const EventMembers ev(*payload);
    if (isExactlyTrue(ev[kTimelineLegacy])) return false;

    const std::string_view type = streamed ? word(ev[kType]) : outerType;
    const Json* displayValue = ev[kDisplay];
    const Json& display = displayValue && displayValue->is_object() ? *displayValue : jsonread::emptyObject();

    if (type == "request_timing") {
        // Only a known stage is kept, so its bytes are its text.
        const std::string_view stage = word(ev[kStage]);
        const Json* elapsedValue = ev[kElapsedMs];
        const auto elapsed = elapsedValue ? jsonread::asInt(*elapsedValue) : std::nullopt;
        if (!isTimingStage(stage) || !elapsed || *elapsed < 0) return false;
        const std::string_view clock = word(ev[kClock]);
        const bool clockChanges = isOneOf(clock, {"send", "controller_run"}) && m_requestTimingClock != latin1(clock);
        if (clockChanges) m_requestTimingClock = QString::fromLatin1(latin1(clock));
        const bool known = std::any_of(m_requestTimings.begin(), m_requestTimings.end(),
                                       [&](const auto& pair) { return pair.first == latin1(stage); });
        if (!known)
            m_requestTimings.emplace_back(QString::fromLatin1(latin1(stage)), *elapsed);  // the first report wins
        if (m_changes) m_changes->requestTimings = clockChanges || !known;
        return true;
    }

    if (type == "request_phase") {
        const std::string_view stage = word(ev[kStage]);
        QString label;
        if (stage == "model_request_sent")
            label = QStringLiteral("等待模型响应");
        else if (stage == "model_headers_received")
            label = QStringLiteral("模型已连接，正在生成");
        else if (stage == "context_preparing")
            label = QStringLiteral("正在整理上下文");
        else if (stage == "catalog_loading")
            label = QStringLiteral("正在同步模型配置");
        else
            return false;
        settleStatus(now);
        put(now, newId(QStringLiteral("request-phase")), QStringLiteral("status"), std::move(label),
            QStringLiteral("running"));
        return true;
    }

    if (type == "reasoning.done" && word(ev[kReasoningKind]) == "summary") {
        const QString summary = text::trimmed(timelineNarration(textOf(ev[kText])));
        if (summary.isEmpty()) return false;
        QString partId = textOf(ev[kStreamId]);
        if (partId.isEmpty()) partId = m_streams.value(textOf(ev[kSubtaskId]) + QLatin1Char('/') + textOf(ev[kRole]));
        if (partId.isEmpty()) partId = newId(QStringLiteral("summary"));
        Put args;
        args.detail = text::cutUtf16(summary, 8000);
        put(now, joined({u"reasoning-summary-", partId}), QStringLiteral("reasoning_summary"),
            QStringLiteral("思考记录"), QStringLiteral("completed"), std::move(args));
        return true;
    }
    if (type.starts_with("reasoning.")) return false;
    const std::string_view displayTarget = word(display, "target");
    if (displayTarget == "thinking" || type == "role_delta") return false;

    if (std::string eventId = textFormBytes(ev[kEventId]); !eventId.empty()) {
        if (!m_seenEventIds.insert(std::move(eventId)).second) return false;
    }

    if (type == "task_plan.updated") return acceptTaskPlan(now, ev);

    const QString subtaskId = recentText(ev[kSubtaskId]);
    const QString owner = subtaskId.isEmpty() ? recentText(ev[kExecutorId]) : subtaskId;
    const auto streamKey = [&] { return joined({owner, u"/", recentText(ev[kRole])}); };

    if (type == "role_started") {
        settleStatus(now);
        QString streamId = textOf(ev[kStreamId]);
        if (streamId.isEmpty()) streamId = textOf(ev[kCallId]);
        if (streamId.isEmpty()) streamId = newId(QStringLiteral("call"));
        m_streams.insert(streamKey(), streamId);
        Put args;
        args.parent = owner;
        put(now, joined({u"status-", streamId}), QStringLiteral("status"), QStringLiteral("正在分析请求"),
            QStringLiteral("running"), std::move(args));
        return true;
    }

    if (isOneOf(type, {"message.delta", "message.done", "role_message"})) {
        if (word(ev[kSource]) == "runtime_action") return false;
        if (displayTarget == "answer") {
            settleStatus(now);
            QString streamId = textOf(ev[kStreamId]);
            if (streamId.isEmpty()) streamId = m_streams.value(streamKey());
            remove(joined({u"commentary-", streamId}));  // the answer is not part of the timeline
            return true;
        }
        QString narration = displayTarget == "progress" ? narrationOf(ev) : QString();
        if (!text::isBlank(narration)) {
            settleStatus(now);
            QString streamId = textOf(ev[kStreamId]);
            if (streamId.isEmpty()) {
                const QString key = streamKey();
                if (!m_streams.contains(key)) {
                    QString callId = textOf(ev[kCallId]);
                    if (callId.isEmpty()) callId = newId(QStringLiteral("call"));
                    m_streams.insert(key, callId);
                }
                streamId = m_streams.value(key);
            }
            Put args;
            args.parent = owner;
            put(now, joined({u"commentary-", streamId}), QStringLiteral("commentary"), std::move(narration),
                type == "message.delta" ? QStringLiteral("running") : QStringLiteral("completed"), std::move(args));
            return true;
        }
        return false;
    }

    if (isStepType(type) || isToolType(type)) return acceptAction(now, type, ev, owner);

    if (isOneOf(type, {"permission_request", "clarification_request", "permission_approval_required"})) {
        settleStatus(now);
        const Json* requestValue = ev[kRequest];
        const Json& request = requestValue && requestValue->is_object() ? *requestValue : ev.object();
        const bool handoff = word(request, "reason") == "browser_user_handoff";
        const QString requestId = textOf(ev[kId]);
        const QString id = requestId.isEmpty() ? newId(QStringLiteral("request")) : joined({u"request-", requestId});
        QString title = QStringLiteral("等待你确认权限");
        if (type == "clarification_request")
            title = QStringLiteral("等待你补充信息");
        else if (handoff)
            title = QStringLiteral("等待你完成浏览器接管");
        Put args;
        args.detail = timelineRedact(firstText(request, {"message", "question", "action"}));
        args.target = timelineRedact(s(request, "target"));
        put(now, id, QStringLiteral("request"), std::move(title), QStringLiteral("waiting"), std::move(args));
        return true;
    }

    if (isOneOf(type, {"permission_response", "permission_auto_response", "permission_resume_result",
                       "permission_resume_live", "clarification_response"})) {
        const bool denied = word(ev[kAction]) == "deny" || word(ev[kStatus]) == "denied";
        const auto open = m_openRequests;
        for (ExecutionEntry* e : open) setStatus(*e, denied ? QStringLiteral("denied") : QStringLiteral("completed"));
        return true;
    }

    if (isOneOf(type, {"progress", "single_agent.progress"})) {
        return acceptProgress(now, ev, display, owner, narrationOf(ev));
    }

    if (isOneOf(type, {"notice", "announcement", "directive", "error", "permission_warning", "workspace_retry",
                       "supervisor_decision", "full_plan_protocol"})) {
        Put args;
        args.evidence = Json{{"notice", timelineSafeValue(ev.object())}};
        QString narration = narrationOf(ev);
        put(now, newId(QStringLiteral("notice")), QStringLiteral("notice"),
            narration.isEmpty() ? QStringLiteral("运行通知") : std::move(narration),
            type == "error" ? QStringLiteral("failed") : QStringLiteral("completed"), std::move(args));
        return true;
    }

    if (isRuntimeActionType(type)) {
        const QString typeText = QString::fromUtf8(type.data(), qsizetype(type.size()));
        const QString id = textOf(ev[kId]);
        Put args;
        args.parent = owner;
        args.evidence = Json{{"event", timelineSafeValue(ev.object())}};
        const QString narration = narrationOf(ev);
        put(now, id.isEmpty() ? newId(typeText) : joined({typeText, u"-", id}), QStringLiteral("action"),
            narration.isEmpty() ? typeText : narration, resultStatus(ev[kStatus], ev[kError]), std::move(args));
        return true;
    }
    return false;
}

bool ExecutionTimeline::acceptTaskPlan(qint64 now, const TimelineEventMembers& ev) {
    // The task id in its stored form: it is only compared and stored.
    std::string taskId = textFormBytes(ev[kTaskId]);
    const Json* plan = ev[kPlan];
    if (taskId.empty() || !plan || !plan->is_object()) return false;
    const auto revision = jsonread::optInt(*plan, "revision");
    const Json* steps = jsonread::array(*plan, "steps");
    if (!revision || *revision < 1 || !steps || steps->size() < 2 || steps->size() > 8) return false;
    if (const ExecutionEntry* current = entry(QStringLiteral("task-plan"))) {
        const auto storedRevision = jsonread::optInt(current->evidence, "revision");
        const Json* storedTask = jsonread::member(current->evidence, "task_id");
        if (storedTask && storedTask->is_string() && storedText(*storedTask) == taskId && storedRevision &&
            *storedRevision >= *revision) {
            return false;  // stale
        }
    }
    Json kept = Json::array();
    kept.get_ref<Json::array_t&>().reserve(steps->size());
    for (const auto& step : *steps) {
        const Json* id = member(step, "id");
        const Json* title = member(step, "title");
        const std::string_view status = planStepStatus(step);
        if (!id || !id->is_string() || !title || !title->is_string() || isBlankText(*title) || status.empty()) {
            return false;
        }
        // Step ids in their stored form (each kept step's first member), to
        // refuse a repeated one.
        std::string storedId = storedText(*id);
        const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const Json& earlier) {
            return earlier.get_ref<const Json::object_t&>().front().second.get_ref<const std::string&>() == storedId;
        });
        if (repeated) return false;
        Json actionIds = Json::array();
        if (const Json* list = jsonread::array(step, "action_step_ids")) {
            for (const auto& item : *list) {
                if (actionIds.size() >= 8) break;
                if (item.is_string()) actionIds.push_back(item);
            }
        }
        Json out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        members.reserve(4);
        members.emplace("id", std::move(storedId));
        members.emplace("title", timelineSafeValue(*title));
        members.emplace("status", std::string(status));
        members.emplace("action_step_ids", std::move(actionIds));
        kept.push_back(std::move(out));
    }
    Put args;
    Json evidence = Json::object();
    auto& members = evidence.get_ref<Json::object_t&>();
    members.reserve(3);
    members.emplace("task_id", std::move(taskId));
    members.emplace("revision", Json(*revision));
    members.emplace("steps", std::move(kept));
    args.evidence = std::move(evidence);
    put(now, QStringLiteral("task-plan"), QStringLiteral("task_plan"), QStringLiteral("任务计划"),
        QStringLiteral("info"), std::move(args));
    return true;
}

bool ExecutionTimeline::acceptProgress(qint64 now, const TimelineEventMembers& ev, const Json& display,
                                       const QString& owner, const QString& narration) {
    if (isExactlyTrue(ev[kCompletionEvidenceAutobound])) return false;
    if (isLooselyWord(ev[kPhase], "heartbeat") || isLooselyWord(member(display, "title"), "long task heartbeat")) {
        return false;
    }
    const std::string_view phase = word(ev[kPhase]);
    if (phase == "ACTION" || text::isBlank(narration)) return false;

    if (phase == "model_retry") {
        settleStatus(now);
        QString status = textOf(ev[kStatus]);
        if (!isOneOf(status, {"waiting", "completed", "failed"})) status = QStringLiteral("waiting");
        Json evidence = Json::object();
        for (Key key : {kRetryAttempt, kRetryMaxAttempts, kRetryInMs, kRetryWaitedMs}) {
            if (auto n = numberAsInt(ev[key])) evidence[kKeyNames[key]] = *n;
        }
        Put args;
        args.parent = owner;
        args.evidence = std::move(evidence);
        put(now, joined({u"model-retry-", owner, u"/", recentText(ev[kRole])}), QStringLiteral("notice"),
            timelineRedact(narration), std::move(status), std::move(args));  // one row per speaker's retries
        return true;
    }

    settleStatus(now);
    const QString detail = text::trimmed(s(display, "detail"));
    const QString title = timelineRedact(detail.isEmpty() ? narration : detail);
    const bool decide = phase == "DECIDE";
    Put args;
    args.parent = owner;
    if (phase == "MEMORY") {
        const Json* sources = ev[kSources];
        const Json* topics = ev[kTopicIds];
        args.evidence = Json{{"sources", timelineSafeValue(sources ? *sources : Json())},
                             {"topic_ids", timelineSafeValue(topics ? *topics : Json())}};
    }
    put(now, newId(QStringLiteral("progress")), decide ? QStringLiteral("status") : QStringLiteral("notice"), title,
        decide ? QStringLiteral("running") : QStringLiteral("completed"), std::move(args));
    return true;
}

bool ExecutionTimeline::acceptAction(qint64 now, std::string_view type, const TimelineEventMembers& ev,
                                     const QString& owner) {
    const bool step = isStepType(type);
    // The first of them whose text form is not empty.
    const Json* toolValue = !textFormIsEmpty(ev[kAction]) ? ev[kAction] : ev[kName];
    const QString tool = textFormIsEmpty(toolValue) ? QString() : recentText(toolValue);
    const QString stepId = textOf(step ? ev[kStepId] : ev[kId]);
    QString id = stepId.isEmpty() ? QString() : joined({step ? u"step-" : u"tool-", owner, u"-", stepId});
    const bool progress = type == "step_progress";
    ExecutionEntry* existing = id.isEmpty() ? nullptr : find(id);
    if (progress && (!existing || !existing->active())) return false;

    const bool finished = isOneOf(type, {"step_result", "activity.done", "tool.execution.done"});
    QString status;
    if (finished) {
        status = resultStatus(ev[kStatus], ev[kError]);
    } else {
        const bool waiting = type == "tool_call.ready" || word(ev[kStatus]) == "waiting";
        status = waiting ? QStringLiteral("waiting") : QStringLiteral("running");
    }
    auto safe = safeActionMembers(ev);
    const Json& params = safe[kParams].is_object() ? safe[kParams] : jsonread::emptyObject();
    if (finished && status == QLatin1String("completed")) {
        const Json& result = safe[kResult];
        if (result.is_object() && jsonread::optBool(result, "complete") == false &&
            s(params, "mode") == QLatin1String("usage")) {
            status = QStringLiteral("partial");
        }
    }
    if (progress) {
        const Json* before = jsonread::object(existing->evidence, "progress");
        const Json& after = safe[kProgress];
        const auto oldMs = before ? jsonread::optDouble(*before, "elapsed_ms") : std::nullopt;
        const auto newMs = after.is_object() ? jsonread::optDouble(after, "elapsed_ms") : std::nullopt;
        if (oldMs && newMs && *newMs < *oldMs) return false;  // stale
    }

    settleStatus(now);
    const bool lookedUp = !id.isEmpty();
    if (!lookedUp) id = newId(tool);
    QString title = timelineOperationLabel(tool, params);
    Json evidence = Json::object();
    auto& members = evidence.get_ref<Json::object_t&>();
    members.reserve(safe.size());
    for (std::size_t i = 0; i < safe.size(); ++i) {
        if (!safe[i].is_null()) members.emplace(std::string(kKeyNames[i]), std::move(safe[i]));
    }
    Put args;
    args.lookedUp = lookedUp;  // nothing has come or gone since
    args.entry = existing;
    args.detail = narrationOf(ev);
    args.elapsedMs = numberAsInt(ev[kElapsedMs]);
    args.evidence = std::move(evidence);
    args.operation = tool;
    args.parent = owner;
    args.target = redactedText(ev[kTarget]);
    put(now, std::move(id), QStringLiteral("action"), std::move(title), std::move(status), std::move(args));
    return true;
}

}  // namespace kelto
