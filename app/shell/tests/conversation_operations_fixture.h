#pragma once

// A shell state that is never signed in, on a manual clock, whose
// conversations write to an in-memory store and whose dialogs and other
// neighbours are the scripted and recording fakes. The model is set up
// directly with `conversation`.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app/shell/kelto_shell_state.h"
#include "app/shell/testing/fake_auth_service.h"
#include "app/shell/testing/recording_conversation_neighbours.h"
#include "app/shell/testing/recording_file_space.h"
#include "app/shell/testing/recording_jorv.h"
#include "app/shell/testing/recording_turn_neighbours.h"
#include "app/shell/testing/scripted_shell_dialogs.h"
#include "app/shell/tests/shell_state_options.h"
#include "app/ui/string_table.h"
#include "engine/method_channel.h"
#include "engine/testing/test_support.h"

namespace kelto::test {

inline ChatMessage userMessage(const QString& text, std::optional<DateTime> time = std::nullopt) {
    ChatMessage message;
    message.author = QStringLiteral("你");
    message.text = text;
    message.kind = ChatMessageKind::user;
    message.time = time;
    return message;
}

inline ChatMessage answerMessage(const QString& text, std::optional<DateTime> time = std::nullopt,
                                 std::optional<QString> taskId = std::nullopt) {
    ChatMessage message;
    message.author = QStringLiteral("Kelto");
    message.text = text;
    message.kind = ChatMessageKind::assistant;
    message.time = time;
    message.taskId = std::move(taskId);
    return message;
}

class ConversationOperationsTest : public ::testing::Test {
protected:
    // `ownSkills`: the shell's own memory surface, else the recording one.
    explicit ConversationOperationsTest(bool ownSkills = true) {
        S::setUiLanguage(QStringLiteral("简体中文"));
        KeltoShellStateOptions options = shellStateOptions(&messenger, &auth, &jorv, &space, home.file("prefs.json"));
        options.conversation = RecordingConversationNeighbours::ports(neighbours, dialogs);
        // Recorded notices; the titles and the memory surface are the shell's own.
        options.turn = RecordingTurnNeighbours::ports(turnNeighbours);
        options.turn.titles = nullptr;
        if (ownSkills) options.turn.skills = nullptr;
        state = std::make_unique<KeltoShellState>(std::move(options));
        QObject::connect(state.get(), &KeltoShellState::changed, [this] { ++changes; });
        conversations().setSessionStore(store);
    }
    ~ConversationOperationsTest() override {
        state.reset();
        S::setUiLanguage(QStringLiteral("简体中文"));
    }

    ShellConversations& conversations() { return state->conversations(); }
    ShellConversationOperations& ops() { return state->operations(); }
    ShellConversationList& list() { return ops().list(); }
    ShellActiveConversation& active() { return ops().active(); }
    ShellNavigation& navigation() { return ops().navigation(); }
    const ProjectItem* item(const QString& id) { return conversations().findProject(id); }
    // The notices shown so far ("<tone> <title>|<message>").
    QStringList notices() {
        QStringList shown;
        for (const QString& line : turnNeighbours->log) {
            if (line.startsWith("notice.show ")) shown.append(line.mid(12));
        }
        return shown;
    }

    // Conversations (id, title, group, archived) with one user message each;
    // the first one active.
    void conversation(const QString& id, const QString& title, const QString& group = "zemtrel-projects",
                      bool archived = false) {
        if (!m_seeded) {
            conversations().projects.clear();
            conversations().messages.clear();
            m_seeded = true;
        }
        conversations().projects.append({id, title, "刚刚", group, false, archived});
        conversations().messages.insert(id, {userMessage("hi " + id)});
        if (conversations().projects.size() == 1) {
            conversations().activeProjectId = id;
            conversations().activeGroupId = group;
        }
    }
    void group(const QString& id, const QString& title, std::optional<QString> root = std::nullopt) {
        conversations().groups.append({id, title, false, true, std::move(root)});
    }

    // The store once every write asked for so far has run.
    LocalSessionState stored() {
        await(conversations().writeChain().idle());
        return await(store.load());
    }
    // Runs `task` while the clock moves on by `ms`, then to its end.
    template <typename T>
    void runFor(QCoro::Task<T>&& task, qint64 ms) {
        bool done = false;
        auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<> {
            co_await t;
            done = true;
        };
        auto running = runner(std::move(task));
        clock->advance(ms);
        ASSERT_TRUE(spinUntil([&] { return done; }));
    }

    ScopedManualClock clock;
    TempHome home;
    Messenger messenger;
    FakeAuthService auth;
    RecordingJorv jorv;
    RecordingFileSpace space;
    std::shared_ptr<ScriptedShellDialogs> dialogs = std::make_shared<ScriptedShellDialogs>();
    std::shared_ptr<RecordingConversationNeighbours> neighbours = std::make_shared<RecordingConversationNeighbours>();
    std::shared_ptr<RecordingTurnNeighbours> turnNeighbours = std::make_shared<RecordingTurnNeighbours>();
    LocalSessionStore store = LocalSessionStore::inMemory();
    std::unique_ptr<KeltoShellState> state;
    int changes = 0;

private:
    bool m_seeded = false;
};

}  // namespace kelto::test
