// The approval card's status rules, pills and buttons, the live trace panel
// and the empty conversation's guide.

#include <QApplication>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "app/conversation/tests/frame_test_support.h"
#include "app/conversation/views/empty_chat_guide.h"
#include "app/conversation/views/permission_approval_card.h"
// The line's accessors need its parts' types.
#include "app/conversation/views/chunk_wave_text.h"
#include "app/conversation/views/process_command_status_line.h"
#include "app/conversation/views/process_stream_line.h"
#include "app/conversation/views/thinking_process_text.h"
#include "app/conversation/views/runtime_trace_panel.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_brand_mark.h"
#include "app/ui/views/kelto_button_base.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/testing/test_support.h"
#include "app/conversation/tests/trace_row_maker.h"

namespace kelto {
namespace {

// This is 2023-11-14T22:13:20 UTC. Expiry cases are offsets from it, so the pill test's +90'000 ms
// must print 22:14:50 and its -1000 ms must print 22:13:19.
constexpr qint64 kNowMs = 1'700'000'000'000;  // the manual clock's start

// An open request with no target, expiry, status or error set, neither submitting nor resolved.
// Tests change single fields on top of it, so a difference in the card can be traced to those
// fields.
PermissionApprovalState approval() {
    PermissionApprovalState s;
    s.pendingId = QStringLiteral("pend-1");
    s.taskId = QStringLiteral("task-1");
    s.requestId = QStringLiteral("req-1");
    s.action = QStringLiteral("write_file");
    s.risk = QStringLiteral("medium");
    s.policyDecision = QStringLiteral("needs_review");
    s.message = QStringLiteral("写入 notes.md");
    return s;
}

class PromptViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no card is built without
        // the icon font.
        ASSERT_TRUE(KeltoFonts::ensureLucide());
        // The theme outlasts a single test, and two tests here end in dark, so light is chosen
        // again before each one.
        KeltoColors::use(InterfaceTheme::light);
        // The expiry pill prints a wall-clock time, so the zone is pinned. The C library takes up
        // a changed TZ when tzset() runs, hence the call after the change here and again in
        // TearDown.
        m_env.set("TZ", "UTC");
        ::tzset();
    }
    void TearDown() override {
        m_env.unset("TZ");
        ::tzset();
    }
    test::ScopedManualClock m_clock;
    test::ScopedEnv m_env;
};

// Some states satisfy two rules at once, which is what fixes their order: an error beats a status,
// a status beats the resolved wording, and resolved beats a passed expiry time.
TEST_F(PromptViewsTest, TheStatusLineTakesTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        std::function<void(PermissionApprovalState&)> set;
        const char* text;
        // Separate from the text: a request that is past its time, timed out or in error still has
        // live buttons. In this table they go dead when it is submitting or resolved.
        bool actionable;
    };
    const Case cases[] = {
        {"waiting", [](PermissionApprovalState&) {}, "等待同进程审批", true},
        {"submitting", [](PermissionApprovalState& s) { s.submitting = true; }, "提交中", false},
        {"approved and executed",
         [](PermissionApprovalState& s) {
             // Both flags are needed for this text. With resolved alone, the next case reads as
             // handled but not executed.
             s.resolved = true;
             s.executed = true;
         },
         "已批准并执行", false},
        {"handled", [](PermissionApprovalState& s) { s.resolved = true; }, "已处理，未执行", false},
        {"past its time", [](PermissionApprovalState& s) { s.expiresAt = kNowMs - 1; }, "已过期，提交后会返回未执行",
         true},
        {"past its time but resolved",
         [](PermissionApprovalState& s) {
             // One millisecond past the clock is enough to count as expired, yet resolved is
             // looked at first, so the expiry wording must not appear.
             s.expiresAt = kNowMs - 1;
             s.resolved = true;
         },
         "已处理，未执行", false},
        {"timeout without expiry", [](PermissionApprovalState& s) { s.status = QStringLiteral("timeout"); },
         "已超时，未执行", true},
        {"expired",
         [](PermissionApprovalState& s) {
             // The status supplies the wording while resolved disables the buttons, so the two
             // outcomes come from different fields.
             s.status = QStringLiteral("expired");
             s.resolved = true;
         },
         "已过期，未执行", false},
        {"an error first",
         [](PermissionApprovalState& s) {
             // The error text is shown exactly as given, ahead of the expired status. As the
             // request is still unresolved, it can be answered again.
             s.status = QStringLiteral("expired");
             s.error = QStringLiteral("live_resume_unavailable");
         },
         "live_resume_unavailable", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionApprovalState s = approval();
        c.set(s);
        PermissionApprovalCard card(s, nullptr);
        EXPECT_EQ(card.statusText(), QString::fromUtf8(c.text));
        // The child label is read as well as the accessor, so a card that computes the right text
        // but fails to put it on screen is caught.
        EXPECT_EQ(card.findChild<KeltoTextBlock*>(QStringLiteral("permission-approval-status"))->text(),
                  QString::fromUtf8(c.text));
        for (KeltoButtonBase* b : card.buttons()) EXPECT_EQ(b->isEnabled(), c.actionable) << b->label().toStdString();
        EXPECT_EQ(card.showsProgress(), s.submitting);
    }
}

TEST_F(PromptViewsTest, StatusColoursFollowTheErrorAndThePaper) {
    PermissionApprovalState s = approval();
    PermissionApprovalCard card(s, nullptr);
    // The value is laid out as AARRGGBB, so the leading FF also demands full opacity.
    EXPECT_EQ(card.statusColor().rgba(), 0xFF946A14);
    s.error = QStringLiteral("失败");
    card.setState(s);
    EXPECT_EQ(card.statusColor().rgba(), 0xFFC0402C);
    // No setState follows the switch: the colour has to be looked up in the current palette on
    // each call, not kept from the last state.
    KeltoColors::use(InterfaceTheme::dark);
    EXPECT_EQ(card.statusColor().rgba(), 0xFFFF9080);
    // Clearing the error must bring back the waiting colour, this time in its dark variant.
    s.error.reset();
    card.setState(s);
    EXPECT_EQ(card.statusColor().rgba(), 0xFFE3B765);
}

TEST_F(PromptViewsTest, PillsNameWhatIsAskedAndTheHandOffHasItsOwnWords) {
    PermissionApprovalState s = approval();
    // A target of blanks counts as none and gets no pill. The padded one further down is shown
    // trimmed.
    s.target = QStringLiteral("   ");
    PermissionApprovalCard card(s, nullptr);
    EXPECT_EQ(card.title(), "需要权限确认");
    EXPECT_EQ(card.pillTexts(),
              (QStringList{"Action: write_file", "Risk: medium", "Policy: needs_review"}));  // no Target
    s.target = QStringLiteral(" notes.md ");
    s.expiresAt = kNowMs + 90'000;
    card.setState(s);
    EXPECT_EQ(card.pillTexts(), (QStringList{"Action: write_file", "Target: notes.md", "Risk: medium",
                                             "Policy: needs_review", "Expires: 2023-11-14T22:14:50.000"}));
    // Once the time has passed the pill stays in last place, but its label changes from Expires to
    // Expired.
    s.expiresAt = kNowMs - 1000;
    card.setState(s);
    EXPECT_EQ(card.pillTexts().last(), "Expired: 2023-11-14T22:13:19.000");

    QStringList labels;
    for (KeltoButtonBase* b : card.buttons()) labels << b->label();
    EXPECT_EQ(labels, (QStringList{"批准", "拒绝", "取消"}));
    // The reason alone turns the card into a hand-off with another title and other button labels.
    // The number and order of the buttons stay the same.
    s.reason = QStringLiteral("browser_user_handoff");
    PermissionApprovalCard handoff(s, nullptr);
    EXPECT_EQ(handoff.title(), "浏览器已交给你");
    labels.clear();
    for (KeltoButtonBase* b : handoff.buttons()) labels << b->label();
    EXPECT_EQ(labels, (QStringList{"操作完成，交回 Kelto", "取消接管", "取消"}));
}

TEST_F(PromptViewsTest, ButtonsDecideOnlyWhileTheRequestCanBeAnswered) {
    QStringList decisions;
    PermissionApprovalState s = approval();
    // The card does not lock itself after a click: all three buttons report one after another. The
    // host has to set submitting to stop further answers.
    PermissionApprovalCard card(s, [&](const QString& d) { decisions << d; });
    for (KeltoButtonBase* b : card.buttons()) b->click();
    EXPECT_EQ(decisions, (QStringList{"approved", "denied", "cancelled"}));
    s.submitting = true;
    card.setState(s);
    for (KeltoButtonBase* b : card.buttons()) b->click();
    // The three clicks made while submitting add nothing, so the count stays at 3.
    EXPECT_EQ(decisions.size(), 3);
}

using test::traceRow;

TEST_F(PromptViewsTest, TheTracePanelShowsTheRunsLinesUnderItsTitle) {
    RuntimeTracePanel::Inputs in;
    in.trace = {traceRow("t1", "读取 README.md", "completed"), traceRow("t2", "运行 npm test", "running")};
    RuntimeTracePanel panel(in);
    panel.resize(500, 300);
    EXPECT_EQ(panel.title(), "正在处理");
    // This must be fatal, because first() below may not be called on an empty list.
    ASSERT_FALSE(panel.visibleEntries().isEmpty());
    EXPECT_EQ(panel.lines().size(), panel.visibleEntries().size());
    // A line's object name is its index followed by its text, so it changes when the entry at that
    // index does.
    EXPECT_EQ(panel.lines().first()->objectName(),
              QStringLiteral("process-line-0-") + panel.visibleEntries().first().text);
    // Active thinking takes over the title although the trace still holds a running row.
    in.thinkingActive = true;
    in.thinkingStartedAt = QDateTime::fromMSecsSinceEpoch(kNowMs - 3000);
    panel.setInputs(in);
    EXPECT_EQ(panel.title(), "正在思考");
    // Many lines: the list stops at 152 px.
    for (int i = 0; i < 30; ++i)
        in.trace << traceRow(QStringLiteral("x%1").arg(i), QStringLiteral("读取 f%1.md").arg(i),
                             QStringLiteral("completed"));
    // The trace now has 32 rows. The height is capped, but there must still be one line for each
    // visible entry.
    panel.setInputs(in);
    EXPECT_LE(panel.list()->height(), 152);
    EXPECT_EQ(panel.lines().size(), panel.visibleEntries().size());
    in.trace.clear();
    in.thinkingActive = false;
    panel.setInputs(in);
    EXPECT_EQ(panel.lines().size(), panel.visibleEntries().size());
}

TEST_F(PromptViewsTest, TheGuideSizesItsMarkByTheSlogan) {
    for (bool compact : {true, false}) {
        EmptyChatGuide guide(compact);
        guide.resize(800, 400);
        guide.show();
        // Geometry is read after the show and layout events have run; before that the positions
        // need not be final.
        QCoreApplication::processEvents();
        const int font = compact ? 21 : 28;
        EXPECT_EQ(guide.sloganText()->style().pixelSize, font);
        EXPECT_EQ(guide.slogan(), S::slogan());
        // Compact gives 21 * 1.9 = 39.9 and the large form 28 * 1.9 = 53.2. Widgets have
        // whole-pixel sizes, hence the tolerance of one.
        EXPECT_NEAR(guide.mark()->width(), font * 1.9, 1.0);
        // QRect::right() is the last pixel inside the rectangle, so one more is taken off to get
        // the real gap, about 10.2 or 13.6 pixels.
        EXPECT_NEAR(guide.sloganText()->x() - guide.mark()->geometry().right() - 1, font * 1.9 * 0.255, 1.0);
        // Centred as a pair, the mark lifted a little.
        const int left = guide.mark()->x();
        const int right = guide.width() - guide.sloganText()->geometry().right() - 1;
        EXPECT_NEAR(left, right, 2);
        // Half of the 400 pixel height is 200, so the mark's centre has to lie above the middle.
        EXPECT_LT(guide.mark()->geometry().center().y(), 200);
    }
    KeltoColors::use(InterfaceTheme::dark);
    EmptyChatGuide dark;
    EXPECT_EQ(dark.sloganText()->textColor().rgba(), 0xFFF1EEE8);
}

}  // namespace
}  // namespace kelto
