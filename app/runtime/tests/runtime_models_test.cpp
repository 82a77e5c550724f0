/*
 * Checks the functions and value types that turn the runtime's JSON events into app state: the
 * reasoning preview, permission approvals, runtime information and the memory summary. No
 * controller or process takes part; the tests feed in events or hand-built states and compare what
 * comes out. Much of it pins how lenient the readers are: which spellings and types they accept,
 * which entries they drop and which defaults they fall back to. Flags differ between them:
 * permission flags accept words such as "no", while the runtime information takes only JSON
 * booleans.
 */
#include <gtest/gtest.h>

#include "app/runtime/permission_approval_state.h"
#include "app/runtime/reasoning_preview.h"
#include "app/runtime/runtime_info.h"
#include "app/runtime/runtime_memory_summary.h"
#include "engine/json.h"

using namespace kelto;

namespace {

Json parse(const char* text) { return parseJson(std::string_view(text)); }

Json eventWithText(const char* key, const QString& value) {
    Json e = Json::object();
    e[key] = value.toStdString();
    return e;
}

}  // namespace

TEST(ReasoningPreview, AppendsReplacesAndKeepsTheTail) {
    // 7,990 units plus 20 make 8,010, so the oldest 10 are cut to keep 8,000.
    const QString start(7990, QLatin1Char('a'));
    const QString delta = QStringLiteral("0123456789") + QString(10, QLatin1Char('b'));
    const QString grown = applyReasoningStreamEvent(start, eventWithText("delta", delta));
    EXPECT_EQ(grown.size(), 8000);
    EXPECT_EQ(grown, (start + delta).mid(10));

    Json both = parse(R"({"delta":"+d","text":"ignored"})");
    EXPECT_EQ(applyReasoningStreamEvent("x", both), "x+d");
    // Empty strings count as absent: with nothing else the old preview stays, and an empty delta
    // lets the message replace it.
    EXPECT_EQ(applyReasoningStreamEvent("keep", parse(R"({"delta":"","text":""})")), "keep");
    EXPECT_EQ(applyReasoningStreamEvent("keep", parse(R"({"delta":"","message":"m"})")), "m");
    EXPECT_EQ(applyReasoningStreamEvent("keep", parse(R"({"text":7})")), "7");

    const QString long9000 = QString(1000, QLatin1Char('x')) + QString(8000, QLatin1Char('y'));
    EXPECT_EQ(applyReasoningStreamEvent("old", eventWithText("text", long9000)), QString(8000, QLatin1Char('y')));
}

TEST(ReasoningPreview, TailNeverStartsWithALoneLowSurrogate) {
    // 8,001 units: a pair, then 7,999 units; the 8,000-unit tail would begin
    // at the pair's second half.
    const QString text = QString::fromUcs4(U"\U0001F600") + QString(7999, QLatin1Char('z'));
    const QString tail = reasoningPreviewTail(text);
    // The lone half is dropped as well, which leaves 7,999 units rather than 8,000.
    EXPECT_EQ(tail.size(), 7999);
    EXPECT_FALSE(tail.front().isLowSurrogate());
}

TEST(PermissionApprovalState, ReadsPayloadsWithLenientFlags) {
    EXPECT_FALSE(
        permissionApprovalStateFromEvent(parse(R"({"type":"permission_pending","pending_id":"p","task_id":"t"})")));
    EXPECT_FALSE(permissionApprovalStateFromEvent(parse(R"({"type":"other","pending_id":"p"})")));

    // The payload is found inside the wrapped event, and its keys mix snake and camel case. The
    // missing action gets its default, and the expiry given as text becomes a number.
    const auto nested = permissionApprovalStateFromEvent(parse(
        R"({"type":"stream","event":{"type":"x","permission_pending":{"pending_id":"p","task_id":"t","request_id":"r",)"
        R"("policy_decision":"ask","proposedExecutionSummary":"do it","expires_at":"1700000000000"}}})"));
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->action, "workspace_action");
    EXPECT_EQ(nested->policyDecision, "ask");
    EXPECT_EQ(nested->message, "do it");
    EXPECT_EQ(nested->expiresAt, 1700000000000);
    EXPECT_EQ(nested->status, "permission_pending");

    struct Case {
        const char* value;  // JSON, or nullptr for absent
        bool expected;
    };
    // Surrounding spaces do not matter. A missing or unknown value such as "maybe" reads as true,
    // so doubt leads to a confirmation rather than past it.
    for (const Case c : {Case{R"("no")", false}, Case{nullptr, true}, Case{R"("maybe")", true}, Case{R"(" 0 ")", false},
                         Case{"false", false}, Case{R"("YES")", true}}) {
        Json payload = parse(R"({"type":"permission_pending","pending_id":"p","task_id":"t","request_id":"r"})");
        if (c.value) payload["wouldRequireConfirmation"] = parse(c.value);
        const auto state = permissionApprovalStateFromEvent(payload);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->wouldRequireConfirmation, c.expected) << (c.value ? c.value : "absent");
    }
}

TEST(PermissionApprovalState, ExpiryAndStoredForm) {
    // The clock takes microseconds and expiresAt is in milliseconds: now is 1,700,000,000,000 ms.
    // An expiry one millisecond earlier has passed; one equal to now has not.
    ManualClock clock(1'700'000'000'000'000);
    PermissionApprovalState s;
    s.pendingId = "p";
    s.taskId = "t";
    s.requestId = "r";
    s.expiresAt = 1'699'999'999'999;
    EXPECT_TRUE(s.isExpired(&clock));
    s.expiresAt = 1'700'000'000'000;
    EXPECT_FALSE(s.isExpired(&clock));
    // The status alone makes a state expired, even when its time has not passed. copyWith() leaves
    // `s` as it was, so the dump below still shows permission_pending.
    PermissionApprovalState::Changes timeout;
    timeout.status = QStringLiteral("timeout");
    EXPECT_TRUE(s.copyWith(timeout).isExpired(&clock));
    s.error = "e";
    // The expired flag is worked out against the clock at the time of writing.
    EXPECT_EQ(
        dumpJson(s.toJson(&clock)),
        R"({"pending_id":"p","task_id":"t","request_id":"r","action":"workspace_action","risk":"unknown",)"
        R"("policyDecision":"unknown_review","message":"Action requires permission confirmation before execution.",)"
        R"("expires_at":1700000000000,"expired":false,"wouldBlock":false,"wouldRequireConfirmation":true,)"
        R"("submitting":false,"resolved":false,"executed":false,"status":"permission_pending","error":"e"})");
    PermissionApprovalState::Changes clear;
    clear.clearError = true;
    EXPECT_FALSE(s.copyWith(clear).error);
    PermissionApprovalState::Changes replace;
    replace.error = QStringLiteral("f");
    EXPECT_EQ(s.copyWith(replace).error, "f");
}

TEST(PermissionApprovalState, LiveResultsAndResumeEvents) {
    PermissionApprovalState s;
    // The cases start from a state that is submitting and holds an old error, so a result that
    // failed to clear or replace either would show.
    s.submitting = true;
    s.error = "old";
    struct Case {
        PermissionLiveResumeResult live;
        QString status;
        bool resolved;
        std::optional<QString> error;
        bool executed;
    };
    // A next status in the payload wins over the default of "approved" or "invalid". A denial
    // counts as resolved though it is not accepted, and its error is dropped; the other refusals
    // stay unresolved and keep the message or the payload's reason, if there is one. A time-out
    // uses the same text for status and error.
    const Case cases[] = {
        {{false, std::nullopt, std::nullopt, std::nullopt}, "invalid", false, std::nullopt, false},
        {{false, std::nullopt, std::nullopt, QStringLiteral("m")}, "invalid", false, QStringLiteral("m"), false},
        {{false, parse(R"({"reason":"why"})"), std::nullopt, std::nullopt},
         "invalid",
         false,
         QStringLiteral("why"),
         false},
        {{false, parse(R"({"next_status":"denied"})"), QStringLiteral("e"), std::nullopt},
         "denied",
         true,
         std::nullopt,
         false},
        {{true, parse(R"({"executed":"yes"})"), std::nullopt, std::nullopt}, "approved", true, std::nullopt, true},
        {{true, parse(R"({"nextStatus":"waiting"})"), std::nullopt, std::nullopt},
         "waiting",
         true,
         std::nullopt,
         false},
        {PermissionLiveResumeResult::timedOut(), "live_resume_timeout", false, QStringLiteral("live_resume_timeout"),
         false},
    };
    for (const Case& c : cases) {
        const auto next = applyPermissionLiveResumeResult(s, c.live);
        EXPECT_FALSE(next.submitting);
        EXPECT_EQ(next.status, c.status);
        EXPECT_EQ(next.resolved, c.resolved) << c.status.toStdString();
        EXPECT_EQ(next.error, c.error) << c.status.toStdString();
        EXPECT_EQ(next.executed, c.executed) << c.status.toStdString();
    }

    // The accepted flag is read from the result inside the wrapped event; with no next status it
    // resolves as approved and clears the old error.
    const auto accepted = applyPermissionResumeEvent(
        s,
        parse(
            R"({"type":"stream","event":{"type":"permission_resume_live","result":{"accepted":true,"executed":true}}})"));
    EXPECT_TRUE(accepted.resolved);
    EXPECT_EQ(accepted.status, "approved");
    EXPECT_TRUE(accepted.executed);
    EXPECT_FALSE(accepted.error);

    // With no next status the error text becomes the status too, and the text "1" counts as
    // executed.
    const auto refused = applyPermissionResumeEvent(s, parse(R"({"type":"x","error":"busy","executed":"1"})"));
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.status, "busy");
    EXPECT_EQ(refused.error, "busy");
    EXPECT_TRUE(refused.executed);

    const auto denied = applyPermissionResumeEvent(s, parse(R"({"next_status":"denied","message":"m"})"));
    EXPECT_TRUE(denied.resolved);
    EXPECT_FALSE(denied.error);
}

TEST(RuntimeInfo, ReadsModelsLevelsAndWindows) {
    // Of the six model entries, the one with an empty value and the bare string are dropped, which
    // leaves auto, m1, d2 and m3.
    const auto info = RuntimeInfo::fromEvent(parse(
        R"({"type":"runtime_info","model":"auto","context_window":128000.7,)"
        R"("catalog_available":true,"vision_available":"true",)"
        R"("models":[{"value":"auto"},{"value":""},"junk",{"value":"m1","label":"M1","deploymentId":"d1","contextWindow":64000},)"
        R"({"value":"d2","available":true},{"value":"m3","reasoningLevels":["low",3,"high"]}],)"
        R"("catalog_snapshot":{"gateway":{"defaultModel":"m1","autoPolicy":{"allowedReasoningLevels":["low",1]},)"
        R"("models":[{"deploymentId":"d1","reasoningLevels":["medium"]},{"deploymentId":"d2","reasoningLevels":["x"]}]}},)"
        R"("native_availability":{"browser":{"available":true,"reason":"ok"},"desktop":{"available":"yes","requires_system_permission":false}}})"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->contextWindow, 128000);
    EXPECT_TRUE(info->catalogAvailable);
    EXPECT_FALSE(info->visionAvailable);
    EXPECT_EQ(info->defaultModel, "m1");
    EXPECT_EQ(info->allowedReasoningLevels, QStringList{"low"});
    ASSERT_EQ(info->models.size(), 4);
    EXPECT_EQ(info->models[0].value, "auto");
    // auto needs no available flag, but it has no deployment in the snapshot and so no levels.
    EXPECT_TRUE(info->models[0].available);
    EXPECT_FALSE(info->models[0].reasoningLevels);
    EXPECT_EQ(info->models[1].reasoningLevels, QStringList{"medium"});
    EXPECT_EQ(info->models[1].contextWindow, 64000);
    EXPECT_FALSE(info->models[1].available);
    EXPECT_EQ(info->models[2].reasoningLevels, QStringList{"x"});  // looked up by value
    EXPECT_TRUE(info->models[2].available);
    EXPECT_EQ(info->models[3].reasoningLevels, (QStringList{"low", "high"}));
    EXPECT_EQ(info->nativeAvailability.browserAvailable, true);
    EXPECT_EQ(info->nativeAvailability.browserReason, "ok");
    // A value that is not a boolean stays unknown rather than becoming false.
    EXPECT_EQ(info->nativeAvailability.desktopAvailable, std::nullopt);
    EXPECT_EQ(info->nativeAvailability.desktopRequiresSystemPermission, false);
    EXPECT_EQ(info->nativeAvailability.desktopReason, std::nullopt);

    // Containers of the wrong type count as empty and the defaults apply.
    const auto bare = RuntimeInfo::fromEvent(parse(R"({"type":"runtime_info","models":{},"catalog_snapshot":[]})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->contextWindow, 16000);
    EXPECT_TRUE(bare->models.isEmpty());
    EXPECT_EQ(bare->model, "");
    EXPECT_FALSE(RuntimeInfo::fromEvent(parse(R"({"context_window":"128000"})")));
    EXPECT_FALSE(RuntimeInfo::fromEvent(parse(R"({"models":[{"value":"a","contextWindow":"1"}]})")));
    EXPECT_EQ(RuntimeNativeAvailability::fromJson(parse("[]")), RuntimeNativeAvailability{});
    EXPECT_EQ(RuntimeNativeAvailability::probeFailed().desktopReason, "native_probe_failed");
}

TEST(RuntimeMemorySummary, ReadsEntriesAndTheContextFraction) {
    EXPECT_FALSE(RuntimeMemorySummary::fromEvent(parse(R"({"type":"memory_other"})")));
    // Counts are read leniently: "12" gives 12 and 3.9 gives 3. The entry without an id and the
    // bare number are dropped, so two of the four recent entries remain.
    const auto summary = RuntimeMemorySummary::fromEvent(parse(
        R"({"type":"memory_summary","stats":{"total":"12"},"session":{"total":3.9},)"
        R"("recent":[{"id":"a","value":"v"},{"label":"no id"},{"id":"b","label":"L","value":5},7],)"
        R"("context":{"maxContextTokens":200000,"total":50000,"percent":90,"layers":{"system":"10","tools":2.5,"bad":"x"}}})"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->total, 12);
    EXPECT_EQ(summary->sessionTotal, 3);
    ASSERT_EQ(summary->recent.size(), 2);
    EXPECT_EQ(summary->recent[0].label, "memory");
    EXPECT_EQ(summary->recent[1].value, "5");
    EXPECT_EQ(summary->context.windowTokens, 200000);
    EXPECT_EQ(summary->context.estimatedTokens, 50000);
    // 50,000 of 200,000 tokens gives 0.25; the percent of 90 is ignored when both counts are
    // usable.
    EXPECT_DOUBLE_EQ(summary->context.fraction, 0.25);
    EXPECT_EQ(summary->context.layers.value("system"), 10);
    EXPECT_EQ(summary->context.layers.value("tools"), 2);
    // The entry is kept with 0: had it been dropped, the lookup would return -1.
    EXPECT_EQ(summary->context.layers.value("bad", -1), 0);

    struct Case {
        const char* context;
        double fraction;
    };
    // A percent above 1 is divided by 100, so 37 gives 0.37, while 0.37 stays as it is. An
    // estimate of 0 falls back to the percent. Results are held between 0 and 1: 300 of 200 tokens
    // gives 1, a percent of 250 gives 1 and -4 gives 0.
    for (const Case c :
         {Case{R"({"estimated_tokens":50000,"window_tokens":200000,"percent":5})", 0.25},
          Case{R"({"percent":37})", 0.37}, Case{R"({"percent":0.37})", 0.37}, Case{R"({"percent":"37"})", 0.37},
          Case{R"({"percent":"lots"})", 0}, Case{R"({"estimated_tokens":300,"window_tokens":200})", 1},
          Case{R"({"estimated_tokens":0,"window_tokens":200,"percent":250})", 1}, Case{R"({"percent":-4})", 0},
          Case{"{}", 0}}) {
        EXPECT_DOUBLE_EQ(RuntimeContextUsage::fromJson(parse(c.context)).fraction, c.fraction) << c.context;
    }
}
