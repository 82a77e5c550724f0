// Prints the time to apply one run event to the shell (goals: median at
// most 0.5 ms, p99 at most 3 ms) and the session store writes the run asks
// for (goal: at most one per 500 ms of run time, plus its start and its
// finish), for 3,000 events (2,000 answer deltas, 1,000 step events making
// 300 timeline entries) into a conversation of 1,000 messages. Time moves
// on a manual clock by 1 ms per event, so the debounced saves fall as they
// would in a run of three seconds.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/accounts/local_session_store.h"
#include "app/accounts/storage_paths.h"
#include "app/shell/absent_turn_neighbours.h"
#include "app/shell/conversation_conversions.h"
#include "app/shell/shell_account_switch.h"
#include "app/shell/shell_answer_stream.h"
#include "app/shell/shell_runtime_events.h"
#include "app/shell/shell_timelines.h"
#include "app/shell/shell_turn_context.h"
#include "app/shell/testing/recording_file_space.h"
#include "app/shell/testing/recording_jorv.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

constexpr int kMessages = 1000;
constexpr int kDeltas = 2000;
constexpr int kSteps = 300;
// Two events for each of the 300 steps make 600; the other 400 are progress reports, two for each
// of the first 200 steps. Changing one of these counts shifts that split.
constexpr int kStepEvents = 1000;
constexpr qint64 kMsPerEvent = 1;

// Wraps an inner event in the envelope shared by deltas and steps. The inner event is taken by
// value and moved in, so callers that are done with it can hand it over without a copy.
Json streamEvent(Json inner) {
    Json event = Json::object();
    event["type"] = "stream";
    event["event"] = std::move(inner);
    return event;
}

// All deltas carry the same `stream_id`, which marks them as pieces of one answer; only the text
// differs.
Json delta(int i) {
    Json inner = Json::object();
    inner["type"] = "message.delta";
    inner["text"] = "第 " + std::to_string(i) + " 段答案文字。";
    inner["stream_id"] = "answer-1";
    Json display = Json::object();
    display["target"] = "answer";
    inner["display"] = std::move(display);
    return streamEvent(std::move(inner));
}

// Makes one event in the life of step `i`. The `step_id` is the same for its start, progress and
// result, which is what ties them together; only a result has a status, and a start has no
// summary.
Json step(const char* type, int i) {
    Json inner = Json::object();
    inner["type"] = type;
    inner["step_id"] = "s" + std::to_string(i);
    inner["action"] = "read_text";
    inner["target"] = "docs/file-" + std::to_string(i) + ".md";
    // Converted to a string first, since comparing `type` with a literal directly would compare
    // addresses and not text.
    if (std::string(type) == "step_result") {
        inner["status"] = "success";
        inner["summary"] = "读完了 file-" + std::to_string(i);
    }
    if (std::string(type) == "step_progress") inner["summary"] = "还在读 file-" + std::to_string(i);
    return streamEvent(std::move(inner));
}

// Every step starts and ends; the first 200 report progress twice between.
std::vector<Json> stepEvents() {
    std::vector<Json> events;
    for (int i = 0; i < kSteps; ++i) {
        events.push_back(step("step_started", i));
        // (1000 - 2 * 300) / 2 = 200, so 200 steps give four events and 100 give two: 800 + 200 =
        // 1000.
        if (i < (kStepEvents - 2 * kSteps) / 2) {
            events.push_back(step("step_progress", i));
            events.push_back(step("step_progress", i));
        }
        events.push_back(step("step_result", i));
    }
    return events;
}

// Two deltas, then one step event, in turn.
std::vector<Json> runEvents() {
    const std::vector<Json> steps = stepEvents();
    std::vector<Json> events;
    std::size_t nextStep = 0;
    for (int i = 0; i < kDeltas; ++i) {
        events.push_back(delta(i));
        // True after every second delta, which gives 1000 places for the 1000 step events. With
        // the present counts they all fit, and the loop below adds something only if there are
        // more step events than pairs of deltas.
        if (i % 2 == 1 && nextStep < steps.size()) events.push_back(steps[nextStep++]);
    }
    while (nextStep < steps.size()) events.push_back(steps[nextStep++]);
    return events;
}

// The messages already in the conversation when the turn starts, from user and assistant in turn;
// the run's events are applied on top of them.
QList<ChatMessage> longConversation() {
    QList<ChatMessage> messages;
    for (int m = 0; m < kMessages; ++m) {
        ChatMessage message;
        message.author = m % 2 ? QStringLiteral("Kelto") : QStringLiteral("你");
        message.kind = m % 2 ? ChatMessageKind::assistant : ChatMessageKind::user;
        message.text = QStringLiteral("第 %1 条消息：整理这个目录下的文件，并写一份简短的说明。").arg(m);
        messages.append(message);
    }
    return messages;
}

// The interface thread's own processor time: on a loaded machine the wall
// time of an event also holds the time the thread waited for a processor.
qint64 threadCpuNs() {
    timespec ts{};
    // Counts only the calling thread, so work done on other threads does not appear in this
    // figure.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Nearest-rank lookup without interpolation; `sorted` has to be in ascending order. For 3,000
// values, p = 0.99 gives 0.99 * 2999 = 2969.01, so index 2969, and p = 0.5 gives 1499.5, which
// rounds to index 1500. An empty list gives 0.
double percentile(std::vector<double> sorted, double p) {
    if (sorted.empty()) return 0;
    const auto index = std::min(sorted.size() - 1, std::size_t(std::lround(p * double(sorted.size() - 1))));
    return sorted[index];
}

}  // namespace

int main(int argc, char** argv) try {
    QCoreApplication app(argc, argv);
    test::TempHome home;
    test::ScopedManualClock clock;

    AccountSession account;
    account.accountId = QStringLiteral("bench");
    account.accessToken = QStringLiteral("token");
    const QString server = QStringLiteral("https://account.zemtrel.com");
    const QString id = QStringLiteral("chat-0");

    test::RecordingJorv jorv;
    test::RecordingFileSpace space;
    auto service = jorv.makeService();
    auto channel = jorv.makeSharedChannel({});
    ShellConversations conversations(defaultWorkspacePath());
    ShellSettings settings;
    AccountSwitchHooks hooks;
    hooks.mounted = [] { return true; };
    hooks.stateChange = [](const std::function<void()>& change) { change(); };
    hooks.jorvService = [&service]() -> JorvServicePort& { return *service; };
    hooks.jorvSharedChannel = [&channel]() -> JorvSharedChannelPort& { return *channel; };
    hooks.setStartupError = [](const std::optional<QString>&) {};
    hooks.signInBaseUrl = [url = server] { return url; };
    // Needed to build the turn context; no account switch is run in this benchmark.
    ShellAccountSwitch switcher(conversations, settings, space, std::move(hooks));

    int changes = 0;
    ShellTurnHooks turnHooks;
    turnHooks.mounted = [] { return true; };
    // The function has to be called for the change to happen at all. The count is only printed and
    // has no part in the goals.
    turnHooks.stateChange = [&changes](const std::function<void()>& change) {
        change();
        ++changes;
    };
    // There is no runtime behind this turn: the prepared events go straight to
    // `applyRuntimeEvent`, so no process or pipe adds to the times.
    turnHooks.runtime = [] { return nullptr; };
    turnHooks.liveBilling = [] { return nullptr; };
    turnHooks.mcpOwner = [] { return std::optional<QString>(); };
    turnHooks.jorvService = [&service]() -> JorvServicePort& { return *service; };
    // The context, timelines, answer stream and event handler are built in the order they depend
    // on each other, and so are destroyed in reverse.
    ShellTurnContext context(conversations, settings, switcher, AbsentTurnNeighbours::fill({}), std::move(turnHooks));
    ShellTimelines timelines(context);
    ShellAnswerStream answers(context, timelines);
    ShellRuntimeEvents events(context, timelines, answers);

    // The stored conversation, then the turn's start as the shell makes it.
    conversations.setSessionStore(LocalSessionStore::forAccount(account, server));
    ProjectItem project;
    project.id = id;
    project.title = QStringLiteral("长对话");
    conversations.projects.append(project);
    conversations.activeProjectId = id;
    conversations.messagesForProject(id) = longConversation();
    // Read after the long conversation is in place and before the turn starts, so writes asked for
    // by the setup stay out of the count while the one for the start is in it.
    const quint64 writesBefore = conversations.writeChain().enqueuedWrites();
    // Puts the conversation into the state of a running turn in one change: status, the set of
    // running ids, the user's message and a fresh timeline. The events that follow are applied to
    // this state.
    context.stateChange([&] {
        RuntimeUiState runtime = conversations.idleRuntimeForProject(id);
        runtime.status = QStringLiteral("running");
        conversations.setRuntimeForProject(id, runtime);
        conversations.running.insert(id);
        ChatMessage message;
        message.author = QStringLiteral("你");
        message.kind = ChatMessageKind::user;
        message.text = QStringLiteral("把这些文件读一遍，写一份说明");
        conversations.messagesForProject(id).append(message);
        timelines.startExecutionTimeline(id);
    });

    // All events are built beforehand, so making their JSON is not part of the timed work.
    const std::vector<Json> run = runEvents();
    std::vector<double> perEventMs;
    std::vector<double> perEventCpuMs;
    // Reserved up front so that no `push_back` reallocates. This matters for the processor time,
    // which is read after the first of the two has already run.
    perEventMs.reserve(run.size());
    perEventCpuMs.reserve(run.size());
    QElapsedTimer timer;
    for (const Json& event : run) {
        const qint64 cpu = threadCpuNs();
        timer.start();
        events.applyRuntimeEvent(id, event);
        clock->advance(kMsPerEvent);  // a debounced save that falls due is part of the event
        perEventMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        perEventCpuMs.push_back(double(threadCpuNs() - cpu) / 1e6);
        // Queued events are delivered between two measurements and count in neither figure.
        QCoreApplication::processEvents();
    }
    // 3,000 events at 1 ms each make 3,000 ms on the manual clock, whatever the real duration was.
    const qint64 runMs = qint64(run.size()) * kMsPerEvent;
    // Ends the turn as a change of its own, outside the per-event times; a write it asks for still
    // counts.
    context.stateChange([&] {
        conversations.running.remove(id);
        timelines.finishExecutionTimeline(id, QStringLiteral("completed"));
    });
    // Lets the chain run empty before the counter is read, so the figure is taken once the store
    // has settled.
    test::await(conversations.writeChain().idle());
    const quint64 writes = conversations.writeChain().enqueuedWrites() - writesBefore;

    const ExecutionTimeline* timeline = timelines.timeline(id);
    // A missing timeline counts as 0 entries and so fails the check further down.
    const qsizetype entries = timeline ? qsizetype(timeline->entries().size()) : 0;
    // Both lists have to be sorted before `percentile` reads them, and `back()` is the worst time
    // only because of this.
    std::sort(perEventMs.begin(), perEventMs.end());
    std::sort(perEventCpuMs.begin(), perEventCpuMs.end());
    const double median = percentile(perEventMs, 0.5);
    const double p99 = percentile(perEventMs, 0.99);
    const double worst = perEventMs.empty() ? 0 : perEventMs.back();
    // With a debounce of 500 ms, 3000 / 500 + 2 = 8 writes are allowed; the 2 covers the start and
    // the finish.
    const quint64 allowedWrites = quint64(runMs / ShellTimelines::kSyncDebounceMs) + 2;
    std::printf(
        "%zu events (%d deltas, %d step events, %lld timeline entries) into %d messages: median %.3f ms (goal <= "
        "0.5), p99 %.3f ms (goal <= 3), worst %.3f ms; processor time: median %.3f ms, p99 %.3f ms; %llu store "
        "writes over %lld ms of run (goal <= %llu); %d state changes\n",
        run.size(), kDeltas, kStepEvents, static_cast<long long>(entries), kMessages, median, p99, worst,
        percentile(perEventCpuMs, 0.5), percentile(perEventCpuMs, 0.99), static_cast<unsigned long long>(writes),
        static_cast<long long>(runMs), static_cast<unsigned long long>(allowedWrites), changes);
    // The received entry, then one per step.
    if (entries != kSteps + 1) {
        // Fails the benchmark before the goals are looked at: events that were dropped or merged
        // would make the times look good without the work being done.
        std::printf("the timeline holds %lld entries, not %d\n", static_cast<long long>(entries), kSteps + 1);
        return 1;
    }
    // Judged on wall time and on the writes. The processor times are printed beside them to show
    // whether a slow result came from the code or from waiting for a processor.
    return median <= 0.5 && p99 <= 3 && writes <= allowedWrites ? 0 : 1;
} catch (const std::exception& failure) {
    // A failure ends the benchmark with its message rather than an abort.
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
}
