/*
 * Exercises moves between conversations and app sections, and what each move keeps, saves or
 * announces. selectProject() swaps the composer's text and attachments together with the active
 * id, whose save waits for a debounce on the manual clock. selectSection() and returnToPlace()
 * change the section, and the last test joins them to WorkbenchHistory to step back past a removed
 * conversation. The fixture's change counter shows whether a call announced anything.
 */
#include <gtest/gtest.h>

#include "app/shell/tests/conversation_operations_fixture.h"
#include "app/workbench/workbench_history.h"

namespace kelto {
namespace {

AttachmentItem file(const QString& path) {
    AttachmentItem item;
    item.path = path;
    return item;
}

class ActiveConversationTest : public test::ConversationOperationsTest {};

TEST_F(ActiveConversationTest, DraftsAndAttachmentsStayWithTheirConversation) {
    conversation("a", "A");
    group("g", "G");
    conversation("b", "B", "g");
    conversations().composer.setText("half a thought");
    conversations().composerAttachments = {file("/tmp/a.txt")};
    // Puts away the text and attachments of "a" and loads the empty ones of "b". The active group
    // follows, as "b" was created in "g".
    active().selectProject("b");
    EXPECT_EQ(conversations().activeProjectId, "b");
    EXPECT_EQ(conversations().activeGroupId, "g");
    EXPECT_TRUE(conversations().composer.text().isEmpty());
    EXPECT_TRUE(conversations().composerAttachments.isEmpty());
    conversations().composer.setText("b's");
    active().selectProject("a");
    // "half a thought" is 14 characters long, so the caret comes back at the end of the text.
    EXPECT_EQ(conversations().composer.value(), ComposerTextValue::collapsedAt("half a thought", 14));
    EXPECT_EQ(conversations().composerAttachments, QList<AttachmentItem>{file("/tmp/a.txt")});
    EXPECT_EQ(conversations().drafts.value("b"), "b's");
    // Selecting the active one keeps its draft and writes the active id after the debounce.
    active().selectProject("a");
    EXPECT_EQ(conversations().composer.text(), "half a thought");
    EXPECT_TRUE(conversations().hasPendingActiveProjectSave());
    // Until the debounce runs out the save is only pending; after 390 ms the id can be read back
    // from the store.
    clock->advance(390);
    EXPECT_EQ(stored().activeProjectId, QString("a"));
}

TEST_F(ActiveConversationTest, UnknownAndAuthoringIdsLeaveTheActiveConversation) {
    conversation("a", "A");
    conversation("b", "B");
    conversations().composer.setText("draft");
    for (const char* id : {"kuv-17", "gone"}) {
        // Set anew for each id, because selecting the authoring conversation moves the section to
        // apps.
        navigation().section = AppSection::skills;
        changes = 0;
        active().selectProject(id);
        EXPECT_EQ(conversations().activeProjectId, "a") << id;
        EXPECT_EQ(conversations().composer.text(), "draft") << id;
        // A lookup that inserts would leave an empty message list behind for the rejected id.
        EXPECT_FALSE(conversations().messages.contains(id)) << id;
        EXPECT_FALSE(conversations().hasPendingActiveProjectSave()) << id;
    }
    // The authoring conversation shows the apps (no Jorv window center here);
    // an id no list shows changes nothing at all.
    active().selectProject("kuv-17");
    EXPECT_EQ(navigation().section, AppSection::apps);
    navigation().section = AppSection::skills;
    changes = 0;
    active().selectProject("gone");
    EXPECT_EQ(navigation().section, AppSection::skills);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(stored().activeProjectId, std::nullopt);

    // An unknown id falls back to the active conversation and not to an empty item.
    EXPECT_EQ(active().projectForId("gone").id, "a");
    // Unlike selecting, asking for the messages of an unknown id does create an entry. That is why
    // it comes after the checks above that no such entry exists.
    EXPECT_EQ(conversations().messagesForProject("gone").size(), 0);
    EXPECT_TRUE(conversations().messages.contains("gone"));
}

TEST_F(ActiveConversationTest, TypingUpdatesTheGaugeOncePerFrame) {
    conversation("a", "A");
    changes = 0;
    // Five edits with no time passing between them: the draft follows each one at once, while the
    // change notice waits for the frame.
    for (const char* text : {"h", "he", "hel", "hell", "hello"}) conversations().composer.setText(text);
    EXPECT_EQ(conversations().drafts.value("a"), "hello");
    EXPECT_EQ(changes, 0);
    // 17 ms is just over one frame at 60 Hz (16.7 ms), so the five edits arrive as one change.
    clock->advance(17);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(conversations().activeRuntime.contextUsageSource, ContextUsageSource::localRealtime);
    // No further edit, no further change: the frame timer does not repeat by itself.
    clock->advance(100);
    EXPECT_EQ(changes, 1);
    conversations().composer.setText("hello there");
    clock->advance(17);
    EXPECT_EQ(changes, 2);
}

class SectionTest : public test::ConversationOperationsTest {
protected:
    SectionTest() : ConversationOperationsTest(false) {}
    qsizetype skillReloads() const { return turnNeighbours->log.count("skills.reload"); }
};

TEST_F(SectionTest, SelectingASectionChangesItAndAutomationNothing) {
    conversation("a", "A");
    changes = 0;
    // Automation is refused outright, with neither a new section nor a change notice.
    active().selectSection(AppSection::automation);
    EXPECT_EQ(navigation().section, AppSection::chat);
    EXPECT_EQ(changes, 0);
    active().selectSection(AppSection::skills);
    EXPECT_EQ(navigation().section, AppSection::skills);
    EXPECT_EQ(changes, 1);
    // Entering skills reloads them once; going on to settings below must not add another reload.
    EXPECT_EQ(skillReloads(), 1);
    active().selectSection(AppSection::settings);
    EXPECT_EQ(navigation().section, AppSection::settings);
    EXPECT_EQ(skillReloads(), 1);
    EXPECT_EQ(conversations().activeProjectId, "a");
}

TEST_F(SectionTest, HistoryStepsSkipConversationsThatAreGone) {
    conversation("a", "A");
    conversation("b", "B");
    conversation("c", "C");
    conversation("old", "Old", "zemtrel-projects", true);
    struct Case {
        const char* id;
        AppSection section;
        bool exists;
    };
    // Only a chat place depends on its conversation. "old", created with its last argument true,
    // fails there just like an unknown or empty id, while skills and settings hold even with
    // those.
    for (const Case& c : {Case{"a", AppSection::chat, true}, Case{"old", AppSection::chat, false},
                          Case{"gone", AppSection::chat, false}, Case{"", AppSection::chat, false},
                          Case{"gone", AppSection::skills, true}, Case{"", AppSection::settings, true}}) {
        EXPECT_EQ(active().placeStillExists(c.id, c.section), c.exists)
            << c.id << " " << qPrintable(enumName(c.section));
    }

    // Walk a -> b -> settings -> c, then lose b.
    WorkbenchHistory history;
    // Called after each move, so the history sees the places in the order a, b, b with settings,
    // c.
    const auto observe = [&] { history.observe({conversations().activeProjectId, navigation().section}); };
    observe();
    active().selectProject("b");
    observe();
    active().selectSection(AppSection::settings);
    observe();
    active().returnToPlace("c", AppSection::chat);
    observe();
    EXPECT_EQ(conversations().activeProjectId, "c");
    EXPECT_EQ(navigation().section, AppSection::chat);
    conversations().projects.removeIf([](const ProjectItem& p) { return p.id == "b"; });

    const WorkbenchHistory::IsValid exists = [&](const WorkbenchPlace& p) {
        return active().placeStillExists(p.projectId, p.section);
    };
    const auto back = [&] {
        const std::optional<WorkbenchPlace> place = history.goBack(exists);
        if (place) active().returnToPlace(place->projectId, place->section);
        // The place landed on is observed too. The history must take it as the step just made and
        // not as a new visit, or the next step back would start from the wrong place.
        observe();
        return place.has_value();
    };
    // This place was recorded with "b", which is gone, but settings needs no conversation. The
    // section therefore changes while "c" stays active.
    ASSERT_TRUE(back());
    EXPECT_EQ(navigation().section, AppSection::settings);
    EXPECT_EQ(conversations().activeProjectId, "c");
    ASSERT_TRUE(back());  // past b's place
    EXPECT_EQ(navigation().section, AppSection::chat);
    EXPECT_EQ(conversations().activeProjectId, "a");
    // "a" was the first place observed, so nothing is left to go back to and the active
    // conversation stays.
    EXPECT_FALSE(back());
    EXPECT_EQ(conversations().activeProjectId, "a");
}

}  // namespace
}  // namespace kelto
