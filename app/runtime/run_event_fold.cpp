#include "app/runtime/run_event_fold.h"

#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

bool isUsableCatalog(const Json& snapshot) {
    return snapshot.contains("gateway") && snapshot["gateway"].is_object() &&
           snapshot["gateway"].contains("catalogVersion") && snapshot["gateway"]["catalogVersion"] == Json(1) &&
           snapshot.contains("models") && snapshot["models"].is_array();
}

std::optional<QString> pendingIdOf(const Json& event) {
    const Json& request = event["request"];
    if (!request.contains("id") || request["id"].is_null()) return std::nullopt;
    return jsonTextForm(request["id"]);
}

}  // namespace

RunEventFold foldRunEvent(RunEventRecord record, const Json& event, const Json& redacted) {
    RunEventStep step;
    if (!record.lineSeen) {
        record.lineSeen = true;
        step.stages.append(QStringLiteral("first_bridge_event"));
    }
    const QString type = jsonread::string(event, "type");
    if (type == QStringLiteral("request_phase")) {
        static const QStringList phases{
            QStringLiteral("catalog_snapshot_reused"), QStringLiteral("catalog_fetch_started"),
            QStringLiteral("catalog_fetch_completed"), QStringLiteral("model_request_sent"),
            QStringLiteral("model_headers_received"),  QStringLiteral("model_transport_failed")};
        const QString stage = jsonread::string(event, "stage");
        if (phases.contains(stage)) step.stages.append(stage);
    }
    if (type == QStringLiteral("catalog_snapshot") && event.contains("snapshot") && event["snapshot"].is_object() &&
        isUsableCatalog(event["snapshot"]))
        step.catalogSnapshot = event["snapshot"];
    {
        const Json* inner = &event;
        if (type == QStringLiteral("stream") && event.contains("event") && event["event"].is_object())
            inner = &event["event"];
        const QString innerType = jsonread::string(*inner, "type");
        if ((innerType == QStringLiteral("message.delta") || innerType == QStringLiteral("message.done") ||
             innerType == QStringLiteral("message.completed")) &&
            !text::isBlank(jsonread::string(*inner, "text")))
            step.stages.append(QStringLiteral("first_public_content"));
    }
    if (type == QStringLiteral("runtime_ready")) step.stages.append(QStringLiteral("runtime_ready"));

    // The rest reads the event as it is handed on.
    if (type == QStringLiteral("error")) {
        // Any value counts, in its text form: an object keeps its detail.
        const QString error = text::trimmed(jsonread::optText(redacted, "error").value_or(QString()));
        if (!error.isEmpty()) record.lastError = error;
    }
    const bool hasRequest = redacted.contains("request") && redacted["request"].is_object();
    if (type == QStringLiteral("permission_request") && hasRequest) step.pendingPermission = pendingIdOf(redacted);
    if (type == QStringLiteral("clarification_request") && hasRequest)
        step.pendingClarification = pendingIdOf(redacted);
    if (type == QStringLiteral("result")) step.result = true;
    if (type == QStringLiteral("permission_resume_live")) {
        const QString pendingId = jsonread::string(redacted, "pending_id");
        if (!pendingId.isEmpty()) step.liveResume = pendingId;
    }
    return {std::move(record), std::move(step)};
}

std::optional<QString> runEventAnswer(const Json& event) {
    if (jsonread::string(event, "type") != QStringLiteral("result")) return std::nullopt;
    if (!event.contains("result") || !event["result"].is_object()) return std::nullopt;
    const Json& result = event["result"];
    if (!result.contains("answer") || !result["answer"].is_string()) return std::nullopt;
    const QString answer = text::trimmed(QString::fromStdString(result["answer"].get<std::string>()));
    if (answer.isEmpty()) return std::nullopt;
    return answer;
}

}  // namespace kelto
