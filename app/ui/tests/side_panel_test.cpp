/*
 * Tests the SidePanel widget as the link between its inputs, the tab memory and the body it hosts.
 * Factories passed to the constructor supply a fake body and a fake browser controller, so the
 * tests can see what the panel hands over and what it owns. Calls travel both ways: setInputs
 * reaches the memory and the body's context, while callbacks stored in that context change the
 * memory. Tool changes are counted only after the manual clock has moved past a frame.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLayout>

#include "app/ui/views/side_panel.h"
#include "engine/clock.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// The workbench's body, faked: it records what the frame hands it.
class FakeBody final : public SidePanelBody {
public:
    // Goes through setContext, so the context given at creation already counts as one.
    explicit FakeBody(const SidePanelBodyContext& context) { setContext(context); }
    void setContext(const SidePanelBodyContext& context) override {
        last = context;
        ++contexts;
    }
    SidePanelBodyContext last;
    int contexts = 0;
};

// Keeps a count of living controllers in the fixture: 1 shows that the panel made its browser, 0
// after the panel is gone shows that it also destroyed it.
struct FakeBrowser final : WorkspaceBrowserController {
    explicit FakeBrowser(int* alive) : alive(alive) { ++*alive; }
    ~FakeBrowser() override { --*alive; }
    int* alive;
};

class SidePanelTest : public ::testing::Test {
protected:
    void SetUp() override { SidePanelMemory::forgetAllForTesting(); }

    // Without a parent the caller owns the returned panel, hence the unique_ptr in the tests. Each
    // call also points body at the newest panel's body, so checks on an earlier one must come
    // before the next make().
    SidePanel* make(SidePanelInputsView inputs, QWidget* parent = nullptr) {
        return new SidePanel(
            std::move(inputs), [this] { ++toolsChanged; },
            [this](const SidePanelBodyContext& c) {
                body = new FakeBody(c);
                return body;
            },
            [this] { return std::make_unique<FakeBrowser>(&browsers); }, parent);
    }

    static SidePanelInputsView at(const QString& id) {
        SidePanelInputsView in;
        in.conversation.id = id;
        in.width = 320;
        return in;
    }

    test::ScopedManualClock clock;
    FakeBody* body = nullptr;
    int toolsChanged = 0;
    int browsers = 0;
};

TEST_F(SidePanelTest, FrameHandsTheBodyItsStateAndOwnsTheBrowser) {
    SidePanelInputsView in = at(QStringLiteral("p1"));
    in.permissionMode = PermissionMode::ask;
    in.permissionState = PermissionState::allowed;
    std::unique_ptr<SidePanel> panel(make(in));
    EXPECT_EQ(browsers, 1);
    ASSERT_TRUE(body);
    EXPECT_EQ(panel->body(), body);
    EXPECT_EQ(body->objectName(), QStringLiteral("workspace-tools"));
    EXPECT_EQ(body->last.browser, panel->browser());
    // The inputs carry enum values; the body receives finished label text.
    EXPECT_EQ(body->last.permissionModeLabel, QStringLiteral("询问：请求用户确认"));
    EXPECT_EQ(body->last.permissionLabel, QStringLiteral("已允许一次"));
    EXPECT_EQ(panel->width(), 320);
    EXPECT_EQ(panel->layout()->contentsMargins(), QMargins(0, 8, 8, 8));

    // The body's tab call-backs drive the memory; home never closes.
    body->last.closeTab(InspectorTab::home);
    // The callbacks in last act on the panel, so they may be called only while it lives.
    body->last.openFile(QStringLiteral("/w/a.txt"));
    EXPECT_EQ(panel->memory().active(), InspectorTab::files);
    EXPECT_EQ(panel->memory().filesRoot(), QStringLiteral("/w/a.txt"));
    EXPECT_EQ(toolsChanged, 0);  // after the frame
    clock->advance(20);
    QCoreApplication::processEvents();
    EXPECT_EQ(toolsChanged, 1);
    // The files tab is already open, so another file changes the root without a second report.
    body->last.openFile(QStringLiteral("/w/b.txt"));
    clock->advance(40);
    EXPECT_EQ(toolsChanged, 1);
    body->last.showTab(InspectorTab::runs);
    EXPECT_EQ(panel->memory().filesRoot(), std::nullopt);
    panel.reset();
    EXPECT_EQ(browsers, 0);
}

// The "present" step's surface with a new token opens artifacts; the first
// artifact of a run only while the user is on home; "changes" is soft.
TEST_F(SidePanelTest, AgentRequestsAndArtifactsReachTheMemory) {
    std::unique_ptr<SidePanel> panel(make(at(QStringLiteral("p2"))));
    SidePanelInputsView in = at(QStringLiteral("p2"));
    in.agentSurface = QStringLiteral("artifacts");
    in.agentRequestToken = 7;
    panel->setInputs(in);
    EXPECT_EQ(panel->memory().active(), InspectorTab::artifacts);
    // One context comes from creation and at least one more from setInputs; the exact number is
    // left open.
    EXPECT_GE(body->contexts, 2);

    in.agentSurface = QStringLiteral("runs");
    in.agentRequestToken = 8;
    panel->setInputs(in);
    in.agentSurface = QStringLiteral("changes");
    in.agentRequestToken = 9;
    panel->setInputs(in);
    EXPECT_EQ(panel->memory().active(), InspectorTab::runs);
    EXPECT_TRUE(panel->memory().tabs().contains(InspectorTab::changes));

    // An unknown word, or the same token again, changes nothing.
    in.agentSurface = QStringLiteral("Artifacts");
    // The token is new, so it is the capital letter that makes the word unknown.
    in.agentRequestToken = 10;
    panel->setInputs(in);
    EXPECT_EQ(panel->memory().active(), InspectorTab::runs);

    std::unique_ptr<SidePanel> other(make(at(QStringLiteral("p3"))));
    SidePanelInputsView run = at(QStringLiteral("p3"));
    // A conversation of its own starts on home, where going from no artifacts to one opens the
    // tab. A default-built item is enough for that.
    run.runtime.artifacts = {RuntimeArtifactItem{}};
    other->setInputs(run);
    EXPECT_EQ(other->memory().active(), InspectorTab::artifacts);
}

}  // namespace
}  // namespace kelto
