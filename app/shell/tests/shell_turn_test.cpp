#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/accounts/live_billing_refresh.h"
#include "app/conversation/trace_text_rules.h"
#include "app/shell/tests/shell_turn_fixture.h"

namespace kelto {
namespace {

using test::TurnFixture;

// The file with what varies between runs (the temporary home, the account
// service's port, the storage key) put back as names.
QString normalised(QString text, TurnFixture& f, const QString& key) {
    // The path goes first and as a whole: if its digits happened to contain the port, replacing
    // the port before it would break the path up and it would no longer match.
    text.replace(f.home.path(), QStringLiteral("<home>"));
    text.replace(QString::number(f.accountService.port()), QStringLiteral("<port>"));
    text.replace(key, QStringLiteral("<key>"));
    // The controller stamps its stages on its own, real clock.
    static const QRegularExpression stages(QStringLiteral(
        R"((\\"(?:controller_handoff|runtime_resolved|tools_configured|process_started|)"
        R"(first_bridge_event|runtime_ready|model_request_sent|first_public_content|process_exited)\\":)\d+)"));
    // The timeline is JSON kept as a string inside the stored JSON, so its quotes appear as \" and
    // the pattern looks for that backslash. Group 1 keeps the stage name and only the digits go:
    // \"runtime_ready\":412 becomes \"runtime_ready\":<ms>.
    text.replace(stages, QStringLiteral("\\1<ms>"));
    return text;
}

// Follows one turn with a permission pause in the middle and checks it from three sides: the
// messages on screen, the single request the runtime received, and the session file compared with
// a stored golden copy.
TEST(ShellTurnTest, AFullTurnBecomesTheTranscriptAndTheRequest) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    // Both settings are put in place before the send, because the run request asserted further
    // down has to carry them.
    f.settings().reasoningLevel = AppReasoningLevel::ultra;
    f.settings().permissionMode = PermissionMode::direct;
    f.send(QStringLiteral("写一份摘要 scenario:replay:full-turn"));
    // The scenario stops at its permission request. Answering before the shell shows it would
    // leave nothing to respond to, and `respondToPermission` is asserted to succeed.
    ASSERT_TRUE(f.statusIs(id, QStringLiteral("permission_required")));
    f.clock.advance(17);  // the next frame: the first answer text is on screen
    ASSERT_TRUE(f.runtime().respondToPermission(QStringLiteral("allow_once"), id));
    ASSERT_TRUE(f.idle(id));
    // `idle` only says that the run is over. The session file is written through a chain of its
    // own, which has to drain before the file is read below.
    ASSERT_TRUE(test::spinUntil([&] { return f.conversations().writeChain().isIdle(); }));

    const QList<ChatMessage> messages = f.messagesOf(id);
    // One turn leaves the user's text, a pipeline message whose text is the encoded timeline, and
    // the answer, in that order.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].kind, ChatMessageKind::user);
    EXPECT_EQ(messages[0].text, "写一份摘要 scenario:replay:full-turn");
    const Json pipeline = parseJson(messages[1].text.toUtf8());
    EXPECT_EQ(pipeline["endStatus"], "completed");
    EXPECT_TRUE(pipeline["requestTimings"].contains("first_public_render"));
    EXPECT_EQ(messages[2].author, "Kelto");
    EXPECT_EQ(messages[2].text, "摘要已写好，见 summary.md。");
    EXPECT_EQ(messages[2].taskId, "task-full-1");
    EXPECT_EQ(messages[2].artifactDir, "artifacts/run-full");
    EXPECT_EQ(messages[2].runtimeState, "completed");

    const RuntimeUiState runtime = f.runtimeOf(id);
    EXPECT_EQ(runtime.route, "single");
    EXPECT_EQ(runtime.status, "completed");
    EXPECT_EQ(runtime.turnTokenSummary, "本次 1.8k tok");

    const QList<Json> requests = f.runRequests();
    ASSERT_EQ(requests.size(), 1);
    const Json& request = requests[0];
    // The storage key is needed twice: it is the middle part of the session id, between "gui-" and
    // the conversation id, and it is what `normalised` replaces in the stored file.
    const std::optional<AccountStorageIdentity> identity =
        f.state->accountSwitch().identityForAccount(f.auth->currentAccount());
    ASSERT_TRUE(identity);
    EXPECT_EQ(request["sessionId"], ("gui-" + identity->key() + "-" + id).toStdString());
    EXPECT_EQ(request["model"], "m1");  // the catalog's default, as the composer shows it
    EXPECT_EQ(request["reasoningLevel"], "ultra");
    EXPECT_EQ(request["permissionMode"], "direct");
    EXPECT_EQ(request["preflightAlreadyDone"], true);
    EXPECT_TRUE(request["topicMemoryPrompt"].is_object());
    EXPECT_EQ(request["topicMemoryPrompt"]["budget"], 500);

    const QString file = test::await(f.conversations().sessionStore().file());
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QString actual = normalised(QString::fromUtf8(stored.readAll()), f, identity->key());
    const QString goldenFile = test::sourceDir() + "/app/shell/tests/data/full-turn-session-state.json";
    // KELTO_UPDATE_GOLDEN=1 writes the file anew after a deliberate change.
    if (qEnvironmentVariableIsSet("KELTO_UPDATE_GOLDEN")) test::writeFile(goldenFile, actual.toUtf8());
    // With the variable set this reads back what was just written, so the comparison holds by
    // itself; only a run without it checks the file. Both sides are trimmed, so a final newline
    // makes no difference.
    const QByteArray golden = test::readFile(goldenFile);
    EXPECT_EQ(actual.trimmed().toStdString(), golden.trimmed().toStdString());
}

// ---- the event table -------------------------------------------------------

const QString kMarker =
    QStringLiteral(R"({"type":"stream","event":{"type":"step_started","step_id":"mark","action":"read_text",)"
                   R"("target":"marker.md"}})");
// Keeps the run open until an abort arrives, so that a row's effect is looked at in mid-run,
// before the end of the turn puts its own status and summary over it. A scenario ending this way
// has to be stopped by the test.
const QString kHold = QStringLiteral(R"({"wait":"abort"})");

// Matches a part of the text in the id, title or either detail of an item. Used with marker.md it
// tells that the scenario has been read up to the marker, and so that the lines before it have
// been handled.
bool traceMentions(const RuntimeUiState& runtime, const QString& text) {
    for (const RuntimeTraceItem& item : runtime.trace) {
        if (item.id.contains(text) || item.title.contains(text) || item.detail.contains(text) ||
            item.displayDetail.contains(text)) {
            return true;
        }
    }
    return false;
}

// Looks through the whole conversation, not just the last turn, and wants the exact text. Rows of
// the event table share one conversation, so each answer they look for needs wording of its own.
bool hasAnswer(TurnFixture& f, const QString& id, const QString& text) {
    for (const ChatMessage& m : f.messagesOf(id)) {
        if (m.kind == ChatMessageKind::assistant && m.text == text) return true;
    }
    return false;
}

// The name serves three times: as the key of the scenario, as the end of the prompt that selects
// it, and as the trace label of a failure. A row that sets `first` must have `kPause` among its
// lines, or the wait for the permission request runs out.
struct EventRow {
    const char* name;
    QStringList lines;
    // True once the row's effect is there (checked until it is, or a timeout).
    std::function<bool(TurnFixture&, const QString&)> shows;
    // When set: true at the scenario's pause (a permission request the test
    // then allows), before the rest of the row.
    std::function<bool(TurnFixture&, const QString&)> first = {};
};

// Two scenario lines in one string: the lines of a scenario are joined with newlines when it is
// written, so the embedded newline gives the request and the wait a line each.
const QString kPause = QStringLiteral(R"({"type":"permission_request","request":{"id":"pause"}})"
                                      "\n"
                                      R"({"wait":"permission_response"})");

// All rows run one after another in the same shell and conversation, which saves a sign-in per row
// but means that each row must tell its own effect from what the rows before it left.
TEST(ShellTurnTest, EventTable) {
    const QString handoffBody = QStringLiteral(
        "请在已打开的 Kelto 隔离浏览器中完成登录、验证码或人工判断。完成后点击“操作完成，交回 "
        "Kelto”，任务会从同一页面继续。");
    // `value` returns an empty prompt when there is none yet, so a check made too early just fails
    // and is tried again. The maps are read afresh on each call for the same reason.
    auto prompt = [](TurnFixture& f, const QString& id, bool permission) {
        const auto& prompts = permission ? f.turns().permissionPrompts : f.turns().clarificationPrompts;
        return prompts.value(id);
    };
    // Builds the check for a clarification row; body and helper are captured by copy because the
    // check outlives this call. The four rows using it fix the order of preference: question, then
    // reason, then prompt (the number 42 becomes "42"), then a fixed sentence when the request has
    // none of them.
    auto clarified = [prompt](const QString& body) {
        return [prompt, body](TurnFixture& f, const QString& id) {
            return f.turns().clarificationWaiting.contains(id) && prompt(f, id, false).title == "需要补充信息" &&
                   prompt(f, id, false).body == body && f.runtimeOf(id).taskSummary == body;
        };
    };
    // The two account rows show that usage is given as the share left, from numbers or numeric
    // strings alike: 250 used of "1000" leaves 75 percent, and "10" remaining of 40 is 25 percent,
    // the given remainder counting rather than the 1 used.
    std::vector<EventRow> rows = {
        {"strategy",
         {R"({"type":"execution_strategy"})", kHold},
         [](TurnFixture& f, const QString& id) {
             // An event with neither a requested nor a resolved strategy reads as automatic mode
             // that settled on the single route.
             const RuntimeUiState r = f.runtimeOf(id);
             return r.taskSummary == "自动模式 · 单线 Agent" && r.route == "single" &&
                    traceMentions(r, "自动 → 单线 Agent");
         }},
        {"strategy-cluster",
         {R"({"type":"execution_strategy","requested":"cluster","resolved":"cluster"})", kHold},
         [](TurnFixture& f, const QString& id) {
             return f.runtimeOf(id).taskSummary == "集群模式 · Agent 集群" && f.runtimeOf(id).route == "cluster";
         }},
        {"handoff",
         {R"({"type":"permission_request","request":{"id":"h1","action":"browser","reason":"browser_user_handoff"}})",
          kHold},
         [=](TurnFixture& f, const QString& id) {
             // The reason browser_user_handoff replaces the usual action title and the reason text
             // with fixed wording, while the run waits as for any other permission.
             return f.turns().permissionWaiting.contains(id) && prompt(f, id, true).title == "浏览器已交给你" &&
                    prompt(f, id, true).body == handoffBody && f.runtimeOf(id).status == "permission_required";
         }},
        {"permission",
         {R"({"type":"permission_request","request":{"id":"p1","action":"write_text","target":"a.md","reason":" 要写文件 "}})",
          kHold},
         [=](TurnFixture& f, const QString& id) {
             // Title and summary are made from action and target, the reason loses its outer
             // blanks, and the request id p1 comes back in the trace as permission-p1.
             return prompt(f, id, true).title == "权限请求：write_text → a.md" &&
                    prompt(f, id, true).body == "要写文件" && f.runtimeOf(id).taskSummary == "write_text → a.md" &&
                    traceMentions(f.runtimeOf(id), "permission-p1");
         }},
        {"clarify-question",
         {R"({"type":"clarification_request","request":{"question":"多长？","reason":"R","prompt":"P"}})", kHold},
         clarified("多长？")},
        {"clarify-reason",
         {R"({"type":"clarification_request","request":{"reason":"R","prompt":"P"}})", kHold},
         clarified("R")},
        {"clarify-prompt", {R"({"type":"clarification_request","request":{"prompt":42}})", kHold}, clarified("42")},
        {"clarify-none",
         {R"({"type":"clarification_request","request":{"id":"c1"}})", kHold},
         clarified("Kelto 需要你补充信息后才能继续。")},
        {"account-used",
         {R"({"type":"account_status","service":{"window_used":250,"window_quota":"1000"}})", kHold},
         [](TurnFixture& f, const QString& id) { return f.runtimeOf(id).usageSummary == "percent 75"; }},
        {"account-remaining",
         {R"({"type":"account_status","service":{"used":1,"quota":40,"remaining":"10"}})", kHold},
         [](TurnFixture& f, const QString& id) { return f.runtimeOf(id).usageSummary == "percent 25"; }},
        {"estimate",
         {R"({"type":"context_usage","usage":{"total":1000,"maxContextTokens":128000}})",
          R"({"type":"context_usage","usage":{"total":1200,"maxContextTokens":8000,"isEstimated":true}})", kHold},
         [](TurnFixture& f, const QString& id) {
             // An estimated figure moves the token count from 1000 to 1200 but must not touch the
             // window: it stays at the 128000 reported before, not the estimate's 8000.
             const RuntimeUiState r = f.runtimeOf(id);
             return r.contextEstimatedTokens == 1200 && r.contextWindowTokens == 128000 &&
                    r.contextUsageSource == ContextUsageSource::memorySummary;
         }},
        {"provider-window",
         {R"({"type":"context_usage","usage":{"total":1000,"maxContextTokens":128000}})",
          R"({"type":"context_usage","usage":{"total":1300,"maxContextTokens":64000,"turnTokens":12}})", kHold},
         [](TurnFixture& f, const QString& id) {
             // Without the estimate flag the later event replaces both figures, so the window
             // shrinks from 128000 to 64000, and its turnTokens fill the turn's token line.
             const RuntimeUiState r = f.runtimeOf(id);
             return r.contextEstimatedTokens == 1300 && r.contextWindowTokens == 64000 &&
                    r.turnTokenSummary == "本次 12 tok";
         }},
        {"role-restart",
         {R"({"type":"stream","event":{"type":"message.delta","text":"草稿答案","stream_id":"a1","display":{"target":"answer"}}})",
          kPause, R"({"type":"stream","event":{"type":"role_started","role":"SingleAgent","stream_id":"a1"}})", kMarker,
          kHold},
         [](TurnFixture& f, const QString& id) {
             // A role starting again on stream a1 withdraws the draft written to that stream. A
             // missing answer alone proves little, so `first` has seen the draft on screen and the
             // marker shows that the restart was read.
             return traceMentions(f.runtimeOf(id), "marker.md") && !hasAnswer(f, id, "草稿答案") &&
                    !f.turns().answerStreaming.contains(id);
         },
         [](TurnFixture& f, const QString& id) { return hasAnswer(f, id, "草稿答案"); }},
        {"discard-other",
         {R"({"type":"stream","event":{"type":"message.delta","text":"留下的答案","stream_id":"a2",)"
          R"("display":{"target":"answer"}}})",
          R"({"type":"stream","event":{"type":"message.discard","stream_id":"another"}})", kMarker, kHold},
         [](TurnFixture& f, const QString& id) {
             // The discard names another stream, so the answer of a2 has to survive. The marker
             // follows the discard in the scenario; without it the check could pass before the
             // discard arrived.
             return traceMentions(f.runtimeOf(id), "marker.md") && hasAnswer(f, id, "留下的答案");
         }},
        {"failed-partial",
         {R"({"type":"stream","event":{"type":"message.delta","text":"半截答案","stream_id":"a3",)"
          R"("display":{"target":"answer"}}})",
          kPause,
          R"({"type":"result","result":{"state":"failed","answer":"模型服务超时","failureCode":"model_timeout"}})"},
         [](TurnFixture& f, const QString& id) {
             // This scenario ends by itself with a failed result. The half-written answer gives
             // way to the user-facing form of the failure text, and the queue is paused so that
             // nothing waiting goes out after a failure.
             return !f.running(id) && !hasAnswer(f, id, "半截答案") &&
                    hasAnswer(f, id, userFacingRuntimeFailureText("模型服务超时")) &&
                    f.conversations().queuePaused.contains(id) && f.runtimeOf(id).status == "failed";
         },
         [](TurnFixture& f, const QString& id) { return hasAnswer(f, id, "半截答案"); }},
        {"no-tokens",
         {R"({"type":"result","result":{"state":"completed","answer":"没有用量"}})"},
         [](TurnFixture& f, const QString& id) {
             // A result without usage figures gets a line saying there is no token data, rather
             // than a count of zero.
             return !f.running(id) && f.runtimeOf(id).turnTokenSummary == "本次无 token 数据" &&
                    hasAnswer(f, id, "没有用量");
         }},
        // Malformed events change nothing; the marker shows they were read.
        {"bad-input",
         {R"({"type":"stream"})", R"({"type":"stream","event":"text"})", R"({"type":"context_usage"})",
          R"({"type":"context_usage","usage":[1]})", R"({"type":"result"})", R"({"type":"result","result":"done"})",
          R"({"type":"account_status","service":{"window_used":"lots","window_quota":"many"}})",
          R"({"type":"runtime_graph_summary","summary":7})", R"({"type":"no_such_event","x":1})", R"({"type":7})",
          kMarker, kHold},
         [](TurnFixture& f, const QString& id) {
             // The usage figure was planted by the loop before this row, so it shows that the
             // unreadable quota changed nothing. The status is still running and no turn result is
             // held, because neither malformed result may end the turn.
             const RuntimeUiState r = f.runtimeOf(id);
             return traceMentions(r, "marker.md") && r.status == "running" && r.usageSummary == "percent 25" &&
                    r.turnTokenSummary == "本次 token 统计中" && r.contextWindowTokens == 128000 &&
                    !f.turns().turnResults.contains(id);
         }},
    };
    QHash<QString, QStringList> scenarios;
    for (const EventRow& row : rows) scenarios.insert(row.name, row.lines);
    // An 8 MB answer delta streams like any other.
    const QString huge(qsizetype{8} * 1024 * 1024, QLatin1Char('x'));
    // The line is put together by hand around 8,388,608 letters x, which need no JSON escaping, so
    // the whole delta remains one valid scenario line.
    scenarios.insert(QStringLiteral("huge-delta"),
                     {QStringLiteral(R"({"type":"stream","event":{"type":"message.delta","text":")") + huge +
                          QStringLiteral(R"(","stream_id":"big","display":{"target":"answer"}}})"),
                      kMarker, kHold});
    // Its lines went straight into `scenarios`, so the row carries none; after the loop above
    // nothing reads them from the row any more.
    rows.push_back({"huge-delta", {}, [huge](TurnFixture& f, const QString& id) {
                        return traceMentions(f.runtimeOf(id), "marker.md") && hasAnswer(f, id, huge);
                    }});
    // Declared before the fixture so that it is destroyed after it: the runtime is started from
    // the copy in this folder.
    QTemporaryDir dir;
    TurnFixture f(test::standinWithScenarios(dir, scenarios));
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    for (const EventRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A prompt left by an earlier row could satisfy the check of a later one, since all
        // clarification rows share a title.
        f.turns().permissionPrompts.clear();
        f.turns().clarificationPrompts.clear();
        if (QString(row.name) == "bad-input") {
            // Figures the malformed events must leave alone.
            RuntimeUiState r = f.runtimeOf(id);
            r.usageSummary = QStringLiteral("percent 25");
            f.conversations().setRuntimeForProject(id, r);
        }
        // Taken before the send, so the wait below ends only when this row's turn has begun.
        // Otherwise the check could look at the state the previous row left.
        const qint64 turn = f.turns().runSequence.value(id);
        f.send(QStringLiteral("row scenario:replay:") + row.name);
        EXPECT_TRUE(test::spinUntil([&] { return f.turns().runSequence.value(id) > turn; }));
        if (row.first) {
            // Both conditions belong together: the pause has been reached and what came before it
            // is on screen. Only then is the permission given, which lets the rest of the scenario
            // play.
            EXPECT_TRUE(test::spinUntil([&] { return f.turns().permissionWaiting.contains(id) && row.first(f, id); }));
            EXPECT_TRUE(f.runtime().respondToPermission(QStringLiteral("allow_once"), id));
        }
        const bool shown = test::spinUntil([&] { return row.shows(f, id); }, 15000);
        EXPECT_TRUE(shown);
        if (!shown) {
            const RuntimeUiState r = f.runtimeOf(id);
            ADD_FAILURE() << "status " << r.status.toStdString() << ", summary " << r.taskSummary.toStdString()
                          << ", usage " << r.usageSummary.toStdString() << ", trace items " << r.trace.size();
        }
        // Rows that end with a result are already over here; the held ones need the stop.
        if (f.running(id)) detach(f.state->turn().cancelActiveRun(), QStringLiteral("row stop"));
        // Fatal, unlike the checks above: with this run still going, the next row's send would
        // join the queue instead of starting a turn.
        ASSERT_TRUE(f.idle(id));
    }
}

// ---- stops, requests and the thinking line ----------------------------------

// The last pipeline message's timeline.
Json lastTimeline(TurnFixture& f, const QString& id) {
    // Searches from the newest message back. With no pipeline message it returns a null value,
    // which differs from any expected end status, so the calling check fails.
    const QList<ChatMessage> messages = f.messagesOf(id);
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->kind == ChatMessageKind::pipeline) return parseJson(it->text.toUtf8());
    }
    return Json();
}

TEST(ShellTurnTest, AStoppedTurnKeepsItsAnswerAndOnlyTheTimelineSeesLaterEvents) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    f.send(QStringLiteral("构建 scenario:replay:until-stopped"));
    // The stop must come after some answer is on screen, or there would be nothing for the stopped
    // turn to keep.
    ASSERT_TRUE(test::spinUntil([&] { return hasAnswer(f, id, "正在构建"); }));
    detach(f.state->turn().cancelActiveRun(), QStringLiteral("test stop"));
    // Checked with no event loop in between: the request to stop has to be noted at once, because
    // events that arrive from here on are judged by it.
    ASSERT_TRUE(f.turns().cancelRequested.contains(id));

    // An event that arrives after the stop: the timeline takes it, nothing else.
    const RuntimeUiState before = f.runtimeOf(id);
    // Counted before the late event, which is then applied by a direct call. That places it
    // between the stop and the end of the run every time, which a scenario's timing could not
    // promise.
    const size_t entries = f.turns().timelines.value(id)->entries().size();
    f.state->runtimeEvents().applyRuntimeEvent(
        id, parseJson(QByteArray(R"({"type":"stream","event":{"type":"step_started","step_id":"late",)"
                                 R"("action":"read_text","target":"late.md"}})")));
    EXPECT_EQ(f.turns().timelines.value(id)->entries().size(), entries + 1);
    EXPECT_EQ(f.runtimeOf(id).trace, before.trace);
    EXPECT_EQ(f.runtimeOf(id).taskSummary, before.taskSummary);

    ASSERT_TRUE(f.idle(id));
    EXPECT_TRUE(hasAnswer(f, id, "正在构建"));
    // The note about the stop is a further answer after the partial one, so both are in the
    // conversation and the note comes last.
    EXPECT_EQ(f.lastAnswer(id)->text, "已请求停止本轮任务。");
    EXPECT_EQ(lastTimeline(f, id)["endStatus"], "cancelled");
    EXPECT_EQ(f.runtimeOf(id).status, "cancelled");
    EXPECT_EQ(f.runtimeOf(id).route, "stopped");
    EXPECT_TRUE(f.conversations().queuePaused.contains(id));
    ASSERT_FALSE(f.controls().isEmpty());
    EXPECT_EQ(f.controls().last()["type"], "abort");
}

// One run asks twice, first for a permission and then for a clarification, and continues after
// each reply without a second run request.
TEST(ShellTurnTest, PermissionAndClarificationRequestsWaitForTheUser) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    f.send(QStringLiteral("写摘要 scenario:replay:ask-turn"));
    ASSERT_TRUE(f.statusIs(id, QStringLiteral("permission_required")));
    EXPECT_EQ(f.turns().permissionPrompts.value(id).title, "浏览器已交给你");
    EXPECT_EQ(f.conversations().permissions.value(id), PermissionState::pending);
    ASSERT_TRUE(f.runtime().respondToPermission(QStringLiteral("allow_once"), id));

    ASSERT_TRUE(f.statusIs(id, QStringLiteral("clarification_required")));
    EXPECT_EQ(f.turns().clarificationPrompts.value(id).body, "摘要要写多长？");
    // The composer's next send answers the question instead of starting a run.
    f.send(QStringLiteral("三段"));
    ASSERT_TRUE(test::spinUntil([&] { return !f.turns().clarificationWaiting.contains(id); }));
    ASSERT_TRUE(f.idle(id));
    // The typed reply reached the runtime as a control, so the request count stays at one.
    EXPECT_EQ(f.runRequests().size(), 1);
    const QList<Json> controls = f.controls();
    // The first control is the permission reply and the second the clarification reply, in the
    // order the questions came.
    ASSERT_EQ(controls.size(), 2);
    EXPECT_EQ(controls[1]["type"], "clarification_response");
    EXPECT_EQ(controls[1]["answer"], "三段");
    QStringList users;
    for (const ChatMessage& m : f.messagesOf(id)) {
        if (m.kind == ChatMessageKind::user) users.append(m.text);
    }
    // The reply also counts as something the user said: it stands in the transcript beside the
    // prompt.
    EXPECT_EQ(users, (QStringList{"写摘要 scenario:replay:ask-turn", "三段"}));
    EXPECT_EQ(f.lastAnswer(id)->text, "好的，写三段。");
    EXPECT_EQ(f.runtimeOf(id).status, "completed");
}

TEST(ShellTurnTest, TwoThoughtLinesInARowBecomeOne) {
    QTemporaryDir dir;
    // The scenario plays this delta twice, with a pause after each and the matching done event
    // behind the pause, so the test decides how long each thought lasts.
    const QString think = QStringLiteral(R"({"type":"stream","event":{"type":"reasoning.delta","text":"想一想"}})");
    const QString done = QStringLiteral(R"({"type":"stream","event":{"type":"reasoning.done"}})");
    TurnFixture f(
        test::standinWithScenarios(dir, {{"think", {think, kPause, done, think, kPause, done, kMarker, kHold}}}));
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    f.send(QStringLiteral("想 scenario:replay:think"));
    // Each pause holds the thought for a while on the clock, then lets it end.
    for (int seconds : {2, 5}) {
        ASSERT_TRUE(test::spinUntil([&] { return f.turns().permissionWaiting.contains(id); }));
        // At the second pause the first thought is finished, so its line of 2 seconds is there by
        // itself. After the second thought there is again one line, which says 5 seconds: the
        // later line replaces the earlier one and the times are not added to 7.
        if (seconds == 5) {
            const QList<ProcessStreamEntry> first = f.turns().processEntries.value(id);
            ASSERT_EQ(first.size(), 1);
            EXPECT_EQ(first[0].text, "已思考 2 秒");
        }
        // Dropped by hand so that the next round waits for the second pause and does not take the
        // flag of the first for it.
        f.turns().permissionWaiting.remove(id);
        // The clock moves before the permission is given, because the done event is played only
        // after the reply. The thought therefore spans exactly 2000 or 5000 milliseconds.
        f.clock.advance(qint64{seconds} * 1000);
        ASSERT_TRUE(f.runtime().respondToPermission(QStringLiteral("allow_once"), id));
    }
    ASSERT_TRUE(test::spinUntil([&] { return traceMentions(f.runtimeOf(id), "marker.md"); }));
    const QList<ProcessStreamEntry> entries = f.turns().processEntries.value(id);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].text, "已思考 5 秒");
    detach(f.state->turn().cancelActiveRun(), QStringLiteral("test stop"));
    ASSERT_TRUE(f.idle(id));
}

// ---- the queue -----------------------------------------------------------------

QHash<QString, QStringList> queueScenarios() {
    // "held" stays busy until its permission is answered, which gives a test time to fill the
    // queue; "quick" ends as soon as it starts.
    return {{"held",
             {R"({"type":"stream","event":{"type":"task_started","task_id":"held"}})", kPause,
              R"({"type":"result","result":{"state":"completed","answer":"held done"}})"}},
            {"quick", {R"({"type":"result","result":{"state":"completed","answer":"quick done"}})"}}};
}

// In the order the runtime received them; a request without a goal gives an empty string, so
// positions still match the requests.
QStringList goals(TurnFixture& f) {
    QStringList out;
    for (const Json& request : f.runRequests()) out.append(jsonToQString(request.value("goal", std::string())));
    return out;
}

QStringList queuedTexts(TurnFixture& f, const QString& id) {
    QStringList out;
    for (const QueuedChatInput& input : f.conversations().queuedInputs.value(id)) out.append(input.text);
    return out;
}

// Each test begins with a first run held at its permission request, so whatever it sends next
// meets a busy conversation and is queued.
class ShellQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        f = std::make_unique<TurnFixture>(test::standinWithScenarios(dir, queueScenarios()));
        ASSERT_TRUE(f->start());
        id = f->active();
        f->send(QStringLiteral("一 scenario:replay:held"));
        // A text sent before the first run is under way could not be relied on to queue, so the
        // tests start from the pause.
        ASSERT_TRUE(test::spinUntil([&] { return f->turns().permissionWaiting.contains(id); }));
    }
    // The shell goes while `dir` still exists, since its runtime is started from the copy in
    // there.
    void TearDown() override { f.reset(); }

    // Sent from the composer while the conversation is busy.
    void queue(const QStringList& texts) {
        for (const QString& text : texts) f->send(text);
        // Compares the whole queue, so the helper expects it to be empty beforehand and the texts
        // to keep the order in which they were sent.
        ASSERT_TRUE(test::spinUntil([&] { return queuedTexts(*f, id) == texts; }));
        EXPECT_TRUE(f->conversations().composer.text().isEmpty());
    }
    // Looks the id up at the moment of the call. Positions shift when an entry leaves the queue,
    // and `at` needs the index to exist.
    QString entryId(int index) { return f->conversations().queuedInputs.value(id).at(index).id; }
    void finishHeld() {
        // The flag is cleared along with the reply, so that a later wait for a permission request
        // means a new one.
        f->turns().permissionWaiting.remove(id);
        ASSERT_TRUE(f->runtime().respondToPermission(QStringLiteral("allow_once"), id));
    }

    QTemporaryDir dir;
    std::unique_ptr<TurnFixture> f;
    QString id;
};

// A single release of the held run is enough: the end of each turn sends the next entry, oldest
// first.
TEST_F(ShellQueueTest, InputsSentDuringARunGoOutOneAfterAnother) {
    queue({"二 scenario:replay:quick", "三 scenario:replay:quick", "四 scenario:replay:quick"});
    EXPECT_EQ(f->runRequests().size(), 1);
    finishHeld();
    ASSERT_TRUE(test::spinUntil([&] { return f->runRequests().size() == 4 && !f->running(id); }, 30000));
    EXPECT_EQ(goals(*f), (QStringList{"一 scenario:replay:held", "二 scenario:replay:quick", "三 scenario:replay:quick",
                                      "四 scenario:replay:quick"}));
    EXPECT_TRUE(queuedTexts(*f, id).isEmpty());
    EXPECT_EQ(f->lastAnswer(id)->text, "quick done");
}

TEST_F(ShellQueueTest, SendingNowInterruptsAndAnInterruptionOfAnInterruptionChainsTheGoals) {
    queue({"二 scenario:replay:quick", "三 scenario:replay:held", "四 scenario:replay:quick"});
    ComposerQueueControls controls = f->state->queue().activeQueueControls();
    // Entry 1 is the third text, so it overtakes the second one, which stays in the queue.
    controls.sendNow(entryId(1));
    ASSERT_TRUE(test::spinUntil([&] { return f->runRequests().size() == 2; }, 20000));
    ASSERT_FALSE(f->controls().isEmpty());
    EXPECT_EQ(f->controls().last()["type"], "abort");
    const QString preamble = QString::fromUtf8(ShellTurn::kInterruptionPreamble);
    // The new run must know what it interrupted, so its goal holds the preamble, the original task
    // and the added request, each labelled.
    EXPECT_EQ(goals(*f)[1], preamble + "\n原任务：一 scenario:replay:held\n新增要求：三 scenario:replay:held");
    EXPECT_TRUE(hasAnswer(*f, id, "正在结束当前执行，随后接入插话。"));

    // The interruption runs (held); interrupting it carries both goals.
    ASSERT_TRUE(test::spinUntil([&] { return f->turns().permissionWaiting.contains(id); }));
    // The queue now holds the second and fourth texts, so index 1 is the fourth.
    f->state->queue().sendQueuedInputNow(id, entryId(1));
    ASSERT_TRUE(test::spinUntil([&] { return f->runRequests().size() == 3; }, 20000));
    // The preamble and the original task appear once and the new request is added at the end; the
    // earlier composite goal is not wrapped in another one.
    EXPECT_EQ(goals(*f)[2], preamble +
                                "\n原任务：一 scenario:replay:held\n新增要求：三 scenario:replay:held"
                                "\n新增要求：四 scenario:replay:quick");
    // (The stand-in picks the first scenario of a goal: this run holds too.)
    ASSERT_TRUE(test::spinUntil([&] { return f->turns().permissionWaiting.contains(id); }));
    finishHeld();
    // Then the one left waits its turn.
    ASSERT_TRUE(test::spinUntil([&] { return f->runRequests().size() == 4 && !f->running(id); }, 20000));
    // The text that was overtaken twice goes out last as an ordinary goal, without the preamble,
    // since it interrupts nothing.
    EXPECT_EQ(goals(*f)[3], "二 scenario:replay:quick");
}

TEST_F(ShellQueueTest, AStopPausesTheQueueAndResumeOrRemoveDecide) {
    queue({"二 scenario:replay:quick", "三 scenario:replay:quick"});
    detach(f->state->turn().cancelActiveRun(), QStringLiteral("test stop"));
    ASSERT_TRUE(f->idle(id));
    // There is no event to wait for when nothing should happen, so the loop runs for a moment to
    // give an unwanted send the chance to show.
    test::spinFor(100);
    EXPECT_EQ(f->runRequests().size(), 1);
    EXPECT_TRUE(f->state->queue().activeQueueControls().paused);

    // Removed while paused: nothing is sent.
    f->state->queue().removeQueuedInput(id, entryId(0));
    test::spinFor(100);
    EXPECT_EQ(f->runRequests().size(), 1);
    EXPECT_EQ(queuedTexts(*f, id), QStringList{"三 scenario:replay:quick"});

    // Resuming sends at once what is left. The removed entry must not turn up, so the second
    // request is the third text.
    f->state->queue().activeQueueControls().resume();
    ASSERT_TRUE(test::spinUntil([&] { return f->runRequests().size() == 2 && !f->running(id); }, 20000));
    EXPECT_EQ(goals(*f)[1], "三 scenario:replay:quick");
    EXPECT_FALSE(f->conversations().queuePaused.contains(id));
}

TEST_F(ShellQueueTest, EditsKeepWhatWouldLeaveNothingToSend) {
    queue({"二 scenario:replay:quick"});
    std::optional<QString> answer = QStringLiteral("   ");
    QStringList shown;
    // The editor refers to the local `answer` and `shown`, so every edit is awaited before the
    // test goes on. Changing `answer` between edits plays a blank, a changed and a cancelled
    // reply.
    f->state->queue().setEditor([&](QString text) -> QCoro::Task<std::optional<QString>> {
        shown.append(text);
        co_return answer;
    });
    test::await(f->state->queue().editQueuedInput(id, entryId(0)));
    EXPECT_EQ(queuedTexts(*f, id), QStringList{"二 scenario:replay:quick"});
    answer = QStringLiteral("  改过 scenario:replay:quick ");
    test::await(f->state->queue().editQueuedInput(id, entryId(0)));
    EXPECT_EQ(queuedTexts(*f, id), QStringList{"改过 scenario:replay:quick"});
    answer.reset();  // cancelled
    test::await(f->state->queue().editQueuedInput(id, entryId(0)));
    EXPECT_EQ(queuedTexts(*f, id), QStringList{"改过 scenario:replay:quick"});
    // The editor is offered the text as it stands in the queue. The blank reply changed nothing,
    // so the second time it is the same text; the third time it is the trimmed new one.
    EXPECT_EQ(shown,
              (QStringList{"二 scenario:replay:quick", "二 scenario:replay:quick", "改过 scenario:replay:quick"}));
    EXPECT_FALSE(f->turns().queueEditing.contains(id));
    finishHeld();
    ASSERT_TRUE(test::spinUntil([&] { return f->runRequests().size() == 2 && !f->running(id); }, 20000));
    EXPECT_EQ(goals(*f)[1], "改过 scenario:replay:quick");
}

// ---- the account's gate --------------------------------------------------------

void expireSoon(TurnFixture& f) {
    // Within the minute before expiry the token is refreshed first.
    f.clock.setEpochMicros(f.clock.epochMicros() + (3600 - 30) * 1'000'000LL);
}

void clearRecords(TurnFixture& f) {
    for (const QString& name : QDir(f.records.path()).entryList(QDir::Files)) QFile::remove(f.records.filePath(name));
}

// True once every runtime process started since the records were cleared is
// one of the shell's own one-shot commands (runtime information, catalogs,
// read again in the background after a sign-in, a sign-out or a new token)
// and no run request was sent.
::testing::AssertionResult startedOnlyCommands(TurnFixture& f) {
    const auto commandsOnly = [&] {
        // Each process leaves a started-* file and each one-shot command a line in request.jsonl.
        // Two starts with two command lines pass; a third start with no such line keeps the
        // condition false until the wait runs out. A missing request file counts as no commands.
        qsizetype commands = 0;
        QFile file(f.records.filePath(QStringLiteral("request.jsonl")));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : test::writtenLines(file))
                if (!line.trimmed().isEmpty() && parseJson(line).contains("command")) ++commands;
        }
        // At most: a command started before the records were cleared may
        // write its request line after.
        return QDir(f.records.path()).entryList({"started-*"}, QDir::Files).size() <= commands;
    };
    if (test::spinUntil(commandsOnly) && f.runRequests().isEmpty() &&
        !QFile::exists(f.records.filePath(QStringLiteral("claim.jsonl")))) {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    // On failure all recorded files are printed, as they tell which process was started and with
    // what.
    for (const QString& name : QDir(f.records.path()).entryList(QDir::Files))
        failure << name.toStdString() << ": " << test::readFile(f.records.filePath(name)).toStdString() << "\n";
    return failure;
}

TEST(ShellTurnTest, AStopWhileTheTokenIsRefreshedStartsNoRuntime) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    clearRecords(f);
    Json held = Json::object();
    held["status"] = 200;
    // Long enough that a loaded machine still stops the turn mid-refresh.
    held["headDelayMs"] = 3000;
    held["body"] = R"({"access_token":"access-r1","refresh_token":"refresh-r1","expires_in":3600})";
    f.accountService.script(QStringLiteral("/oauth/token"), held);
    // Moves the clock 3570 seconds on. The login's token lasts 3600, so 30 seconds are left and
    // the send has to refresh it before any run.
    expireSoon(f);
    f.send(QStringLiteral("写 scenario:replay:full-turn"));
    ASSERT_TRUE(test::spinUntil([&] { return f.turns().shellRunning.contains(id); }));
    // Stopped once the refresh is on its way, not before it was sent.
    ASSERT_TRUE(test::spinUntil(
        [&] { return f.accountService.requestsTo(QStringLiteral("/oauth/token")).size() == 1u; }, 2500));
    // The wait above gives up after 2500 milliseconds while the answer is held back for 3000, so
    // the stop comes with the refresh still open.
    detach(f.state->turn().cancelActiveRun(), QStringLiteral("test stop"));
    ASSERT_TRUE(f.idle(id));
    // The stop must not lead to a second refresh either.
    EXPECT_EQ(f.accountService.requestsTo(QStringLiteral("/oauth/token")).size(), 1u);
    EXPECT_TRUE(startedOnlyCommands(f));
    EXPECT_EQ(lastTimeline(f, id)["endStatus"], "cancelled");
    EXPECT_TRUE(f.conversations().queuePaused.contains(id));
}

TEST(ShellTurnTest, ARefreshAnswered502FailsAtOnceWithoutARuntime) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    clearRecords(f);
    Json down = Json::object();
    down["status"] = 502;
    down["body"] = "bad gateway";
    // Scripted before the clock moves, so that the refresh the send causes is the one that gets
    // the 502.
    f.accountService.script(QStringLiteral("/oauth/token"), down);
    expireSoon(f);
    f.send(QStringLiteral("写 scenario:replay:full-turn"));
    ASSERT_TRUE(test::spinUntil([&] { return f.runtimeOf(id).status == "failed"; }));
    const RuntimeUiState runtime = f.runtimeOf(id);
    EXPECT_EQ(runtime.route, "offline");
    EXPECT_EQ(runtime.taskSummary, "ZEMTREL 服务连接失败");
    EXPECT_FALSE(f.running(id));
    EXPECT_TRUE(startedOnlyCommands(f));
    // Fatal, because the lines below dereference the notice.
    ASSERT_TRUE(f.neighbours->notice);
    EXPECT_EQ(f.neighbours->notice->title, "Kelto 服务暂时不可用");
    EXPECT_EQ(f.neighbours->notice->tone, KeltoNoticeTone::danger);
    EXPECT_EQ(lastTimeline(f, id)["endStatus"], "failed");
    EXPECT_TRUE(f.conversations().queuePaused.contains(id));
}

TEST(ShellTurnTest, SignedOutTurnsFailAtTheGateWithoutAProcess) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    test::await(f.state->startup()->signOut());
    ASSERT_TRUE(test::spinUntil(
        [&] { return !f.state->accountSwitch().currentAccountId() && !f.state->accountSwitch().isSwitching(); }));
    clearRecords(f);
    // Read only after the sign-out has settled, since the active conversation may change with the
    // account.
    const QString id = f.active();
    f.send(QStringLiteral("你好 scenario:replay:full-turn"));
    ASSERT_TRUE(test::spinUntil([&] { return f.runtimeOf(id).status == "failed"; }));
    ASSERT_TRUE(f.lastAnswer(id));
    EXPECT_TRUE(f.lastAnswer(id)->text.contains("请先登录 ZEMTREL Account。")) << f.lastAnswer(id)->text.toStdString();
    ASSERT_TRUE(f.neighbours->notice);
    EXPECT_EQ(f.neighbours->notice->message, "请先登录 ZEMTREL Account。");

    // Calls the runtime step directly, past the gate that refused the sent text. It has to refuse
    // a signed-out user on its own, and its different wording shows which of the two answered.
    TurnRun run;
    run.projectId = id;
    run.runPrompt = run.promptText = QStringLiteral("你好");
    // The current token is used so that the refusal is about the missing account and not about an
    // overtaken turn.
    run.runToken = f.turns().runSequence.value(id);
    EXPECT_EQ(test::await(f.state->turn().runVornRuntime(run)), "请先登录 ZEMTREL Account，然后再使用 Kelto。");
    EXPECT_TRUE(startedOnlyCommands(f));
}

// ---- refusals ------------------------------------------------------------------

TEST(ShellTurnTest, RefusedTurnsAnswerWithTheirReasonAndStartNoProcess) {
    // Several reasons to refuse are tried in one shell. Each has to be undone before the next, or
    // the turn would be refused for the earlier reason, and the records are looked at once at the
    // end for all of them.
    TurnFixture f;
    ASSERT_TRUE(f.start());
    clearRecords(f);
    const QString id = f.active();

    AttachmentItem image;
    image.path = f.home.file("shot.png");
    test::writeFile(image.path, "png");
    f.conversations().composerAttachments = {image};
    ASSERT_TRUE(f.turn(QStringLiteral("看图")));
    EXPECT_EQ(f.lastAnswer(id)->text, "服务端图片理解路由不可用，图片尚未提交给模型。请刷新目录或联系管理员配置。");
    f.conversations().composerAttachments.clear();

    // A turn another one overtook.
    TurnRun run;
    run.projectId = id;
    run.runPrompt = run.promptText = QStringLiteral("旧的");
    // One behind the current sequence marks the run as overtaken, which is answered as a stopped
    // task.
    run.runToken = f.turns().runSequence.value(id) - 1;
    EXPECT_EQ(test::await(f.state->turn().runVornRuntime(run)), "任务已停止。");

    // Skills, once a Jorv profile resolves for the folder.
    f.jorv.service->statusText = QStringLiteral("ready");
    // The service fake answers authoring.resolve with an app and a contract, which puts the turn
    // into the specialised mode where ordinary skills are refused; any other call gets an empty
    // object.
    f.jorv.service->answer = [](const QString& method, const Json&) {
        return method == "authoring.resolve" ? Json{{"appId", "app-1"}, {"contractRef", "contract-1"}} : Json::object();
    };
    ComposerSkill skill;
    skill.path = QStringLiteral("/skills/a");
    LocalSkillRecord record;
    record.path = skill.path;
    f.neighbours->skillRecords = {record};
    f.conversations().chosenSkills.insert(id, {skill});
    ASSERT_TRUE(f.turn(QStringLiteral("用技能")));
    EXPECT_EQ(f.lastAnswer(id)->text, "当前任务使用专用创作或集群模式，无法指定普通技能。请编辑消息并移除技能后重试。");
    EXPECT_TRUE(f.jorv.log->contains(QStringLiteral("service.call authoring.resolve ") +
                                     QString::fromStdString(Json{
                                         {"workspaceRoot", f.runtimeOf(id).workspaceRoot.toStdString()},
                                         {"projectId",
                                          id.toStdString()}}.dump())))
        << f.jorv.log->join('\n').toStdString();
    // Signed out again, so that no profile resolves for the next turn and the refusal there comes
    // from the plug-in folder.
    f.jorv.service->statusText = QStringLiteral("signedOut");

    // A plug-in folder that is not the account's.
    ProjectItem plugin;
    plugin.id = QStringLiteral("plugin-demo");
    plugin.title = QStringLiteral("插件");
    f.conversations().projects.append(plugin);
    // `turn` sends to the active conversation, so the new project has to be active first; its
    // answer is then looked up under the project's own id.
    f.conversations().activeProjectId = plugin.id;
    ASSERT_TRUE(f.turn(QStringLiteral("做插件")));
    EXPECT_EQ(f.lastAnswer(plugin.id)->text, "插件创作工作区与当前账户不匹配，未启动普通执行。请从插件页重新创建。");

    EXPECT_TRUE(startedOnlyCommands(f));
}

TEST(ShellTurnTest, AnOvertakenTurnWritesNothing) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    clearRecords(f);
    Json held = Json::object();
    held["status"] = 200;
    held["headDelayMs"] = 600;
    held["body"] = R"({"access_token":"access-r1","refresh_token":"refresh-r1","expires_in":3600})";
    f.accountService.script(QStringLiteral("/oauth/token"), held);
    expireSoon(f);
    f.send(QStringLiteral("写 scenario:replay:full-turn"));
    ASSERT_TRUE(test::spinUntil([&] { return f.turns().shellRunning.contains(id); }));
    // Meanwhile the turn's run token moves on (a newer turn of the conversation).
    f.turns().runSequence[id] += 1;
    const qsizetype messages = f.messagesOf(id).size();
    // Well over the 600 milliseconds the refresh is held back, so the overtaken turn has had its
    // answer and the chance to write before the counts are compared.
    test::spinFor(1500);
    EXPECT_EQ(f.messagesOf(id).size(), messages);
    EXPECT_TRUE(f.runRequests().isEmpty());
}

// ---- helpers -----------------------------------------------------------------

TEST(ShellTurnHelpersTest, ReasoningLevels) {
    using L = AppReasoningLevel;
    // With no runtime information only the automatic level and ultra are offered, whatever the
    // model.
    EXPECT_EQ(reasoninglevels::forModel(std::nullopt, "m1"), (QList<L>{L::autoLevel, L::ultra}));
    RuntimeInfo info;
    RuntimeModelChoice model;
    model.value = QStringLiteral("m1");
    model.available = true;
    model.reasoningLevels = QStringList{"low", "high"};
    info.models = {model};
    const QList<L> levels = reasoninglevels::forModel(info, "m1");
    // The model's own levels come first in their order, and ultra is added although the model does
    // not list it.
    EXPECT_EQ(levels, (QList<L>{L::low, L::high, L::ultra}));
    // A level not on offer falls to the next lower one: xhigh to high, medium to low. It does not
    // climb to ultra, which is used only when asked for. Below the lowest there is nothing to fall
    // to, so off becomes low.
    EXPECT_EQ(reasoninglevels::effective(levels, L::xhigh), L::high);
    EXPECT_EQ(reasoninglevels::effective(levels, L::medium), L::low);
    EXPECT_EQ(reasoninglevels::effective(levels, L::ultra), L::ultra);
    EXPECT_EQ(reasoninglevels::effective(levels, L::off), L::low);
}

TEST(ShellTurnHelpersTest, AttachmentOnlyPrompts) {
    AttachmentItem comment;
    comment.path = QStringLiteral("/tmp/comment.json");
    comment.label = QStringLiteral("按钮改圆角");
    // Having an editor context, even an empty one, makes the attachment a design comment, which is
    // prompted for by its label. The plain file below is named by the last part of its path.
    comment.editorContext = Json::object();
    EXPECT_EQ(ShellTimelines::attachmentOnlyPrompt({comment}),
              "根据设计评论附件修改对应源文件，并重新渲染验证：设计评论 · 按钮改圆角");
    AttachmentItem file;
    file.path = QStringLiteral("/tmp/a.txt");
    EXPECT_EQ(ShellTimelines::attachmentOnlyPrompt({file}), "处理这些附件：a.txt");
}

TEST(ShellTurnTest, LiveBillingRunsWhileATimelineIsOpen) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    ShellTimelines& timelines = f.state->timelines();
    f.state->setState([&] {
        // Two timelines are opened so that closing one shows that billing depends on any being
        // open, not on the last one touched. The end status plays no part: a failed finish stops
        // it as well.
        timelines.startExecutionTimeline(QStringLiteral("a"));
        timelines.startExecutionTimeline(QStringLiteral("b"));
    });
    ASSERT_TRUE(f.state->liveBilling());
    EXPECT_TRUE(f.state->liveBilling()->isActive());
    f.state->setState([&] { timelines.finishExecutionTimeline(QStringLiteral("a"), QStringLiteral("completed")); });
    EXPECT_TRUE(f.state->liveBilling()->isActive());
    f.state->setState([&] { timelines.finishExecutionTimeline(QStringLiteral("b"), QStringLiteral("failed")); });
    EXPECT_FALSE(f.state->liveBilling()->isActive());
}

// The timeline's debounced save is written, not dropped, when the shell goes.
TEST(ShellTurnTest, APendingTimelineSaveIsWrittenAtDispose) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    f.send(QStringLiteral("构建 scenario:replay:until-stopped"));
    ASSERT_TRUE(test::spinUntil([&] { return hasAnswer(f, id, "正在构建"); }));
    // The run is left going and its timeline save is still waiting, so the save found at the end
    // cannot come from a finished turn.
    ASSERT_TRUE(test::spinUntil([&] { return f.state->timelines().hasPendingSave(id); }));
    const QString encoded = f.turns().timelines.value(id)->encode();
    // Taken before the dispose, to read the file back afterwards without going through the shell.
    const LocalSessionStore store = f.conversations().sessionStore();
    // The fixture's destructor disposes the state again, so a second dispose has to do no harm.
    f.state->dispose();
    ASSERT_TRUE(test::spinUntil([&] { return f.conversations().writeChain().isIdle(); }));
    const LocalSessionState stored = test::await(store.load(true));
    const LocalProjectSession* project = stored.findProject(id);
    ASSERT_TRUE(project);
    bool found = false;
    // The timeline is stored as the text of a message, so the saved one is found by comparing with
    // the encoding taken before the dispose.
    for (const LocalChatMessage& m : project->messages) found = found || m.text == encoded;
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kelto
