/*
 * Turns permission events from the runtime into approval states and folds the outcome of a
 * decision back into them. permissionApprovalStateFromEvent() builds a state from a pending
 * request; the two apply functions return an updated copy after a live answer or a resume event.
 * Both work out the status first, then from it whether the request is resolved, and keep an error
 * only when it is not. toJson() writes a state out with its expiry judged at that moment.
 */
#include "app/runtime/permission_approval_state.h"

#include "engine/json_read.h"
#include "engine/json_lenient.h"

namespace kelto {

namespace {

// A key holding empty text is treated like a missing one and gives the fallback.
QString textOr(const Json& object, std::string_view key, const QString& fallback) {
    const QString t = jsonread::textForm(object, key);
    return t.isEmpty() ? fallback : t;
}

// Empty text counts as none.
std::optional<QString> optionalText(const Json& object, std::string_view key) {
    QString t = jsonread::textForm(object, key);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(std::move(t));
}

// The event itself, or a "stream" event's inner event.
const Json& innerEvent(const Json& event) {
    // The result refers into the argument, so the caller's event must outlive it. A "stream" event
    // without an inner object is used as it stands.
    if (jsonread::string(event, "type") == QLatin1String("stream")) {
        if (const Json* inner = jsonread::object(event, "event")) return *inner;
    }
    return event;
}

}  // namespace

PermissionLiveResumeResult PermissionLiveResumeResult::unavailable() {
    return {false, std::nullopt, QStringLiteral("live_resume_unavailable"),
            QStringLiteral("No active same-process runtime session is available.")};
}

PermissionLiveResumeResult PermissionLiveResumeResult::timedOut() {
    return {false, std::nullopt, QStringLiteral("live_resume_timeout"),
            QStringLiteral("Timed out waiting for live permission resume result.")};
}

// The match is exact and case-sensitive. The apply functions count these statuses as resolved even
// when the answer was not ok, so "denied" closes a request without an error text.
bool isTerminalPermissionStatus(const QString& status) {
    static const QStringList terminal{"approved", "denied", "timeout", "cancelled", "expired"};
    return terminal.contains(status);
}

bool PermissionApprovalState::isExpired(const Clock* clock) const {
    if (status == QLatin1String("expired") || status == QLatin1String("timeout")) return true;
    const Clock& c = clock ? *clock : Clock::current();
    // The limit itself is still valid: with expiresAt 5000, a clock at 5000 gives false and 5001
    // gives true. Without expiresAt only the status can make the state expired.
    return expiresAt && c.epochMillis() > *expiresAt;
}

Json PermissionApprovalState::toJson(const Clock* clock) const {
    Json j = Json::object();
    auto put = [&j](const char* key, const QString& value) { j[key] = value.toStdString(); };
    put("pending_id", pendingId);
    put("task_id", taskId);
    put("request_id", requestId);
    // Optional members without a value are left out of the object rather than written as null.
    if (stepId) put("step_id", *stepId);
    put("action", action);
    if (target) put("target", *target);
    put("risk", risk);
    put("policyDecision", policyDecision);
    put("message", message);
    if (reason) put("reason", *reason);
    if (resumeTokenHash) put("resume_token_hash", *resumeTokenHash);
    if (expiresAt) j["expires_at"] = *expiresAt;
    // Depends on the clock, so one unchanged state can give false now and true later, while its
    // status stays the same.
    j["expired"] = isExpired(clock);
    j["wouldBlock"] = wouldBlock;
    j["wouldRequireConfirmation"] = wouldRequireConfirmation;
    j["submitting"] = submitting;
    j["resolved"] = resolved;
    j["executed"] = executed;
    put("status", status);
    if (error) put("error", *error);
    return j;
}

PermissionApprovalState PermissionApprovalState::copyWith(const Changes& changes) const {
    PermissionApprovalState next = *this;
    if (changes.submitting) next.submitting = *changes.submitting;
    if (changes.resolved) next.resolved = *changes.resolved;
    if (changes.executed) next.executed = *changes.executed;
    if (changes.status) next.status = *changes.status;
    // An empty `error` in the changes means "keep", so removing an error needs clearError, which
    // wins when both are given.
    if (changes.clearError)
        next.error.reset();
    else if (changes.error)
        next.error = changes.error;
    return next;
}

std::optional<PermissionApprovalState> permissionApprovalStateFromEvent(const Json& event) {
    const Json& e = innerEvent(event);
    const Json* payload = nullptr;
    // The request is either the unwrapped event itself or an object it carries under
    // "permission_pending".
    if (jsonread::string(e, "type") == QLatin1String("permission_pending"))
        payload = &e;
    else
        payload = jsonread::object(e, "permission_pending");
    if (!payload || !payload->is_object()) return std::nullopt;
    const Json& p = *payload;
    PermissionApprovalState s;
    s.pendingId = jsonread::textForm(p, "pending_id");
    s.taskId = jsonread::textForm(p, "task_id");
    s.requestId = jsonread::textForm(p, "request_id");
    // All three ids are required; if one is missing or empty there is no state rather than a
    // partial one.
    if (s.pendingId.isEmpty() || s.taskId.isEmpty() || s.requestId.isEmpty()) return std::nullopt;
    s.stepId = optionalText(p, "step_id");
    s.action = textOr(p, "action", s.action);
    s.target = optionalText(p, "target");
    s.risk = textOr(p, "risk", s.risk);
    // The inner call supplies the fallback, so "policyDecision" wins over "policy_decision", and
    // the member's default comes last. An empty "policyDecision" beside "policy_decision": "ask"
    // gives "ask". The message below works the same way.
    s.policyDecision = textOr(p, "policyDecision", textOr(p, "policy_decision", s.policyDecision));
    s.message = textOr(p, "message", textOr(p, "proposedExecutionSummary", s.message));
    s.reason = optionalText(p, "reason");
    s.resumeTokenHash = optionalText(p, "resume_token_hash");
    s.expiresAt = jsonread::optLenientInt(p, "expires_at");
    s.wouldBlock = jsonread::lenientFlag(p, "wouldBlock", false);
    // Unlike wouldBlock, this defaults to true, so a request that leaves it out is taken to need
    // confirmation.
    s.wouldRequireConfirmation = jsonread::lenientFlag(p, "wouldRequireConfirmation", true);
    s.status = textOr(p, "status", s.status);
    return s;
}

PermissionApprovalState applyPermissionLiveResumeResult(const PermissionApprovalState& state,
                                                        const PermissionLiveResumeResult& live) {
    // A missing or non-object result becomes an empty object, so the reads below simply find
    // nothing and fall back.
    const Json result = live.result && live.result->is_object() ? *live.result : Json::object();
    QString status = jsonread::textForm(result, "next_status");
    if (status.isEmpty()) status = jsonread::textForm(result, "nextStatus");
    // Without a status in the result, the error code takes its place. For timedOut() the status
    // becomes "live_resume_timeout", which is not terminal, so the request stays unresolved with
    // that same code as its error.
    if (status.isEmpty())
        status = live.ok ? QStringLiteral("approved") : live.error.value_or(QStringLiteral("invalid"));
    const bool executed = jsonread::lenientFlag(result, "executed", false);
    // An ok answer resolves the request whatever status came with it.
    const bool resolved = live.ok || isTerminalPermissionStatus(status);
    std::optional<QString> error;
    if (!resolved) {
        if (live.error)
            error = live.error;
        else if (live.message)
            error = live.message;
        else
            error = optionalText(result, "reason");
    }
    PermissionApprovalState next = state;
    next.submitting = false;
    next.resolved = resolved;
    next.executed = executed;
    next.status = status;
    // Assigned even when empty, so the error of an earlier attempt does not outlast a resolved
    // one.
    next.error = error;
    return next;
}

PermissionApprovalState applyPermissionResumeEvent(const PermissionApprovalState& state, const Json& event) {
    const Json& e = innerEvent(event);
    // For a "permission_resume_live" event the details may sit in an inner "result". Otherwise
    // `result` is the event itself, and the paired reads below look at the same object twice.
    const Json* resultMember = jsonread::string(e, "type") == QLatin1String("permission_resume_live")
                                   ? jsonread::object(e, "result")
                                   : nullptr;
    const Json& result = resultMember ? *resultMember : e;
    const bool accepted = jsonread::boolean(e, "ok", false) || jsonread::boolean(result, "accepted", false);
    QString status = jsonread::textForm(result, "next_status");
    if (status.isEmpty()) status = jsonread::textForm(e, "next_status");
    // An event with "ok": false, "error": "denied" and no next_status gets the status "denied".
    // That is terminal, so the request is resolved and no error is kept.
    if (status.isEmpty())
        status = accepted ? QStringLiteral("approved") : textOr(e, "error", QStringLiteral("invalid"));
    const bool resolved = accepted || isTerminalPermissionStatus(status);
    std::optional<QString> error;
    if (!resolved) {
        error = optionalText(e, "error");
        if (!error) error = optionalText(e, "message");
        if (!error) error = optionalText(result, "reason");
    }
    bool executed = false;
    // Once the result has the key, its value decides, and one that cannot be read as a flag counts
    // as false. The outer event is asked only when the result lacks it.
    if (const Json* v = jsonread::present(result, "executed"))
        executed = jsonread::asLenientFlag(*v).value_or(false);
    else
        executed = jsonread::lenientFlag(e, "executed", false);
    PermissionApprovalState next = state;
    next.submitting = false;
    next.resolved = resolved;
    next.executed = executed;
    next.status = status;
    next.error = error;
    return next;
}

}  // namespace kelto
