/*
 * Checks which tabs the side panel has open and active for a conversation, and when its owner is
 * told. One table drives the per-conversation memory directly with show and close. The other tests
 * go through SidePanelState, which turns new inputs and tab calls into changes of that same memory
 * and reports through a callback on a later clock frame. Memories are looked up by conversation id
 * and outlive states and tests, so each test starts by forgetting them.
 */
#include <vector>

#include <gtest/gtest.h>

#include "app/ui/side_panel_memory.h"
#include "app/ui/side_panel_state.h"
#include "app/ui/string_table.h"
#include "engine/clock.h"

namespace kelto {
namespace {

using Tab = InspectorTab;

// Everything but the id stays at its default, so a state built from this opens no tab and reports
// nothing by itself.
SidePanelInputs inputsFor(const char* conversationId) {
    SidePanelInputs inputs;
    inputs.conversationId = QString::fromUtf8(conversationId);
    return inputs;
}

TEST(SidePanelMemory, ShowAndCloseTable) {
    SidePanelMemory::forgetAllForTesting();
    // tabs and active are what the memory must hold after the step. The rows run in order on one
    // memory, so a row put in the middle changes the starting point of those after it.
    struct Step {
        char op;  // 's' show, 'S' soft show, 'c' close
        Tab tab;
        QList<Tab> tabs;
        Tab active;
    };
    // A show appends a tab that is not open yet and activates it; an open one keeps its place. A
    // soft show leaves the active tab alone unless that is home. Closing the active tab activates
    // the first one left, so closing files in changes, files, runs gives changes. With none left
    // the active tab is home, which is never in the list itself.
    const Step steps[] = {
        {'s', Tab::home, {}, Tab::home},
        {'S', Tab::changes, {Tab::changes}, Tab::changes},  // soft from home still activates
        {'s', Tab::files, {Tab::changes, Tab::files}, Tab::files},
        {'S', Tab::runs, {Tab::changes, Tab::files, Tab::runs}, Tab::files},
        {'s', Tab::files, {Tab::changes, Tab::files, Tab::runs}, Tab::files},
        {'c', Tab::browser, {Tab::changes, Tab::files, Tab::runs}, Tab::files},
        {'c', Tab::files, {Tab::changes, Tab::runs}, Tab::changes},
        {'c', Tab::runs, {Tab::changes}, Tab::changes},
        {'s', Tab::design, {Tab::changes, Tab::design}, Tab::design},
        {'s', Tab::changes, {Tab::changes, Tab::design}, Tab::changes},
        {'c', Tab::changes, {Tab::design}, Tab::design},  // the first closes: the new first
        {'c', Tab::design, {}, Tab::home},
        {'c', Tab::home, {}, Tab::home},
    };
    auto& memory = SidePanelMemory::of(QStringLiteral("c1"));
    int i = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(i++);
        if (step.op == 'c') {
            memory.close(step.tab);
        } else {
            memory.show(step.tab, step.op == 'S');
        }
        // Compared as vectors: QList's == of two empty lists of plain values
        // hands memcmp a null pointer, which UBSan stops at.
        EXPECT_EQ(std::vector<InspectorTab>(memory.tabs().begin(), memory.tabs().end()),
                  std::vector<InspectorTab>(step.tabs.begin(), step.tabs.end()));
        EXPECT_EQ(memory.active(), step.active);
    }
    // A second lookup must give the same object, not an equal copy, because callers hold on to the
    // reference as this test does.
    EXPECT_EQ(&SidePanelMemory::of(QStringLiteral("c1")), &memory);
    EXPECT_NE(&SidePanelMemory::of(QStringLiteral("c2")), &memory);
    EXPECT_TRUE(SidePanelMemory::of(QStringLiteral("c2")).tabs().isEmpty());
}

class SidePanelStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        SidePanelMemory::forgetAllForTesting();
        // Set before the test body builds a state, so that the state's frames come from this clock
        // and time moves only through frame().
        Clock::setCurrent(&clock);
    }
    // The clock is a member of the fixture, so the global pointer has to be cleared before the
    // fixture is destroyed.
    void TearDown() override { Clock::setCurrent(nullptr); }
    void frame() { clock.advance(17); }
    std::unique_ptr<SidePanelState> make(const SidePanelInputs& inputs) {
        return std::make_unique<SidePanelState>(inputs, [this] { ++reports; });
    }
    ManualClock clock;
    int reports = 0;
};

// Reports mark the step between home alone and some open tab, not every tab change. The first file
// brings the count to 1, the second file and the move to runs add nothing, and closing the last
// tab brings it to 2.
TEST_F(SidePanelStateTest, ToolsChangedOnceAfterTheFrame) {
    auto state = make(inputsFor("c1"));
    frame();
    EXPECT_EQ(reports, 0);
    state->openFile(QStringLiteral("/w/a.txt"));
    EXPECT_EQ(reports, 0);  // not before the frame
    EXPECT_EQ(state->memory().active(), Tab::files);
    EXPECT_EQ(state->memory().filesRoot(), QStringLiteral("/w/a.txt"));
    frame();
    EXPECT_EQ(reports, 1);
    state->openFile(QStringLiteral("/w/b.txt"));
    frame();
    frame();
    EXPECT_EQ(reports, 1);
    // With the report delivered, the state no longer listens for frames.
    EXPECT_EQ(clock.frameListeners(), 0);
    // Showing another tab forgets the file; showing files keeps it.
    state->showTab(Tab::runs);
    EXPECT_EQ(state->memory().filesRoot(), std::nullopt);
    state->memory().setFilesRoot(QStringLiteral("/w"));
    state->showTab(Tab::files);
    EXPECT_EQ(state->memory().filesRoot(), QStringLiteral("/w"));
    // Home is never closed and never reports.
    state->closeTab(Tab::home);
    state->closeTab(Tab::files);
    frame();
    EXPECT_EQ(reports, 1);
    state->closeTab(Tab::runs);
    EXPECT_EQ(state->memory().active(), Tab::home);
    frame();
    EXPECT_EQ(reports, 2);
    // A state gone before the frame reports nothing.
    state->showTab(Tab::context);
    // Leaving home for context would have been reported at the next frame; destroying the state
    // has to drop that pending call.
    state.reset();
    frame();
    EXPECT_EQ(reports, 2);
}

TEST_F(SidePanelStateTest, AgentRequestsAndArtifacts) {
    SidePanelInputs inputs = inputsFor("c1");
    auto state = make(inputs);
    inputs.agentSurface = QStringLiteral("runs");
    inputs.agentRequestToken = 1;
    state->update(inputs);
    EXPECT_EQ(state->memory().active(), Tab::runs);
    // "changes" is soft: the tab is added, runs stays active.
    inputs.agentSurface = QStringLiteral("changes");
    inputs.agentRequestToken = 2;
    state->update(inputs);
    EXPECT_EQ(state->memory().tabs(), (QList<Tab>{Tab::runs, Tab::changes}));
    EXPECT_EQ(state->memory().active(), Tab::runs);
    // The same token again, an unknown word or another case: nothing.
    inputs.agentSurface = QStringLiteral("files");
    state->update(inputs);
    for (const char* word : {"Files", " files", "nonsense"}) {
        inputs.agentSurface = QString::fromUtf8(word);
        // Tokens 3, 4 and 5 are all new, so the word alone decides here: it is matched exactly,
        // without trimming or folding case.
        inputs.agentRequestToken = *inputs.agentRequestToken + 1;
        state->update(inputs);
    }
    EXPECT_EQ(state->memory().tabs(), (QList<Tab>{Tab::runs, Tab::changes}));
    // The first artifact opens artifacts only from home.
    inputs.artifactCount = 1;
    state->update(inputs);
    EXPECT_EQ(state->memory().active(), Tab::runs);
    state->closeTab(Tab::runs);
    state->closeTab(Tab::changes);
    inputs.artifactCount = 0;
    // This update lets the state see the count fall to 0, which makes the following 2 a first
    // artifact again. Both open tabs were closed before it, so the panel is on home.
    state->update(inputs);
    inputs.artifactCount = 2;
    state->update(inputs);
    EXPECT_EQ(state->memory().active(), Tab::artifacts);
    inputs.artifactCount = 3;
    state->showTab(Tab::context);
    state->update(inputs);
    EXPECT_EQ(state->memory().active(), Tab::context);
    // A new artifact request opens artifacts; the same one again does not.
    inputs.artifactRequest = 7;
    state->update(inputs);
    EXPECT_EQ(state->memory().active(), Tab::artifacts);
    state->showTab(Tab::context);
    state->update(inputs);
    EXPECT_EQ(state->memory().active(), Tab::context);
    // Another conversation has its own memory; coming back finds the old one.
    inputs.conversationId = QStringLiteral("c2");
    // The count of 3 and request 7 are still set, yet c2 stays empty: inputs already seen are not
    // replayed on a switch.
    state->update(inputs);
    EXPECT_TRUE(state->memory().tabs().isEmpty());
    inputs.conversationId = QStringLiteral("c1");
    state->update(inputs);
    EXPECT_EQ(state->memory().active(), Tab::context);
}

TEST_F(SidePanelStateTest, StartAppliesRequestsAndLabels) {
    SidePanelInputs inputs{QStringLiteral("c9"), 1, QStringLiteral("browser"), 5, 0};
    auto state = make(inputs);
    // Requests present at construction are applied at once. Artifacts opens before the agent's
    // surface, so browser comes second and ends up active, and the two tabs together cause one
    // report.
    EXPECT_EQ(state->memory().tabs(), (QList<Tab>{Tab::artifacts, Tab::browser}));
    EXPECT_EQ(state->memory().active(), Tab::browser);
    frame();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(SidePanelState::permissionModeLabel(PermissionMode::ask), QStringLiteral("询问：请求用户确认"));
    EXPECT_EQ(SidePanelState::permissionLabel(PermissionState::allowed), QStringLiteral("已允许一次"));
    EXPECT_EQ(SidePanelState::permissionLabel(PermissionState::denied), S::denied());
}

}  // namespace
}  // namespace kelto
