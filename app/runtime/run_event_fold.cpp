/*
 * Turns each runtime event into an updated run record and a step for the caller to carry out. The
 * first half reads the event as written for stages and the catalog snapshot; the second reads the
 * redacted form for errors, questions, the result and live resumes. The type found by the first
 * half travels in the fold and steers the second. The returned record has to be passed in with the
 * next event, or the first-line stage is asked for again.
 */
#include "app/runtime/run_event_fold.h"

#include <string_view>

#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

// An empty models array passes; the catalog version must equal 1.
bool isUsableCatalog(const Json& snapshot) {
    return snapshot.contains("gateway") && snapshot["gateway"].is_object() &&
           snapshot["gateway"].contains("catalogVersion") && snapshot["gateway"]["catalogVersion"] == Json(1) &&
           snapshot.contains("models") && snapshot["models"].is_array();
}

// A member's string as the text rules compare it with an ASCII word: its
// bytes without one leading byte-order mark (QString::fromUtf8 drops it; any
// other difference keeps the text unequal to the word). Empty when the
// member is missing or not a string.
std::string_view wordOf(const Json& object, std::string_view key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    std::string_view bytes = it->get_ref<const std::string&>();
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return bytes;
}

// Needs an event whose request is an object, which the caller checks first. A missing or null id
// gives nothing; other values are taken in their text form.
std::optional<QString> pendingIdOf(const Json& event) {
    const Json& request = event["request"];
    if (!request.contains("id") || request["id"].is_null()) return std::nullopt;
    return jsonTextForm(request["id"]);
}

}  // namespace

RunEventFold foldWrittenRunEvent(RunEventRecord record, const Json& event) {
    RunEventStep step;
    // The first event counts whatever its type, so a first request_phase with stage
    // model_request_sent yields first_bridge_event, then model_request_sent.
    if (!record.lineSeen) {
        record.lineSeen = true;
        step.stages.append(QStringLiteral("first_bridge_event"));
    }
    const std::string_view type = wordOf(event, "type");
    if (type == "request_phase") {
        static constexpr std::string_view phases[]{"catalog_snapshot_reused", "catalog_fetch_started",
                                                   "catalog_fetch_completed", "model_request_sent",
                                                   "model_headers_received",  "model_transport_failed"};
        const std::string_view stage = wordOf(event, "stage");
        for (const std::string_view phase : phases) {
            if (stage == phase) step.stages.append(QString::fromLatin1(phase.data(), qsizetype(phase.size())));
        }
    }
    if (type == "catalog_snapshot" && event.contains("snapshot") && event["snapshot"].is_object() &&
        isUsableCatalog(event["snapshot"]))
        step.catalogSnapshot = event["snapshot"];
    {
        // Public text arrives either as the event itself or wrapped in a stream event; both are
        // judged by the inner type, and blank text marks nothing.
        const Json* inner = &event;
        if (type == "stream" && event.contains("event") && event["event"].is_object()) inner = &event["event"];
        const std::string_view innerType = wordOf(*inner, "type");
        // jsonread::string reads anything but a string as empty.
        const Json* text = jsonread::member(*inner, "text");
        if ((innerType == "message.delta" || innerType == "message.done" || innerType == "message.completed") && text &&
            text->is_string() && !jsonread::blankTextForm(*inner, "text"))
            step.stages.append(QStringLiteral("first_public_content"));
    }
    if (type == "runtime_ready") step.stages.append(QStringLiteral("runtime_ready"));
    // type views the event's own bytes, which a redaction in place may change before the second
    // half, so the fold keeps a copy.
    return {std::move(record), std::move(step), std::string(type)};
}

void foldHandedOnRunEvent(RunEventFold& fold, const Json& redacted) {
    const std::string_view type = fold.type;
    RunEventRecord& record = fold.record;
    RunEventStep& step = fold.step;
    if (type == "error") {
        // Any value counts, in its text form: an object keeps its detail.
        const QString error = text::trimmed(jsonread::optText(redacted, "error").value_or(QString()));
        // A blank error keeps the earlier lastError.
        if (!error.isEmpty()) record.lastError = error;
    }
    const bool hasRequest = redacted.contains("request") && redacted["request"].is_object();
    // A question without an id still sets the outer optional, leaving only the inner one empty, so
    // it differs from no question at all.
    if (type == "permission_request" && hasRequest) step.pendingPermission = pendingIdOf(redacted);
    if (type == "clarification_request" && hasRequest) step.pendingClarification = pendingIdOf(redacted);
    if (type == "result") step.result = true;
    if (type == "permission_resume_live") {
        const QString pendingId = jsonread::string(redacted, "pending_id");
        if (!pendingId.isEmpty()) step.liveResume = pendingId;
    }
}

RunEventFold foldRunEvent(RunEventRecord record, const Json& event, const Json& redacted) {
    RunEventFold fold = foldWrittenRunEvent(std::move(record), event);
    foldHandedOnRunEvent(fold, redacted);
    return fold;
}

std::optional<QString> runEventAnswer(const Json& event) {
    if (wordOf(event, "type") != "result") return std::nullopt;
    if (!event.contains("result") || !event["result"].is_object()) return std::nullopt;
    const Json& result = event["result"];
    if (!result.contains("answer") || !result["answer"].is_string()) return std::nullopt;
    // An answer of spaces alone counts as no answer.
    const QString answer = text::trimmed(QString::fromStdString(result["answer"].get<std::string>()));
    if (answer.isEmpty()) return std::nullopt;
    return answer;
}

}  // namespace kelto
