/*
 * Plays a scripted run through the real controller and checks what the user would see while it
 * runs, at the permission request and after the end. Each event goes from the controller into
 * LiveTurn, which folds it into an ExecutionTimeline and rebuilds its block views from it. The
 * answer goes the other way, from the card's button through LiveTurn to the controller, and is
 * then recorded in the timeline. Finally the timeline is encoded, decoded and shown as a completed
 * summary. The steps depend on each other, so their order cannot be changed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

#include <map>
#include <memory>

#include "app/conversation/tests/execution_test_support.h"
#include "app/conversation/views/completed_execution_timeline_view.h"
#include "app/conversation/views/execution_block_view.h"
#include "app/conversation/views/execution_entry_view.h"
#include "app/conversation/views/execution_live_status.h"
#include "app/conversation/views/execution_mode_badge.h"
#include "app/conversation/views/execution_process_row.h"
#include "app/conversation/views/request_button.h"
#include "app/runtime/execution_timeline_reading.h"
#include "app/runtime/testing/runtime_standin.h"
#include "app/ui/usage_figures.h"
#include "app/ui/tests/widget_test_support.h"

namespace kelto {
namespace {

using Form = ExecutionBlockForm;
using test::u8;

// What the message list will do with a running turn: fold each event into
// the timeline and show its flow blocks, keeping each block's state by the
// id of its first entry.
class LiveTurn : public QWidget {
public:
    explicit LiveTurn(std::function<void(const QString&)> decide)
        : m_decide(std::move(decide)), m_timeline(QStringLiteral("run-1")) {
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 0, 0, 0);
        // The stretch comes first and the pill after it. Blocks are later inserted from index 0,
        // so they stay above the stretch and the pill stays at the bottom.
        m_column->addStretch(1);
        m_pill = new ExecutionLiveStatus({}, true, [] {});
        m_column->addWidget(m_pill);
        resize(760, 600);
    }

    void accept(const Json& event) {
        // When the timeline does not accept the event, the views are left alone.
        if (!m_timeline.accept(event)) return;
        refresh();
    }
    // The controller is told first and the timeline second, so the refresh that settles the card
    // runs after the answer has been sent.
    void decide(const QString& action) {
        m_decide(action);
        // The shell records the user's answer in the timeline itself.
        accept(Json{{"type", "permission_response"}, {"action", action.toStdString()}});
    }
    // No event marks the end for the timeline, so this must call refresh() itself; otherwise the
    // blocks and the pill would still be shown as live.
    void finish(const QString& usage) {
        m_timeline.finish(QStringLiteral("completed"), {}, usage);
        refresh();
    }
    // Events are processed once before measuring, so that the layout works with the shown widget,
    // and once after, so that the new height reaches the children. Call it again after anything
    // that changes the height and before tapping, since a target could otherwise lie outside the
    // widget.
    void fit() {
        show();
        QCoreApplication::processEvents();
        resize(width(), std::max(100, m_column->totalHeightForWidth(width())));
        QCoreApplication::processEvents();
    }

    const ExecutionTimeline& timeline() const { return m_timeline; }
    const QList<ExecutionBlockView*>& blocks() const { return m_views; }
    // Gives the first block of that form in display order, or null when there is none, so callers
    // must check before using it.
    ExecutionBlockView* blockOf(Form form) const {
        for (auto* view : m_views)
            if (view->form() == form) return view;
        return nullptr;
    }
    ExecutionLiveStatus* pill() const { return m_pill; }
    QStringList headers;  // every group header shown, in order, once each

private:
    // Rebuilds the block list from the timeline on each accepted event. Views are looked up by key
    // and given new inputs instead of being recreated, so pointers a test has taken stay valid and
    // an unfolded group stays unfolded.
    void refresh() {
        const bool live = !m_timeline.ended();
        QList<ExecutionBlockView*> next;
        for (const QList<ExecutionEntry>& block : timelineFlowBlocks(m_timeline)) {
            const QString key = block.first().id;
            // A new key yields an empty pointer, which is filled once. Later refreshes find the
            // same state object, shared between this map and the view.
            auto& state = m_states[key];
            if (!state) state = std::make_shared<ExecutionBlockState>();
            ExecutionBlockInputs in;
            in.entries = block;
            in.live = live;
            in.request.approve = [this] { decide(QStringLiteral("allow")); };
            in.request.deny = [this] { decide(QStringLiteral("deny")); };
            ExecutionBlockView* view = m_byKey.value(key);
            if (view) {
                view->setInputs(std::move(in));
            } else {
                view = new ExecutionBlockView(std::move(in), state);
                m_byKey.insert(key, view);
            }
            next << view;
            if (view->header() && view->form() == Form::processGroup) {
                const QString title = view->header()->title();
                // Only the last title is compared, so repeated refreshes with an unchanged header
                // add nothing.
                if (headers.isEmpty() || headers.last() != title) headers << title;
            }
        }
        for (int i = 0; i < next.size(); ++i) {
            // A new view has index -1 and is inserted at its place; one already in place is not
            // touched, which avoids needless layout work.
            if (m_column->indexOf(next[i]) != i) m_column->insertWidget(i, next[i]);
        }
        m_views = next;
        m_pill->setEntries(QList<ExecutionEntry>(m_timeline.entries().begin(), m_timeline.entries().end()));
        m_pill->setShowing(live);
    }

    std::function<void(const QString&)> m_decide;
    ExecutionTimeline m_timeline;
    QVBoxLayout* m_column;
    ExecutionLiveStatus* m_pill;
    QList<ExecutionBlockView*> m_views;
    QHash<QString, ExecutionBlockView*> m_byKey;
    std::map<QString, std::shared_ptr<ExecutionBlockState>> m_states;
};

TEST(TimelineRuntime, AScriptedRunShowsLiveGroupsTakesThePermissionAndEndsInOneSummaryRow) {
    test::Language zh(false);
    test::ScopedManualClock clock;  // before the controller, which keeps the clock it finds
    test::StandinFixture f;
    bool done = false;
    QString answer;
    bool sawParallelBadge = false;
    // The id "p1" must match the request in the scenario, as the control line and the entry
    // "request-p1" checked below show.
    LiveTurn turn([&](const QString& action) { f.controller->respondToPermission(action, QStringLiteral("p1")); });
    turn.show();

    RuntimeRunInputs inputs = f.inputs(QStringLiteral("scenario:replay:timeline"));
    Json result;
    inputs.onEvent = [&](Json event) -> QCoro::Task<void> {
        f.events.append(event);
        // The result payload is kept because the token total for the usage line is worked out from
        // it after the run.
        if (event.value("type", "") == "result") result = event["result"];
        turn.accept(event);
        if (auto* group = turn.blockOf(Form::processGroup))
            sawParallelBadge = sawParallelBadge || qobject_cast<ExecutionModeBadge*>(group->header()->trailing());
        co_return;
    };
    // The coroutine reaches the locals through this lambda's captures, so the lambda must be a
    // named variable that outlives the run, not a temporary.
    auto body = [&]() -> QCoro::Task<void> {
        auto running = f.controller->run(std::move(inputs));
        answer = co_await running;
        done = true;
    };
    auto waiting = body();

    // The run stops at the permission: a card with the pill naming the wait.
    ASSERT_TRUE(test::spinUntil([&] { return turn.blockOf(Form::requestCard) != nullptr; }));
    EXPECT_FALSE(done);
    EXPECT_TRUE(turn.headers.contains(u8("正在并行运行 2 条命令")))
        << turn.headers.join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(sawParallelBadge);
    EXPECT_EQ(turn.pill()->label(), u8("等待你确认权限"));
    EXPECT_EQ(turn.blocks().first()->form(), Form::thoughtRow);
    ASSERT_NE(turn.blockOf(Form::commentary), nullptr);
    ExecutionBlockView* group = turn.blockOf(Form::processGroup);
    ASSERT_NE(group, nullptr);
    // Settled but the turn still live: the failed test run shows under the header.
    ASSERT_EQ(group->entryViews().size(), 1);
    EXPECT_EQ(group->entryViews().first()->entry().status, QStringLiteral("failed"));
    turn.fit();
    test::tap(group->header());
    EXPECT_TRUE(group->isExpanded());
    // Folded, the group showed only the failed entry; unfolded, it shows all three.
    EXPECT_EQ(group->entryViews().size(), 3);

    RequestCard* card = turn.blockOf(Form::requestCard)->card();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->details(), u8("运行 npm install 需要你的确认\nnpm install"));
    auto* allow = card->findChild<RequestButton*>(QStringLiteral("execution-request-approve"));
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(allow->text(), u8("允许本次"));
    // Unfolding the group moved the card down, so the widget is measured again before the button
    // is tapped.
    turn.fit();
    test::tap(allow);
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(answer, u8("测试已修好。"));
    const auto controls = f.recorded(QStringLiteral("controls.jsonl"));
    // Exactly one line proves that a single tap sends a single answer.
    ASSERT_EQ(controls.size(), 1);
    EXPECT_EQ(controls[0], R"({"type":"permission_response","id":"p1","action":"allow","context":null})");
    // The request settled into a line.
    const ExecutionEntry* request = turn.timeline().entry(QStringLiteral("request-p1"));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->status, QStringLiteral("completed"));

    // The run ends: the unfolded group folds, the pill has nothing left.
    const QString usage = u8("本次  ") + formatTokenCount(totalTurnTokensFromResult(result)) + u8(" · 服务端账本");
    turn.finish(usage);
    // `group` was taken before the answer. refresh() deletes no view, so the pointer is still
    // valid here.
    EXPECT_FALSE(group->isExpanded());
    EXPECT_TRUE(turn.pill()->isEmpty());
    EXPECT_EQ(turn.blockOf(Form::requestCard), nullptr);

    // Stored and read back, the turn is one summary row: the failed test
    // run was recovered by the later one.
    auto stored = ExecutionTimeline::decode(turn.timeline().encode(), false, clock->epochMillis());
    // Decoding may yield nothing, so this stops the test before `stored` is dereferenced.
    ASSERT_TRUE(stored.has_value());
    CompletedExecutionTimelineView summary(*stored, true, false);
    summary.resize(760, 40);
    summary.show();
    QCoreApplication::processEvents();
    // Settled work only; no time passed on the manual clock, which reads as one second.
    EXPECT_EQ(summary.row()->title(), u8("运行了 3 条命令，读取了 1 个文件 · 1 秒"));
    EXPECT_EQ(summary.summary().dot, CompletedTimelineSummary::Dot::none);
    EXPECT_TRUE(summary.row()->meta().contains(u8("已绕过 1 项瞬时异常"))) << summary.row()->meta().toStdString();
    ASSERT_FALSE(summary.summary().detailLines.isEmpty());
    EXPECT_EQ(summary.summary().detailLines.last(), usage + u8(" · 已产生用量按服务端账本结算"));
    // The check above compares against the same `usage` string and would pass even with a total of
    // zero; looking for an 8 rules that out.
    EXPECT_TRUE(usage.contains(QStringLiteral("8"))) << usage.toStdString();
    test::tap(summary.row());
    EXPECT_TRUE(summary.isExpanded());
}

}  // namespace
}  // namespace kelto
