#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/conversation/trace_text_rules.h"
#include "app/shell/tests/shell_turn_fixture.h"

namespace kelto {
namespace {

using test::TurnFixture;

// The file with what varies between runs (the temporary home, the account
// service's port, the storage key) put back as names.
QString normalised(QString text, TurnFixture& f, const QString& key) {
    text.replace(f.home.path(), QStringLiteral("<home>"));
    text.replace(QString::number(f.accountService.port()), QStringLiteral("<port>"));
    text.replace(key, QStringLiteral("<key>"));
    // The controller stamps its stages on its own, real clock.
    static const QRegularExpression stages(QStringLiteral(
        R"((\\"(?:controller_handoff|runtime_resolved|tools_configured|process_started|)"
        R"(first_bridge_event|runtime_ready|model_request_sent|first_public_content|process_exited)\\":)\d+)"));
    text.replace(stages, QStringLiteral("\\1<ms>"));
    return text;
}

TEST(ShellTurnTest, AFullTurnBecomesTheTranscriptAndTheRequest) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    f.settings().reasoningLevel = AppReasoningLevel::ultra;
    f.settings().permissionMode = PermissionMode::direct;
    f.send(QStringLiteral("写一份摘要 scenario:replay:full-turn"));
    ASSERT_TRUE(f.statusIs(id, QStringLiteral("permission_required")));
    f.clock.advance(17);  // the next frame: the first answer text is on screen
    ASSERT_TRUE(f.runtime().respondToPermission(QStringLiteral("allow_once"), id));
    ASSERT_TRUE(f.idle(id));
    ASSERT_TRUE(test::spinUntil([&] { return f.conversations().writeChain().isIdle(); }));

    const QList<ChatMessage> messages = f.messagesOf(id);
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
    const QByteArray golden = test::readFile(test::sourceDir() + "/app/shell/tests/data/full-turn-session-state.json");
    if (qEnvironmentVariableIsSet("DUMP"))
        QFile::remove("/tmp/actual.json"), test::writeFile("/tmp/actual.json", actual.toUtf8());
    EXPECT_EQ(actual.trimmed().toStdString(), golden.trimmed().toStdString());
}

// ---- the event table -------------------------------------------------------

const QString kMarker =
    QStringLiteral(R"({"type":"stream","event":{"type":"step_started","step_id":"mark","action":"read_text",)"
                   R"("target":"marker.md"}})");
const QString kHold = QStringLiteral(R"({"wait":"abort"})");

bool traceMentions(const RuntimeUiState& runtime, const QString& text) {
    for (const RuntimeTraceItem& item : runtime.trace) {
        if (item.id.contains(text) || item.title.contains(text) || item.detail.contains(text) ||
            item.displayDetail.contains(text)) {
            return true;
        }
    }
    return false;
}

bool hasAnswer(TurnFixture& f, const QString& id, const QString& text) {
    for (const ChatMessage& m : f.messagesOf(id)) {
        if (m.kind == ChatMessageKind::assistant && m.text == text) return true;
    }
    return false;
}

struct EventRow {
    const char* name;
    QStringList lines;
    // True once the row's effect is there (checked until it is, or a timeout).
    std::function<bool(TurnFixture&, const QString&)> shows;
    // When set: true at the scenario's pause (a permission request the test
    // then allows), before the rest of the row.
    std::function<bool(TurnFixture&, const QString&)> first = {};
};

const QString kPause = QStringLiteral(R"({"type":"permission_request","request":{"id":"pause"}})"
                                      "\n"
                                      R"({"wait":"permission_response"})");

TEST(ShellTurnTest, EventTable) {
    const QString handoffBody = QStringLiteral(
        "请在已打开的 Kelto 隔离浏览器中完成登录、验证码或人工判断。完成后点击“操作完成，交回 "
        "Kelto”，任务会从同一页面继续。");
    auto prompt = [](TurnFixture& f, const QString& id, bool permission) {
        const auto& prompts = permission ? f.turns().permissionPrompts : f.turns().clarificationPrompts;
        return prompts.value(id);
    };
    auto clarified = [prompt](const QString& body) {
        return [prompt, body](TurnFixture& f, const QString& id) {
            return f.turns().clarificationWaiting.contains(id) && prompt(f, id, false).title == "需要补充信息" &&
                   prompt(f, id, false).body == body && f.runtimeOf(id).taskSummary == body;
        };
    };
    const std::vector<EventRow> rows = {
        {"strategy",
         {R"({"type":"execution_strategy"})", kHold},
         [](TurnFixture& f, const QString& id) {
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
             return f.turns().permissionWaiting.contains(id) && prompt(f, id, true).title == "浏览器已交给你" &&
                    prompt(f, id, true).body == handoffBody && f.runtimeOf(id).status == "permission_required";
         }},
        {"permission",
         {R"({"type":"permission_request","request":{"id":"p1","action":"write_text","target":"a.md","reason":" 要写文件 "}})",
          kHold},
         [=](TurnFixture& f, const QString& id) {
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
             const RuntimeUiState r = f.runtimeOf(id);
             return r.contextEstimatedTokens == 1200 && r.contextWindowTokens == 128000 &&
                    r.contextUsageSource == ContextUsageSource::memorySummary;
         }},
        {"provider-window",
         {R"({"type":"context_usage","usage":{"total":1000,"maxContextTokens":128000}})",
          R"({"type":"context_usage","usage":{"total":1300,"maxContextTokens":64000,"turnTokens":12}})", kHold},
         [](TurnFixture& f, const QString& id) {
             const RuntimeUiState r = f.runtimeOf(id);
             return r.contextEstimatedTokens == 1300 && r.contextWindowTokens == 64000 &&
                    r.turnTokenSummary == "本次 12 tok";
         }},
        {"role-restart",
         {R"({"type":"stream","event":{"type":"message.delta","text":"草稿答案","stream_id":"a1",)"
          R"("display":{"target":"answer"}}})",
          kPause, R"({"type":"stream","event":{"type":"role_started","role":"SingleAgent","stream_id":"a1"}})", kMarker,
          kHold},
         [](TurnFixture& f, const QString& id) {
             return traceMentions(f.runtimeOf(id), "marker.md") && !hasAnswer(f, id, "草稿答案") &&
                    !f.turns().answerStreaming.contains(id);
         },
         [](TurnFixture& f, const QString& id) { return hasAnswer(f, id, "草稿答案"); }},
        {"discard-other",
         {R"({"type":"stream","event":{"type":"message.delta","text":"留下的答案","stream_id":"a2",)"
          R"("display":{"target":"answer"}}})",
          R"({"type":"stream","event":{"type":"message.discard","stream_id":"another"}})", kMarker, kHold},
         [](TurnFixture& f, const QString& id) {
             return traceMentions(f.runtimeOf(id), "marker.md") && hasAnswer(f, id, "留下的答案");
         }},
        {"failed-partial",
         {R"({"type":"stream","event":{"type":"message.delta","text":"半截答案","stream_id":"a3",)"
          R"("display":{"target":"answer"}}})",
          kPause,
          R"({"type":"result","result":{"state":"failed","answer":"模型服务超时","failureCode":"model_timeout"}})"},
         [](TurnFixture& f, const QString& id) {
             return !f.running(id) && !hasAnswer(f, id, "半截答案") &&
                    hasAnswer(f, id, userFacingRuntimeFailureText("模型服务超时")) &&
                    f.conversations().queuePaused.contains(id) && f.runtimeOf(id).status == "failed";
         },
         [](TurnFixture& f, const QString& id) { return hasAnswer(f, id, "半截答案"); }},
        {"no-tokens",
         {R"({"type":"result","result":{"state":"completed","answer":"没有用量"}})"},
         [](TurnFixture& f, const QString& id) {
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
             const RuntimeUiState r = f.runtimeOf(id);
             return traceMentions(r, "marker.md") && r.status == "running" && r.usageSummary == "percent 25" &&
                    r.turnTokenSummary == "本次 token 统计中" && r.contextWindowTokens == 128000 &&
                    !f.turns().turnResults.contains(id);
         }},
    };
    QHash<QString, QStringList> scenarios;
    for (const EventRow& row : rows) scenarios.insert(row.name, row.lines);
    QTemporaryDir dir;
    TurnFixture f(test::standinWithScenarios(dir, scenarios));
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    for (const EventRow& row : rows) {
        SCOPED_TRACE(row.name);
        f.turns().permissionPrompts.clear();
        f.turns().clarificationPrompts.clear();
        if (QString(row.name) == "bad-input") {
            // Figures the malformed events must leave alone.
            RuntimeUiState r = f.runtimeOf(id);
            r.usageSummary = QStringLiteral("percent 25");
            f.conversations().setRuntimeForProject(id, r);
        }
        f.send(QStringLiteral("row scenario:replay:") + row.name);
        EXPECT_TRUE(test::spinUntil([&] { return f.runtimeOf(id).status != "completed" || f.running(id); }, 5000));
        if (row.first) {
            EXPECT_TRUE(test::spinUntil([&] { return f.turns().permissionWaiting.contains(id) && row.first(f, id); }));
            EXPECT_TRUE(f.runtime().respondToPermission(QStringLiteral("allow_once"), id));
        }
        const bool shown = test::spinUntil([&] { return row.shows(f, id); }, 15000);
        EXPECT_TRUE(shown);
        if (!shown) {
            const RuntimeUiState r = f.runtimeOf(id);
            qDebug() << r.status << r.route << r.taskSummary << r.usageSummary << r.turnTokenSummary
                     << r.contextWindowTokens << r.contextEstimatedTokens << f.turns().turnResults.contains(id);
            for (const RuntimeTraceItem& t : r.trace)
                qDebug() << "trace" << t.id << t.title << t.detail << t.displayDetail;
            for (const ChatMessage& m : f.messagesOf(id))
                if (m.kind != ChatMessageKind::pipeline) qDebug() << "msg" << int(m.kind) << m.text;
        }
        if (f.running(id)) detach(f.state->turn().cancelActiveRun(), QStringLiteral("row stop"));
        ASSERT_TRUE(f.idle(id));
    }
}

}  // namespace
}  // namespace kelto
