#include <gtest/gtest.h>

#include "app/shell/tests/shell_turn_fixture.h"
#include "app/shell/testing/scripted_shell_dialogs.h"
#include "engine/failure.h"

namespace kelto {
namespace {

// Voice, memory, skills and retries against the agent-runtime stand-in, with
// the shell's own memory surface and a scripted recorder channel.
class ConversationRuntimeTest : public ::testing::Test {
protected:
    // The option hook and the recorder handler are installed before start(), so the shell uses
    // them from the beginning. Starting a new chat makes it active, hence the return to a at the
    // end.
    void SetUp() override {
        f.adjustOptions = [this](KeltoShellStateOptions& options) {
            options.turn.titles = nullptr;
            options.turn.skills = nullptr;
            options.conversation.dialogs = dialogs;
        };
        f.messenger.setHandler(ChannelSide::Host, AudioRecordingService::kChannel,
                               [this](const QString& method, const Json&) -> QCoro::Task<Json> {
                                   recorder.append(method);
                                   if (method == "startRecording" && startFailure) {
                                       // The thrown code travels back over the channel as the
                                       // reason why recording could not start.
                                       throw ChannelError(*startFailure, QString());
                                   }
                                   Json reply = Json::object();
                                   // The path is read when recording stops, not when it starts,
                                   // and only this reply carries one.
                                   if (method == "stopRecording") reply["path"] = voicePath.toStdString();
                                   co_return reply;
                               });
        // If the start fails, this fatal check ends the set-up and the test body is not run.
        ASSERT_TRUE(f.start());
        a = f.active();
        b = ops().list().startNewChat();
        ops().active().selectProject(a);
    }
    ShellConversationOperations& ops() { return f.state->operations(); }
    ShellConversations& conversations() { return f.conversations(); }
    // The one-shot commands the runtime received, by name.
    QStringList commands() {
        QStringList out;
        QFile file(f.records.filePath("request.jsonl"));
        if (!file.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : test::writtenLines(file)) {
            if (line.trimmed().isEmpty()) continue;
            const Json request = parseJson(line);
            // Requests without a \"command\" field are skipped, which leaves the list to one-shot
            // commands.
            if (request.contains("command")) out.append(QString::fromStdString(request["command"].get<std::string>()));
        }
        return out;
    }
    // Starts and stops a dictation of `path` in the active conversation.
    void dictate(const QString& path) {
        voicePath = path;
        test::await(ops().inputs().toggleVoiceInput());
        // A fatal check in a helper leaves just the helper, so a failure here skips the second
        // toggle but the calling test goes on.
        ASSERT_TRUE(f.state->voice().recording.contains(f.active()));
        test::await(ops().inputs().toggleVoiceInput());
    }
    QList<ChatMessage> answers(const QString& id) {
        QList<ChatMessage> out;
        for (const ChatMessage& message : f.messagesOf(id)) {
            if (message.kind == ChatMessageKind::assistant) out.append(message);
        }
        return out;
    }

    // Declared before the fixture: the recorder's handler can still run while
    // the fixture's state is disposed (a recording is cancelled then).
    QStringList recorder;
    // While unset, recording starts normally; when set, its text is the error code of the refused
    // start.
    std::optional<QString> startFailure;
    QString voicePath;
    test::TurnFixture f;
    std::shared_ptr<test::ScriptedShellDialogs> dialogs = std::make_shared<test::ScriptedShellDialogs>();
    QString a;
    QString b;
};

// The transcript is added to the draft after trimming it: \"  draft \" becomes \"draft\", one
// space, then the recognised text.
TEST_F(ConversationRuntimeTest, DictationLandsInTheDraftItWasStartedFor) {
    conversations().composer.setText("  draft ");
    dictate("/tmp/one.wav");
    EXPECT_EQ(conversations().composer.text(), "draft 你好，世界");
    EXPECT_EQ(f.runtimeOf(a).taskSummary, "语音已转文字");
    EXPECT_EQ(f.runtimeOf(a).status, "ready");
    EXPECT_FALSE(f.state->voice().busyProject.has_value());

    // The answer arrives after the switch to b: it goes to a's saved draft.
    voicePath = "/tmp/scenario:late.wav";
    test::await(ops().inputs().toggleVoiceInput());
    bool done = false;
    // The second toggle runs as a separate task, because the test has to change conversation
    // before the transcription is finished.
    auto stopper = [&]() -> QCoro::Task<> {
        co_await ops().inputs().toggleVoiceInput();
        done = true;
    };
    auto stopping = stopper();
    EXPECT_EQ(f.runtimeOf(a).status, "transcribing");
    ops().active().selectProject(b);
    conversations().composer.setText("b's");
    ASSERT_TRUE(test::spinUntil([&] { return done; }, 20000));
    EXPECT_EQ(conversations().drafts.value(a), "draft 你好，世界 你好，世界");
    EXPECT_EQ(conversations().composer.text(), "b's");
    ops().active().selectProject(a);
    // The caret stands at the end of the text: 5 characters for \"draft\", then twice a space and
    // 5 more, so 5 + 6 + 6 = 17.
    EXPECT_EQ(conversations().composer.value(), ComposerTextValue::collapsedAt("draft 你好，世界 你好，世界", 17));
}

// A failed start or recognition leaves a short summary in the runtime state and a fuller
// explanation as an assistant message, while the composer stays untouched.
TEST_F(ConversationRuntimeTest, VoiceFailuresAndRefusals) {
    startFailure = "microphone_denied";
    test::await(ops().inputs().toggleVoiceInput());
    EXPECT_EQ(f.runtimeOf(a).taskSummary, "麦克风权限被拒绝");
    EXPECT_EQ(f.runtimeOf(a).status, "voice_error");
    ASSERT_EQ(answers(a).size(), 1);
    EXPECT_EQ(answers(a).last().text, "麦克风权限被拒绝。请在 系统设置 > 隐私与安全性 > 麦克风 中授权。");
    // A refused start must not leave the conversation marked as recording, or the next toggle
    // would be taken as a stop.
    EXPECT_TRUE(f.state->voice().recording.isEmpty());
    startFailure.reset();

    dictate("/tmp/scenario:asr-invalid.wav");
    ASSERT_EQ(answers(a).size(), 2);
    EXPECT_EQ(answers(a).last().text, "语音识别失败：语音服务返回了无效结果，请重试。");
    EXPECT_EQ(f.runtimeOf(a).taskSummary, "语音识别不可用");
    EXPECT_TRUE(conversations().composer.text().isEmpty());

    // An empty path from the recorder counts as no speech heard.
    dictate("");
    EXPECT_EQ(f.runtimeOf(a).taskSummary, "没有识别到语音");

    // While a records, b's microphone refuses.
    test::await(ops().inputs().toggleVoiceInput());
    ops().active().selectProject(b);
    f.neighbours->log.clear();
    // Comparing the number of calls proves that the refusal comes before the recorder is asked.
    // The log was cleared first, so the notice belongs to this attempt.
    const qsizetype calls = recorder.size();
    test::await(ops().inputs().toggleVoiceInput());
    EXPECT_EQ(recorder.size(), calls);
    EXPECT_TRUE(f.neighbours->log.contains("notice.show info 另一对话正在录音|请先结束另一对话的录音。"));
}

// A refresh fills the memory texts and entries and also sets the context gauge of the active
// conversation, here 50,000 of 200,000 tokens.
TEST_F(ConversationRuntimeTest, TheMemorySurfaceAndItsGauge) {
    test::await(ops().memory().refreshMemorySurface());
    EXPECT_EQ(ops().memory().memoryStatus, "2 session / 5 total");
    EXPECT_EQ(ops().memory().memoryCountText, "共 5 条 · 当前会话 2 条");
    EXPECT_EQ(ops().memory().memoryLayersText, "sys 0 tok · mem 0 tok · chat 0 tok · task 0 tok");
    ASSERT_EQ(ops().memory().memoryEntries.size(), 2);
    EXPECT_EQ(ops().memory().memoryEntries.first().id, "m1");
    EXPECT_EQ(f.runtimeOf(a).contextWindowTokens, 200000);
    EXPECT_EQ(f.runtimeOf(a).contextEstimatedTokens, 50000);
    EXPECT_EQ(f.runtimeOf(a).contextUsageSource, ContextUsageSource::memorySummary);

    // An empty memory: the placeholder alone, and the fallback window.
    f.settings().selectedModel = "scenario:memory-empty";
    test::await(ops().memory().refreshMemorySurface());
    ASSERT_EQ(ops().memory().memoryEntries.size(), 1);
    EXPECT_EQ(ops().memory().memoryEntries.first(), MemoryEntry::placeholder());
    EXPECT_EQ(f.runtimeOf(a).contextWindowTokens, 32000);
    EXPECT_EQ(f.runtimeOf(a).contextEstimatedTokens, 0);
    // The placeholder is not a real entry, so acting on it opens no dialog.
    test::await(ops().memory().updateMemoryEntry(MemoryEntry::placeholder().id));
    EXPECT_TRUE(dialogs->log.isEmpty());

    // During a turn the counts change, the gauge does not.
    f.settings().selectedModel = "auto";
    // Marking a as running by hand imitates a turn. The refresh would otherwise set the window
    // back to 200,000; it has to keep the 32,000 from the step before.
    conversations().running.insert(a);
    test::await(ops().memory().refreshMemorySurface());
    conversations().running.remove(a);
    EXPECT_EQ(ops().memory().memoryCountText, "共 5 条 · 当前会话 2 条");
    EXPECT_EQ(f.runtimeOf(a).contextWindowTokens, 32000);
}

TEST_F(ConversationRuntimeTest, MemoryEditsConfirmedAfterASwitchAreDropped) {
    // The hook switches to the other conversation each time a dialog opens: from a to b during the
    // reset, then from b back to a during the deletion. In both cases the confirmation comes when
    // its conversation is no longer active, so no command is sent.
    dialogs->whileOpen = [this] { ops().active().selectProject(f.active() == a ? b : a); };
    test::await(ops().memory().resetProjectMemory());
    test::await(ops().memory().updateMemoryEntry("m1"));
    EXPECT_EQ(
        dialogs->log,
        QStringList(
            {"confirm 清空当前会话记忆？|这会清除当前会话保存的记忆，不删除聊天记录或其他会话的记忆。|清空|danger",
             "confirm 删除这条记忆？|删除后将不再用于后续检索，聊天记录不会删除。|删除|danger"}));
    EXPECT_FALSE(commands().contains("memory_clear_session"));
    EXPECT_FALSE(commands().contains("memory_delete"));

    // The same two calls without a switch do reach the runtime, which shows that the switch alone
    // held them back.
    dialogs->whileOpen = nullptr;
    test::await(ops().memory().resetProjectMemory());
    test::await(ops().memory().updateMemoryEntry("m1"));
    EXPECT_TRUE(commands().contains("memory_clear_session"));
    EXPECT_TRUE(commands().contains("memory_delete"));
    dialogs->confirmAnswer = false;
    // The list of commands only grows, so an equal count after the refused dialog means that
    // nothing was sent.
    const qsizetype count = commands().size();
    test::await(ops().memory().resetProjectMemory());
    EXPECT_EQ(commands().size(), count);
}

TEST_F(ConversationRuntimeTest, LocalSkillsStatus) {
    LocalSkillRecord mine{"review", "Review", "", {}, "skill", "/s/review", "me", "local"};
    LocalSkillRecord kelto{"deploy", "Deploy", "", {}, "skill", "/s/deploy", "Kelto", "builtin"};
    // The second argument is the number of skills the runtime reloaded. Without it, as in the next
    // call, the status leaves out the part about the reload.
    ops().memory().applyLocalSkillRecords({mine, kelto}, 2);
    EXPECT_EQ(ops().memory().skillStatus, "已安装 2 个 Skill · Kelto 维护 1 个；runtime 已重载 2 个 skill");
    EXPECT_EQ(ops().memory().localSkills.size(), 2);
    ops().memory().applyLocalSkillRecords({mine}, std::nullopt);
    EXPECT_EQ(ops().memory().skillStatus, "已安装 1 个 Skill · Kelto 维护 0 个");
    // Through the runtime: no records here, and the stand-in reloads 7.
    test::await(ops().memory().reloadLocalSkills());
    EXPECT_EQ(ops().memory().skillStatus, "未找到本地 SKILL.md；runtime 已重载 7 个 skill");
    // Each result replaces the previous list, so the record applied above is gone.
    EXPECT_TRUE(ops().memory().localSkills.isEmpty());
}

// Retrying an answer goes back to the prompt before it, removes what followed and runs that prompt
// again.
TEST_F(ConversationRuntimeTest, RetryingTheFirstAnswerResendsItsPrompt) {
    ASSERT_TRUE(f.turn("first question"));
    ASSERT_TRUE(f.turn("second question"));
    QList<ChatMessage>& messages = conversations().messagesForProject(a);
    int answer = -1;
    for (int i = 0; i < messages.size(); ++i) {
        if (messages[i].kind == ChatMessageKind::assistant) {
            answer = i;
            break;
        }
    }
    // The answer needs a message before it, so its index must be at least 1.
    ASSERT_GE(answer, 1);
    // The task id is set by hand so that the check below can tell that the retry resumes this
    // answer's task.
    messages[answer].taskId = "task-7";
    const qsizetype before = f.runRequests().size();
    auto retrying = ops().actions().retryAssistantAnswer(answer);
    // Earlier turns have already left requests, so the test waits for the count to rise. The task
    // is then moved into await, which takes it over.
    ASSERT_TRUE(test::spinUntil([&] { return f.runRequests().size() > before; }));
    test::await(std::move(retrying));
    ASSERT_TRUE(f.idle(a));
    const Json request = f.runRequests().last();
    EXPECT_EQ(request["goal"].get<std::string>(), "first question");
    EXPECT_EQ(request["resumeTaskId"].get<std::string>(), "task-7");
    int prompts = 0;
    for (const ChatMessage& message : f.messagesOf(a)) prompts += message.kind == ChatMessageKind::user;
    EXPECT_EQ(prompts, 1);  // the second question went with everything after the first

    // Nothing before an answer: nothing happens.
    const qsizetype count = f.messagesOf(a).size();
    ChatMessage greeting;
    greeting.author = "Kelto";
    greeting.text = "hello";
    greeting.kind = ChatMessageKind::assistant;
    conversations().messagesForProject(a).prepend(greeting);
    test::await(ops().actions().retryAssistantAnswer(0));
    // The one extra message is the greeting added above; the retry itself neither adds nor removes
    // anything.
    EXPECT_EQ(f.messagesOf(a).size(), count + 1);
}

}  // namespace
}  // namespace kelto
