// Prints the time of the sidebar's label pass over 500 conversations of 200
// messages each (goal: median under 5 ms) and of selecting between two
// conversations of 2,000 messages with drafts and attachments (goal: median
// under 2 ms per selection).

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/shell/kelto_shell_state.h"
#include "app/shell/testing/fake_auth_service.h"
#include "app/shell/testing/recording_file_space.h"
#include "app/shell/testing/recording_jorv.h"
#include "engine/method_channel.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

constexpr int kConversations = 500;
constexpr int kMessages = 200;
constexpr int kLargeMessages = 2000;
constexpr int kRounds = 200;

// Builds `count` messages, oldest first and one minute apart, with the user on even indexes and
// the assistant on odd ones. For 200 messages the first lies 200 minutes before `nowMicros` and
// the last one minute before it.
QList<ChatMessage> transcript(int count, qint64 nowMicros) {
    QList<ChatMessage> messages;
    messages.reserve(count);
    for (int m = 0; m < count; ++m) {
        ChatMessage message;
        const bool user = m % 2 == 0;
        message.author = user ? QStringLiteral("你") : QStringLiteral("Kelto");
        message.kind = user ? ChatMessageKind::user : ChatMessageKind::assistant;
        message.text = QStringLiteral("第 %1 条消息：整理这个目录下的文件，并写一份简短的说明。").arg(m);
        message.time = DateTime::fromEpochMicros(nowMicros - qint64(count - m) * 60'000'000);
        messages.append(message);
    }
    return messages;
}

// Takes the upper of the two middle values when the count is even: index 100 of the 200 rounds.
// Needs at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    test::TempHome home;
    test::ScopedManualClock clock;
    Messenger messenger;
    test::FakeAuthService auth;
    test::RecordingJorv jorv;
    test::RecordingFileSpace space;
    KeltoShellStateOptions options;
    // The options carry plain pointers to these locals. They are declared before `state`, so they
    // are destroyed after it.
    options.messenger = &messenger;
    options.auth = &auth;
    options.jorv = &jorv;
    options.fileSpace = &space;
    options.preferencesStore = AppPreferencesStore(home.file("prefs.json"));
    options.initialPreferences = AppPreferences{};
    KeltoShellState state(std::move(options));
    ShellConversations& conversations = state.conversations();
    ShellConversationOperations& ops = state.operations();
    const qint64 now = clock->epochMicros();

    // Whatever the new state already holds is removed, so the label pass runs over exactly the
    // conversations added below.
    conversations.projects.clear();
    conversations.messages.clear();
    for (int c = 0; c < kConversations; ++c) {
        const QString id = QStringLiteral("chat-%1").arg(c);
        conversations.projects.append({id, QStringLiteral("对话 %1").arg(c), QStringLiteral("最近"),
                                       QString::fromLatin1(ProjectGroup::kBuiltInId), false, false});
        // Each conversation ends an hour earlier than the one before, so the newest messages range
        // from one minute old (chat-0) to almost 21 days old (chat-499, 499 hours and a minute).
        conversations.messages.insert(id, transcript(kMessages, now - qint64(c) * 3'600'000'000));
    }
    // The list was replaced, so the active id has to be set to a conversation that is in it.
    conversations.activeProjectId = conversations.projects.first().id;

    std::vector<double> labelMs;
    // Sums the label lengths and is printed at the end modulo 10, so the labels count as used and
    // the compiler cannot drop the work being timed.
    qsizetype sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Fetching the project list falls inside the timed span, so a round covers the list and
        // one label per conversation.
        for (const ProjectItem& item : ops.list().conversationProjects()) {
            sink += ops.list().sidebarTimeLabelForProject(item).size();
        }
        labelMs.push_back(timer.nsecsElapsed() / 1e6);
    }

    const QString a = QStringLiteral("big-a");
    const QString b = QStringLiteral("big-b");
    // Added only after the label rounds, so the two large conversations do not weigh on that
    // figure. Both get the same size, attachment count and draft pattern, which makes the two
    // directions of the switch comparable.
    for (const QString& id : {a, b}) {
        conversations.projects.prepend(
            {id, id, QStringLiteral("最近"), QString::fromLatin1(ProjectGroup::kBuiltInId), false, false});
        conversations.messages.insert(id, transcript(kLargeMessages, now));
        QList<AttachmentItem> attachments;
        for (int i = 0; i < 5; ++i) {
            AttachmentItem item;
            item.path = QStringLiteral("/work/%1/file-%2.pdf").arg(id).arg(i);
            attachments.append(item);
        }
        conversations.attachments.insert(id, attachments);
        conversations.drafts.insert(id, QStringLiteral("%1 的草稿：").arg(id).repeated(20));
    }
    // Starts on `a` because round 0 selects `b`. Even rounds go to `b` and odd ones to `a`, so
    // each timed call changes the conversation and none selects the one already active.
    ops.active().selectProject(a);
    std::vector<double> selectMs;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        ops.active().selectProject(round % 2 ? a : b);
        selectMs.push_back(timer.nsecsElapsed() / 1e6);
        clock->advance(17);  // the frame's context update, outside the selection
    }

    const double labels = median(labelMs);
    const double select = median(selectMs);
    std::printf(
        "sidebar labels for %d conversations of %d messages: median %.3f ms (goal < 5), worst %.3f ms\n"
        "selectProject between two conversations of %d messages: median %.3f ms (goal < 2), worst %.3f ms "
        "[%lld]\n",
        kConversations, kMessages, labels, *std::max_element(labelMs.begin(), labelMs.end()), kLargeMessages, select,
        *std::max_element(selectMs.begin(), selectMs.end()), static_cast<long long>(sink % 10));
    // Only the medians decide the exit code; the worst times are printed for information.
    return labels < 5 && select < 2 ? 0 : 1;
}
