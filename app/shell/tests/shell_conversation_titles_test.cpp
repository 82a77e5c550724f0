/*
 * Checks how a conversation gets its title from a model's answer. Two plain tests call the static
 * text rules, and the fixture runs a shell with a scripted runtime, where a prompt
 * "scenario:title:X" makes the answer X. A title passes through two sets on the conversations
 * object, one for requests in flight and one for provisional titles. The tests wait for an id to
 * leave both before they compare the title in memory with the stored one.
 */
#include <gtest/gtest.h>

#include "app/accounts/project_titles.h"
#include "app/shell/shell_conversation_titles.h"
#include "app/shell/tests/shell_turn_fixture.h"
#include "app/ui/string_table.h"

namespace kelto {
namespace {

TEST(ConversationTitles, CleansTheRuntimesAnswer) {
    const QString cjk40 = QString(40, QChar(0x5468));
    struct Row {
        QString raw;
        QString clean;
    };
    // Labels, quotes, end punctuation and runs of spaces go first, then the length is limited to
    // 28 UTF-16 units. The first 28 units of the "Organise" row end in "status n", so the cut
    // moves back to the space before "n". In the "abcdefghijk" row the space at 11 is too early to
    // be used, so all 28 units stay. The emoji's pair starts at unit 27 and would be halved, so 27
    // units remain.
    const std::vector<Row> rows{
        {"标题：周报整理。", "周报整理"},
        {"“周报整理”", "周报整理"},
        {"  「《整理》」 ", "整理"},
        {"对话标题 :  代码审查！？", "代码审查"},
        {"标题周报", "标题周报"},  // no colon: no label
        {"  multiple \t  spaces\u3000here  ", "multiple spaces here"},
        {"Organise the weekly status notes for Mon", "Organise the weekly status"},    // 40, cut at a space
        {"abcdefghijk lmnopqrstuvwxyzabcdefghijklm", "abcdefghijk lmnopqrstuvwxyza"},  // the only space is at 11
        {cjk40, cjk40.left(28)},
        {QString(27, 'a') + "😀bbbbbbbbbb", QString(27, 'a')},  // the cut never splits the pair
        {"“”", ""},
        {"标题：", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ShellConversationTitles::cleanProjectTitle(row.raw), row.clean) << row.raw.toStdString();
    }
}

TEST(ConversationTitles, DefaultTitles) {
    S::setUiLanguage("简体中文");
    // English defaults count while the interface is Chinese, so a title saved under another
    // language is still recognised. Case and outer spaces are ignored, but the whole title must
    // match: "new chats" is a title of its own.
    for (const char* title : {"新对话", " 新任务 ", "New Chat", "new chat", "任务焦点", "Task Focus"}) {
        EXPECT_TRUE(ShellConversationTitles::isDefaultProjectTitle(QString::fromUtf8(title))) << title;
    }
    for (const char* title : {"周报", "new chats", "Chat"}) {
        EXPECT_FALSE(ShellConversationTitles::isDefaultProjectTitle(QString::fromUtf8(title))) << title;
    }
}

class ConversationTitlesTurn : public ::testing::Test {
protected:
    void SetUp() override {
        f.adjustOptions = [](KeltoShellStateOptions& options) { options.turn.titles = nullptr; };
        ASSERT_TRUE(f.start());
    }
    ShellConversationTitles& titles() { return f.state->operations().titles(); }
    QString titleOf(const QString& id) { return f.conversations().findProject(id)->title; }
    // Returns at once if the id is in neither set, so a caller must first know that a request has
    // begun.
    bool settled(const QString& id) {
        return test::spinUntil([&] {
            return !f.conversations().titlesInGeneration.contains(id) &&
                   !f.conversations().provisionalTitles.contains(id);
        });
    }
    QString storedTitle(const QString& id) {
        // Queued writes must land before the load, or an older title would be read. The result "-"
        // means a stored conversation without a title, "missing" no stored conversation.
        test::await(f.conversations().writeChain().idle());
        const LocalSessionState state = test::await(f.conversations().sessionStore().load(true));
        const LocalProjectSession* project = state.findProject(id);
        return project ? project->title.value_or("-") : "missing";
    }

    test::TurnFixture f;
};

TEST_F(ConversationTitlesTurn, AFirstPromptIsTitledAtOnceAndAgainAfterTheResult) {
    struct Row {
        QString prompt;
        QString title;
    };
    for (const Row& row :
         {Row{"scenario:title:标题：周报整理。", "周报整理"}, Row{"scenario:title:“周报整理”", "周报整理"}}) {
        const QString id = f.state->operations().list().startNewChat();
        EXPECT_TRUE(titles().shouldGenerateForFirstPrompt(id));
        f.send(row.prompt);
        // The provisional title, made from the prompt alone, lasts only until the generated one
        // replaces it, so it is checked as soon as it appears.
        ASSERT_TRUE(test::spinUntil([&] { return f.conversations().provisionalTitles.contains(id); }));
        EXPECT_EQ(titleOf(id), localProjectTitleFromPrompt(row.prompt));
        EXPECT_FALSE(titles().shouldGenerateForFirstPrompt(id));
        ASSERT_TRUE(f.idle(id));
        ASSERT_TRUE(settled(id));
        EXPECT_EQ(titleOf(id), row.title);
        EXPECT_EQ(storedTitle(id), row.title);
    }
}

TEST_F(ConversationTitlesTurn, DefaultAnswersAreRejectedAndARenameWins) {
    const QString id = f.state->operations().list().startNewChat();
    for (const char* prompt : {"scenario:title:New Chat", "scenario:title:任务焦点", "scenario:title:  “ ” "}) {
        testing::internal::CaptureStderr();
        // Each answer is a default title or cleans to nothing, so it is logged and dropped, and
        // the id leaves the in-flight set.
        test::await(titles().requestTitle(id, QString::fromUtf8(prompt)));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Kelto title generation returned empty/fallback title."), std::string::npos) << prompt;
        EXPECT_EQ(titleOf(id), S::newChat());
        EXPECT_TRUE(f.conversations().titlesInGeneration.isEmpty());
    }

    titles().generateProjectTitle(id, "scenario:title:周报整理");
    EXPECT_TRUE(f.conversations().titlesInGeneration.contains(id));
    titles().generateProjectTitle(id, "scenario:title:second");  // one request at a time
    // The rename is committed with no wait after the request, so the late answer meets a title the
    // user chose and must not overwrite it.
    f.state->operations().list().renameProject(id);
    f.state->operations().navigation().renameField.setText("我的标题");
    f.state->operations().list().commitProjectRename();
    ASSERT_TRUE(settled(id));
    EXPECT_EQ(titleOf(id), "我的标题");
    EXPECT_EQ(storedTitle(id), "我的标题");

    // A renamed conversation asks for no title.
    ChatMessage next;
    next.author = "你";
    next.text = "next";
    f.conversations().messagesForProject(id).append(next);
    EXPECT_FALSE(titles().shouldGenerateForDefaultProject(id));
    // A direct call skips the check above, yet the user's title still stands.
    test::await(titles().requestTitle(id, "scenario:title:Other"));
    EXPECT_EQ(titleOf(id), "我的标题");
}

}  // namespace
}  // namespace kelto
