/*
 * Drives ShellVoiceInput against a fake recorder on the host side of a Messenger, then
 * ShellHostCommands by itself. The first test cancels once with nothing listening and once with
 * two conversations marked, and compares what reached the recorder. The second runs three kinds of
 * host command and compares the text of their failures.
 */
#include <gtest/gtest.h>

#include "app/shell/shell_host_commands.h"
#include "app/shell/shell_voice_input.h"
#include "engine/method_channel.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

TEST(ShellVoiceInput, CancellingStopsTheRecorderOnlyWhenSomethingListens) {
    Messenger messenger;
    QStringList recorder;
    bool refuse = false;
    messenger.setHandler(ChannelSide::Host, AudioRecordingService::kChannel,
                         [&](const QString& method, const Json&) -> QCoro::Task<Json> {
                             // Recorded before the refusal, so a cancel that throws still shows in
                             // the list.
                             recorder << method;
                             if (refuse) throw ChannelError("no_recording", "nothing to cancel");
                             co_return Json();
                         });
    ShellVoiceInput voice(&messenger);
    int transcriptionsCancelled = 0;
    const auto cancelTranscription = [&] { ++transcriptionsCancelled; };

    // With nothing listening the cancel still moves the generation on and cancels the
    // transcription; just the call to the recorder is left out.
    voice.cancelVoiceInput(cancelTranscription);
    EXPECT_EQ(voice.generation(), 1u);
    EXPECT_EQ(transcriptionsCancelled, 1);
    // The recorder is called through operations(), so the list is read once those are idle. An
    // earlier look could find it empty merely because the call had not run yet.
    test::await(voice.operations().idle());
    EXPECT_TRUE(recorder.isEmpty());

    // Either mark counts as listening: chat-1 by its place in recording, chat-2 by busyProject.
    voice.recording.insert("chat-1");
    voice.busyProject = "chat-2";
    EXPECT_TRUE(voice.activeVoiceListening("chat-1"));
    EXPECT_TRUE(voice.activeVoiceListening("chat-2"));
    EXPECT_FALSE(voice.activeVoiceListening("chat-3"));
    refuse = true;  // a refused cancel is swallowed
    voice.cancelVoiceInput(cancelTranscription);
    test::await(voice.operations().idle());
    EXPECT_EQ(recorder, QStringList{"cancelRecording"});
    EXPECT_TRUE(voice.recording.isEmpty());
    EXPECT_EQ(voice.busyProject, std::nullopt);
    EXPECT_EQ(voice.generation(), 2u);
    EXPECT_FALSE(voice.activeVoiceListening("chat-1"));
}

TEST(ShellHostCommands, EveryActionIsUnsupportedForNow) {
    ShellHostCommands commands;
    const auto current = [] { return true; };
    const Json body = {{"action", "workspace_open"}};
    // Turns both outcomes into text, so a command that succeeds gives "answered" and fails the
    // comparison. An exception other than Failure is not caught here.
    const auto failureOf = [](QCoro::Task<Json> task) -> QString {
        try {
            test::await(std::move(task));
        } catch (const Failure& failure) {
            return failure.toString();
        }
        return "answered";
    };
    EXPECT_EQ(failureOf(commands.handleWorkspaceCommand("chat-1", "/w", body, current)),
              "Bad state: unsupported_workspace_operation");
    EXPECT_EQ(failureOf(commands.handleExtensionCommand("plugin-1", "/w", body, current, {})),
              "Bad state: unsupported_workspace_operation");
    EXPECT_EQ(failureOf(commands.handleJorvCommand("kuv-1", "/w", body, current, {})),
              "Bad state: unsupported_workspace_operation");
}

}  // namespace
}  // namespace kelto
