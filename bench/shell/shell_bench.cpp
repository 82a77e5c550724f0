// Prints the time from the start of an account switch to the installed
// conversations (goal: at most 1.5 s) and the longest gap between two turns
// of the interface thread meanwhile (goal: at most 50 ms), for a stored
// session of 200 conversations × 100 messages, 100 of them ending with a
// timeline of 60 entries.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "app/accounts/local_session_store.h"
#include "app/accounts/storage_paths.h"
#include "app/runtime/execution_timeline.h"
#include "app/shell/conversation_conversions.h"
#include "app/shell/shell_account_switch.h"
#include "app/shell/testing/recording_file_space.h"
#include "app/shell/testing/recording_jorv.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// Together 20,000 messages, and 6,000 timeline entries spread over the first 100 conversations.
constexpr int kConversations = 200;
constexpr int kMessages = 100;
constexpr int kTimelines = 100;
constexpr int kEntries = 60;

// Feeds tool events through a real `ExecutionTimeline` and stores what `encode()` returns, so the
// benchmark does not depend on a hand-written copy of the format. Ids run from t0 to t59 and e0 to
// e59, so no two events of a timeline share one.
QString encodedTimeline(int round) {
    ExecutionTimeline timeline(QStringLiteral("run-%1").arg(round), 1'700'000'000'000);
    for (int i = 0; i < kEntries; ++i) {
        Json event = Json::object();
        event["type"] = "tool_call.ready";
        event["executor_id"] = "exec";
        event["id"] = "t" + std::to_string(i);
        event["name"] = "read_text";
        event["target"] = "/w/file-" + std::to_string(i) + ".txt";
        event["event_id"] = "e" + std::to_string(i);
        timeline.accept(event);
    }
    timeline.finish(QStringLiteral("completed"));
    return timeline.encode();
}

// Builds the session in memory in its stored form; `main` saves it before any clock starts.
LocalSessionState largeState() {
    LocalSessionState state = LocalSessionState::empty();
    for (int c = 0; c < kConversations; ++c) {
        LocalProjectSession project;
        project.id = QStringLiteral("chat-%1").arg(c);
        project.title = QStringLiteral("对话 %1").arg(c);
        for (int m = 0; m < kMessages; ++m) {
            ChatMessage message;
            message.author = m % 2 ? QStringLiteral("Kelto") : QStringLiteral("你");
            message.kind = m % 2 ? ChatMessageKind::assistant : ChatMessageKind::user;
            message.text = QStringLiteral("第 %1 条消息：整理这个目录下的文件，并写一份简短的说明。").arg(m);
            // Holds for message 99 of chat-0 to chat-99. That index is odd, so the message was
            // first made an assistant text; its kind and text are replaced, while its author
            // stays.
            if (c < kTimelines && m == kMessages - 1) {
                message.kind = ChatMessageKind::pipeline;
                message.text = encodedTimeline(c);
            }
            project.messages.append(localMessage(message));
        }
        state.projects.append(project);
    }
    // The same conversation is checked for its full message count after the switch.
    state.activeProjectId = QStringLiteral("chat-0");
    return state;
}

}  // namespace

int main(int argc, char** argv) try {
    QCoreApplication app(argc, argv);
    test::TempHome home;

    AccountSession account;
    account.accountId = QStringLiteral("bench");
    account.accessToken = QStringLiteral("token");
    // Used both for the seeded store and for the `signInBaseUrl` hook. A store is chosen by
    // account and server, so with two different values the switch could look in another place than
    // the one filled here.
    const QString server = QStringLiteral("https://account.zemtrel.com");
    {
        // The save is awaited, so the session is written before the switch begins and its cost
        // stays out of the figures.
        const LocalSessionStore seed = LocalSessionStore::forAccount(account, server);
        test::await(seed.save(largeState()));
    }

    test::RecordingJorv jorv;
    test::RecordingFileSpace space;
    auto service = jorv.makeService();
    auto channel = jorv.makeSharedChannel({});
    ShellConversations conversations(defaultWorkspacePath());
    ShellSettings settings;
    AccountSwitchHooks hooks;
    hooks.mounted = [] { return true; };
    // The switch hands its changes over as a function; the hook has to call it, or they would not
    // be applied.
    hooks.stateChange = [](const std::function<void()>& change) { change(); };
    // These two hooks return references to the objects owned by `service` and `channel`, which
    // therefore have to outlive `switcher`.
    hooks.jorvService = [&service]() -> JorvServicePort& { return *service; };
    hooks.jorvSharedChannel = [&channel]() -> JorvSharedChannelPort& { return *channel; };
    hooks.setStartupError = [](const std::optional<QString>&) {};
    // Answers at once with no runtime information, so the figures hold no time for loading it.
    hooks.loadRuntimeInfo = [](RuntimeAccountAccess,
                               std::optional<QString>) -> QCoro::Task<std::optional<RuntimeInfo>> {
        co_return std::nullopt;
    };
    hooks.signInBaseUrl = [url = server] { return url; };
    ShellAccountSwitch switcher(conversations, settings, space, std::move(hooks));

    // The interface thread's turns: the longest gap between two.
    QElapsedTimer sinceTurn;
    qint64 longestStallMs = 0;
    QTimer turns;
    turns.setInterval(1);
    // With a 1 ms interval the timer fires about once a millisecond while the thread is free.
    // `restart()` returns the time since the previous firing, so a step that blocks for 30 ms
    // shows up as a gap of about 30.
    QObject::connect(&turns, &QTimer::timeout, [&] { longestStallMs = std::max(longestStallMs, sinceTurn.restart()); });

    QElapsedTimer clock;
    clock.start();
    // Has to run before the timer starts, since the first timeout already reads it.
    sinceTurn.start();
    turns.start();
    test::await(switcher.switchAccountSession(account));
    const qint64 installedMs = clock.elapsed();
    turns.stop();
    // Counts the stretch after the last timeout too. Without it, a block at the very end of the
    // switch, or one that let no timeout through at all, would be missed.
    longestStallMs = std::max(longestStallMs, sinceTurn.elapsed());

    const qsizetype installed = conversations.projects.size();
    // Accepts additional conversations beside the stored ones. A missing chat-0 yields an empty
    // list, so its size check fails as well.
    const bool allThere = installed >= kConversations && conversations.messages.value("chat-0").size() == kMessages;
    std::printf(
        "switch into %d conversations x %d messages (%d timelines x %d entries): installed in %lld ms (goal "
        "<= 1500), longest interface stall %lld ms (goal <= 50), %lld conversations\n",
        kConversations, kMessages, kTimelines, kEntries, static_cast<long long>(installedMs),
        static_cast<long long>(longestStallMs), static_cast<long long>(installed));
    // Checked ahead of the time goals, because a switch that installed nothing could be fast.
    if (!allThere) {
        std::printf("the conversations were not installed\n");
        return 1;
    }
    return installedMs <= 1500 && longestStallMs <= 50 ? 0 : 1;
} catch (const std::exception& failure) {
    // A failure ends the benchmark with its message rather than an abort.
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
}
