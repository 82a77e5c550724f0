#include <gtest/gtest.h>

#include "app/shell/shell_prompts.h"
#include "app/shell/tests/shell_turn_fixture.h"
#include "app/ui/string_table.h"

namespace kelto {
namespace {

using test::TurnFixture;

// The one-shot commands the runtime received, in order.
QList<Json> commands(TurnFixture& f, const char* name) {
    QList<Json> out;
    QFile file(f.records.filePath(QStringLiteral("request.jsonl")));
    // A file that cannot be opened counts as no commands, which lets a test ask before anything
    // has been sent.
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : test::writtenLines(file)) {
        // An empty line is not valid JSON and would fail in the parser.
        if (line.trimmed().isEmpty()) continue;
        const Json request = parseJson(line);
        if (request.value("command", "") == name) out.append(request);
    }
    return out;
}

QList<Json> controlsOfType(TurnFixture& f, const char* type) {
    QList<Json> out;
    for (const Json& c : f.controls()) {
        // A control matches by either key, so one helper serves both "permission_response" and
        // "permission_resume_live".
        if (c.value("type", "") == type || c.value("command", "") == type) out.append(c);
    }
    return out;
}

// Finds the first entry of kind "request" in the conversation's timeline, or null if there is no
// timeline or no such entry. The pointer is borrowed from the timeline, so read it before the run
// moves on.
const ExecutionEntry* requestEntry(TurnFixture& f, const QString& id) {
    const ExecutionTimeline* timeline = f.state->timelines().timeline(id);
    if (!timeline) return nullptr;
    for (const ExecutionEntry& e : timeline->entries()) {
        if (e.kind == QLatin1String("request")) return &e;
    }
    return nullptr;
}

TEST(ShellPromptsTest, GettersFallBackToTheirDefaults) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    ShellPrompts& prompts = f.state->prompts();
    const QString id = f.active();
    EXPECT_FALSE(prompts.activePermissionRequest());
    EXPECT_EQ(prompts.activeProjectPermissionTitle(), "权限请求");
    EXPECT_EQ(prompts.activeProjectPermissionBody(),
              "Kelto 请求访问工作区外资源。默认拒绝；你可以允许一次、拒绝，或补充更精确的访问边界。");
    // With nothing asked the state is denied, so a missing answer can never read as permission.
    EXPECT_EQ(prompts.activeProjectPermissionState(), PermissionState::denied);
    EXPECT_FALSE(prompts.activeProjectPermissionApproval());
    EXPECT_FALSE(prompts.activeClarificationRequest());
    EXPECT_EQ(prompts.activeProjectClarificationTitle(), "需要补充信息");
    EXPECT_EQ(prompts.activeProjectClarificationBody(), "Kelto 需要你补充信息后才能继续。");
    EXPECT_FALSE(prompts.activeSafetyWarning());

    // A prompt of another conversation is not the active one's.
    f.turns().permissionWaiting.insert(QStringLiteral("chat-other"));
    f.turns().permissionPrompts.insert(QStringLiteral("chat-other"), {QStringLiteral("别的"), QStringLiteral("别的")});
    EXPECT_FALSE(prompts.activePermissionRequest());
    EXPECT_EQ(prompts.activeProjectPermissionTitle(), "权限请求");
    // The waiting mark and the prompt's texts live in separate tables, and either can be set
    // without the other. The mark alone makes a request active, and the texts alone are enough for
    // the clarification title and body.
    f.turns().permissionWaiting.insert(id);
    f.turns().clarificationPrompts.insert(id, {QStringLiteral("问题"), QStringLiteral("多长？")});
    EXPECT_TRUE(prompts.activePermissionRequest());
    EXPECT_EQ(prompts.activeProjectClarificationTitle(), "问题");
    EXPECT_EQ(prompts.activeProjectClarificationBody(), "多长？");
}

TEST(ShellPromptsTest, AnAnswerReachesTheRunAndSettlesThePrompt) {
    // One answer and its expected traces. A null composer means the decision is given directly; a
    // null sentContext means the runtime must receive a JSON null, not an empty string.
    struct Row {
        const char* decision;
        const char* composer;  // for "provide_context": the composer's text
        const char* sentContext;
        PermissionState state;
        const char* status;
        const char* entryStatus;
    };
    const QString builtIn = QString::fromUtf8(ShellPrompts::kDefaultPermissionContext);
    // Denying and providing context both leave the permission denied, but the timeline tells them
    // apart: a refusal ends as "denied", a request met with context as "completed". An empty
    // composer sends the built-in text, and "  只读 a.md  " is sent trimmed.
    const Row rows[] = {
        {"approve", nullptr, nullptr, PermissionState::allowed, "permission_approved", "completed"},
        {"deny", nullptr, nullptr, PermissionState::denied, "permission_denied", "denied"},
        {"provide_context", "", ShellPrompts::kDefaultPermissionContext, PermissionState::denied, "permission_denied",
         "completed"},
        {"provide_context", "  只读 a.md  ", "只读 a.md", PermissionState::denied, "permission_denied", "completed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.decision) + " " + (row.composer ? row.composer : "-"));
        // A fresh fixture per row keeps the recorded controls apart, so the first
        // permission_response is the one this row sent.
        TurnFixture f;
        ASSERT_TRUE(f.start());
        const QString id = f.active();
        f.send(QStringLiteral("scenario:dialogue"));
        ASSERT_TRUE(f.statusIs(id, QStringLiteral("permission_required")));
        ShellPrompts& prompts = f.state->prompts();
        ASSERT_TRUE(prompts.activePermissionRequest());
        EXPECT_EQ(prompts.activeProjectPermissionState(), PermissionState::pending);
        if (row.composer) {
            f.conversations().composer.setText(QString::fromUtf8(row.composer));
            prompts.provideContextFromComposer();
            EXPECT_TRUE(f.conversations().composer.text().isEmpty());
        } else {
            prompts.respondToPermission(QString::fromUtf8(row.decision));
        }
        // From here to the wait below no events are processed: the prompt must be settled locally
        // without hearing from the runtime.
        EXPECT_FALSE(prompts.activePermissionRequest());
        EXPECT_EQ(prompts.activeProjectPermissionState(), row.state);
        EXPECT_EQ(f.runtimeOf(id).status, row.status);
        if (row.composer) {
            EXPECT_EQ(f.runtimeOf(id).taskSummary, S::permissionProvided());
        }
        const ExecutionEntry* entry = requestEntry(f, id);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->status, row.entryStatus);
        // The record appears once the runtime has received the answer, so it has to be waited for.
        ASSERT_TRUE(test::spinUntil([&] { return !controlsOfType(f, "permission_response").isEmpty(); }));
        const Json sent = controlsOfType(f, "permission_response").first();
        EXPECT_EQ(sent["id"], "perm-1");
        EXPECT_EQ(sent["action"], row.decision);
        if (row.sentContext) {
            EXPECT_EQ(sent["context"], row.sentContext);
        } else {
            EXPECT_TRUE(sent["context"].is_null());
        }
        ASSERT_TRUE(f.statusIs(id, QStringLiteral("clarification_required")));
        // The scenario goes on to ask a question. Answering it lets the run finish, and the last
        // answer then shows both replies, for example "deny/this".
        f.send(QStringLiteral("this"));
        ASSERT_TRUE(f.idle(id));
        EXPECT_EQ(f.lastAnswer(id)->text, QString::fromUtf8(row.decision) + QStringLiteral("/this"));
    }
}

TEST(ShellPromptsTest, AnAnswerTheRunCannotTakeAllowsNothingAndStillClears) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    // A prompt left over from a run that is gone.
    f.turns().permissionWaiting.insert(id);
    // Waiting and pending are planted by hand, with no run behind them to take an answer.
    f.conversations().permissions.insert(id, PermissionState::pending);
    const QString before = f.runtimeOf(id).status;
    ShellPrompts& prompts = f.state->prompts();
    // None of these is a decision the shell knows; even "allow" is not "approve". They must leave
    // the prompt standing.
    for (const char* word : {"perm:x", "allow", ""}) prompts.respondToPermission(QString::fromUtf8(word));
    EXPECT_TRUE(prompts.activePermissionRequest());  // not an answer at all
    // This word is valid, but there is no run to receive it. The prompt is cleared so that it
    // cannot stay stuck, yet the state becomes denied, because nothing was in fact allowed.
    prompts.respondToPermission(QStringLiteral("approve"));
    EXPECT_FALSE(prompts.activePermissionRequest());
    EXPECT_EQ(prompts.activeProjectPermissionState(), PermissionState::denied);
    // The status must not claim an approval either, and the runtime gets no control.
    EXPECT_EQ(f.runtimeOf(id).status, before);
    EXPECT_TRUE(f.controls().isEmpty());
}

TEST(ShellPromptsTest, SafetyWarningsShowWhileBusyAndSettleOnAnAnswer) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    ShellPrompts& prompts = f.state->prompts();
    f.send(QStringLiteral("scenario:replay:safety-warnings"));
    ASSERT_TRUE(f.statusIs(id, QStringLiteral("permission_required")));
    // The newest warning with a detail, blank ones passed over.
    ASSERT_TRUE(prompts.activeSafetyWarning());
    EXPECT_EQ(prompts.activeSafetyWarning()->id, "safety-a1");
    EXPECT_EQ(prompts.activeSafetyWarning()->detail, "将删除临时文件");

    // Answering settles the open warnings even when the answer is a refusal: "safety-a1" and
    // "safety-c3" become completed. "safety-b2" had failed and keeps that status.
    prompts.respondToPermission(QStringLiteral("deny"));
    QHash<QString, QString> statuses;
    for (const RuntimeTraceItem& item : f.runtimeOf(id).trace) statuses.insert(item.id, item.status);
    EXPECT_EQ(statuses.value("safety-a1"), "completed");
    EXPECT_EQ(statuses.value("safety-c3"), "completed");
    EXPECT_EQ(statuses.value("safety-b2"), "failed");  // a refusal stays
    ASSERT_TRUE(prompts.activeSafetyWarning());
    // With "safety-a1" completed, the choice falls to the failed "safety-b2", so a warning is
    // still shown while the run goes on.
    EXPECT_EQ(prompts.activeSafetyWarning()->id, "safety-b2");

    ASSERT_TRUE(f.statusIs(id, QStringLiteral("clarification_required")));
    f.send(QStringLiteral("继续"));
    ASSERT_TRUE(f.idle(id));
    // "safety-b2" was never settled; it disappears because the conversation is no longer busy.
    EXPECT_FALSE(prompts.activeSafetyWarning());  // only while busy
}

TEST(ShellPromptsTest, ALiveApprovalIsSubmittedOnceAndResolved) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    ShellPrompts& prompts = f.state->prompts();
    f.send(QStringLiteral("scenario:live-permission"));
    ASSERT_TRUE(test::spinUntil([&] { return prompts.activeProjectPermissionApproval().has_value(); }));
    EXPECT_EQ(prompts.activeProjectPermissionApproval()->pendingId, "pend-1");

    detach(prompts.submitPermissionApprovalDecision(id, QStringLiteral("approved")), QStringLiteral("test"));
    // The mark is set before the first wait inside the operation, so it is there as soon as
    // detach() returns. The guard against a second click depends on that.
    EXPECT_TRUE(prompts.activeProjectPermissionApproval()->submitting);
    // A second click while submitting is ignored.
    detach(prompts.submitPermissionApprovalDecision(id, QStringLiteral("denied")), QStringLiteral("test"));
    ASSERT_TRUE(test::spinUntil([&] { return prompts.activeProjectPermissionApproval()->resolved; }));
    const PermissionApprovalState done = *prompts.activeProjectPermissionApproval();
    EXPECT_FALSE(done.submitting);
    EXPECT_TRUE(done.executed);
    EXPECT_EQ(done.status, "approved");
    ASSERT_TRUE(f.idle(id));
    const QList<Json> resumes = controlsOfType(f, "permission_resume_live");
    // One control for two submissions shows that the second was dropped and not just delayed; the
    // run is already idle here.
    ASSERT_EQ(resumes.size(), 1);
    EXPECT_EQ(resumes[0]["decision"], "approved");
    EXPECT_EQ(resumes[0]["pendingId"], "pend-1");
    EXPECT_EQ(resumes[0]["reason"], "GUI approval card selected approved.");
    EXPECT_EQ(f.lastAnswer(id)->text, "resumed approved");

    // Resolved: a further decision sends nothing.
    f.turns().approvals.insert(id, done);
    // The resolved approval has been put back by hand, so it is the resolved mark that stops this
    // call and not a missing approval.
    detach(prompts.submitPermissionApprovalDecision(id, QStringLiteral("denied")), QStringLiteral("test"));
    EXPECT_EQ(controlsOfType(f, "permission_resume_live").size(), 1);
}

TEST(ShellPromptsTest, ALiveAnswerForAReplacedApprovalIsDropped) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    ShellPrompts& prompts = f.state->prompts();
    f.send(QStringLiteral("scenario:replay:live-permission-replaced"));
    ASSERT_TRUE(test::spinUntil([&] { return prompts.activeProjectPermissionApproval().has_value(); }));
    // This answers the first approval. The scenario replaces it with "pend-2" before the result is
    // in, so the result belongs to an approval that is no longer shown.
    detach(prompts.submitPermissionApprovalDecision(id, QStringLiteral("approved")), QStringLiteral("test"));
    ASSERT_TRUE(f.statusIs(id, QStringLiteral("clarification_required")));
    // Gives a late result time to arrive; without the pause, the checks could pass simply by being
    // early.
    test::spinFor(50);
    const PermissionApprovalState current = *prompts.activeProjectPermissionApproval();
    EXPECT_EQ(current.pendingId, "pend-2");
    // Matching by pending id keeps the old result away from the new approval, which must still be
    // open, with no error and no submission under way.
    EXPECT_FALSE(current.resolved);
    EXPECT_FALSE(current.submitting);
    EXPECT_FALSE(current.error);
    f.send(QStringLiteral("是"));
    ASSERT_TRUE(f.idle(id));
}

TEST(ShellPromptsTest, ALiveApprovalWhoseRunIsGoneReportsTheFailure) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    PermissionApprovalState approval;
    approval.pendingId = QStringLiteral("pend-9");
    approval.taskId = QStringLiteral("task-9");
    approval.requestId = QStringLiteral("req-9");
    // The approval is planted without a run, so the submission starts normally and fails when it
    // looks for one to resume.
    f.turns().approvals.insert(id, approval);
    ShellPrompts& prompts = f.state->prompts();
    detach(prompts.submitPermissionApprovalDecision(id, QStringLiteral("approved")), QStringLiteral("test"));
    ASSERT_TRUE(test::spinUntil([&] { return !prompts.activeProjectPermissionApproval()->submitting; }));
    const PermissionApprovalState after = *prompts.activeProjectPermissionApproval();
    // A failure ends the submission without resolving the approval, and the reason stays with it
    // for the card to show.
    EXPECT_FALSE(after.resolved);
    EXPECT_EQ(after.error.value_or(QString()), "live_resume_unavailable");
    // An unknown conversation has nothing to submit.
    detach(prompts.submitPermissionApprovalDecision(QStringLiteral("chat-none"), QStringLiteral("approved")),
           QStringLiteral("test"));
    // Looking up an unknown conversation must not leave an empty approval behind.
    EXPECT_FALSE(f.turns().approvals.contains(QStringLiteral("chat-none")));
}

TEST(ShellPromptsTest, TurningAGoalOffPausesItEvenWhenIdle) {
    TurnFixture f;
    // Has to be set before start(), where the fixture puts the shell together.
    f.ownPursuit = true;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    ShellPrompts& prompts = f.state->prompts();
    prompts.setPursuitGoalForProject(id, true);
    EXPECT_TRUE(prompts.pursuitGoalEnabled(id));
    // Nothing is expected, so there is no condition to wait for; a fixed pause gives an unwanted
    // command time to appear.
    test::spinFor(300);
    EXPECT_TRUE(commands(f, "goal_control").isEmpty());  // turning it on sends nothing
    prompts.setPursuitGoalForProject(id, false);
    EXPECT_FALSE(prompts.pursuitGoalEnabled(id));
    ASSERT_TRUE(test::spinUntil([&] { return !commands(f, "goal_control").isEmpty(); }));
    // The first command has been seen. The extra pause would reveal a duplicate before the count
    // is taken.
    test::spinFor(100);
    ASSERT_EQ(commands(f, "goal_control").size(), 1);
    const Json sent = commands(f, "goal_control").first();
    EXPECT_EQ(sent["action"], "pause");
    EXPECT_EQ(sent["reason"], "用户关闭追求目标。");
    // The pause must name the session and the workspace of this conversation, since no run is
    // active from which the runtime could take them.
    EXPECT_EQ(QString::fromStdString(sent["sessionId"].get<std::string>()), f.state->turn().scopedRuntimeSession(id));
    EXPECT_EQ(QString::fromStdString(sent["workspaceRoot"].get<std::string>()),
              f.conversations().activeRuntime.workspaceRoot);
    EXPECT_TRUE(f.neighbours->entries(QStringLiteral("pursuit")).isEmpty());

    // Signed out: nothing is sent.
    test::await(f.state->startup()->signOut());
    // Signing out also starts an account switch, and the call below should meet the settled,
    // signed-out state.
    ASSERT_TRUE(test::spinUntil([&] { return !f.state->accountSwitch().isSwitching(); }));
    prompts.setPursuitGoalForProject(id, false);
    test::spinFor(300);
    // The count still includes the pause sent before signing out, so one means that nothing was
    // added.
    EXPECT_EQ(commands(f, "goal_control").size(), 1);
}

}  // namespace
}  // namespace kelto
