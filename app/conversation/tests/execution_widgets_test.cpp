/*
 * Puts the timeline's widgets into a running Qt application and checks what they show, which child
 * widgets they build and which they keep across updates. A typical test makes entries with the
 * support helpers, gives them to a widget directly or through `inputsOf`, then taps, sends new
 * inputs or moves a manual clock and reads the widget's accessors. The fixture sets theme and
 * animations before a test, since these are shared by the program. Widgets made on unfolding need
 * a layout pass before a tap can reach them, so `fit` or `advance` comes between the two. The
 * painting tests save PNG files for a person to look at and compare them with nothing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <sys/stat.h>

#include "app/conversation/conversation_openers.h"
#include "app/conversation/tests/execution_test_support.h"
#include "app/conversation/views/completed_execution_timeline_view.h"
#include "app/conversation/views/execution_block_view.h"
#include "app/conversation/views/execution_code_box.h"
#include "app/conversation/views/execution_entry_view.h"
#include "app/conversation/views/execution_evidence_view.h"
#include "app/conversation/views/execution_live_ring.h"
#include "app/conversation/views/execution_live_status.h"
#include "app/conversation/views/execution_mode_badge.h"
#include "app/conversation/views/execution_picture.h"
#include "app/conversation/views/execution_picture_preview.h"
#include "app/conversation/views/execution_process_row.h"
#include "app/conversation/views/execution_run_details.h"
#include "app/conversation/views/execution_process_style.h"
#include "app/conversation/views/pending_status.h"
#include "app/conversation/views/process_fold.h"
#include "app/conversation/views/process_rail.h"
#include "app/conversation/views/process_thought_item.h"
#include "app/conversation/views/reasoning_row.h"
#include "app/conversation/views/request_button.h"
#include "app/conversation/views/selectable_process_text.h"
#include "app/ui/interface_theme.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/tests/widget_test_support.h"
#include "app/ui/views/kelto_elided_text.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_tooltip.h"
#include "app/ui/views/kelto_dialog.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/conversation/views/running_elapsed_label.h"
#include "app/conversation/execution_labels.h"
#include "app/ui/views/stream_focus_text.h"
#include "engine/desktop_settings.h"
#include "engine/testing/qt_printers.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

using Form = ExecutionBlockForm;
using test::action;
using test::entry;
using test::Language;
using test::reads;
using test::shell;
using test::u8;

// The same instant that `entry` and `action` stamp on what they build, so `at(e, kStart, 240)`
// changes just the elapsed time of such an entry.
constexpr qint64 kStart = 1'700'000'000'000;

// Leaves the remaining inputs at their defaults. Tests that need `stopping`, `liveReasoning`,
// `request` or `requestHint` set them on the returned value.
ExecutionBlockInputs inputsOf(QList<ExecutionEntry> entries, bool live = false) {
    ExecutionBlockInputs in;
    in.entries = std::move(entries);
    in.live = live;
    return in;
}

// Works on its own copy, so the caller's entry stays as it was. Leaving out `elapsedMs` clears the
// field, which is how running entries without a final duration are made.
ExecutionEntry at(ExecutionEntry e, qint64 atMs, std::optional<qint64> elapsedMs = std::nullopt) {
    e.at = atMs;
    e.elapsedMs = elapsedMs;
    return e;
}

// Notes the calls in order instead of opening anything. Views hold its address, so declare it
// before the column that owns them: locals are destroyed in reverse order, and the views then go
// first.
class RecordingOpeners : public ConversationOpeners {
public:
    void openLink(const QString& link) override { links << link; }
    void openPath(const QString& path) override { paths << path; }
    void reveal(const QString& path) override { revealed << path; }
    QStringList links, paths, revealed;
};

// A paper-coloured column at most 760 wide, as the message list will hold them.
class Column : public QWidget {
public:
    explicit Column(int width = 760) {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(16, 12, 16, 12);
        m_layout->setSpacing(6);
        // The stretch is the first item added and stays the last in the layout; it takes up spare
        // height so the widgets keep to the top.
        m_layout->addStretch(1);
        resize(width, 200);
    }
    // Hands back the widget under its own type, so a test can create and keep it in one
    // expression. The layout makes the column its parent, which then deletes it; callers don't
    // have to.
    template <typename W>
    W* add(W* widget) {
        // Inserts just before the stretch. With the stretch alone the count is 1 and the first
        // widget goes to index 0; the second goes to index 1, below it.
        m_layout->insertWidget(m_layout->count() - 1, widget);
        return widget;
    }
    // Shows the column laid out at the height its content asks for.
    void fit() {
        // The order matters: showing and one pass of events let the children settle, then the
        // height is measured for the present width, and the second pass applies the new size to
        // them. The height never goes below 40.
        show();
        QCoreApplication::processEvents();
        resize(width(), std::max(40, m_layout->totalHeightForWidth(width())));
        QCoreApplication::processEvents();
    }
    // Fits and renders at twice the scale.
    QImage shot() {
        fit();
        // A column of 760 by 200 gives an image of 1520 by 400 pixels. The pixel ratio of 2 lets
        // the widgets go on painting in their own coordinates. The fill is needed because a new
        // QImage starts with undefined pixels.
        QImage image(size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        render(&image);
        return image;
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::paper()); }

private:
    QVBoxLayout* m_layout;
};

// Wraps a test in known shared state and a clock that moves only through `advance`. Tests that
// wait for real work off the thread, such as loading pictures, use `test::spinUntil` instead.
class ExecutionWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests of reduced motion switch animations off and don't switch them on again themselves,
        // so the setting is made anew here for the next test.
        test::setAnimations(true);
        KeltoColors::use(InterfaceTheme::light);
        // A fatal failure in SetUp keeps googletest from running the test body, so no widget is
        // checked without its icon font.
        ASSERT_TRUE(KeltoFonts::ensureLucide());
    }
    void TearDown() override {
        desktopsettings::clearOverrides();
        // The painting tests end their loop on the dark theme; this puts the light one back.
        KeltoColors::use(InterfaceTheme::light);
    }
    // Frames of 16 ms with the posted events handled after each, as the
    // event loop does: nested layouts settle one level per pass.
    void advance(qint64 ms) {
        // Handles what is already queued before time moves, so that animations started by pending
        // events count from the present instant.
        QCoreApplication::processEvents();
        for (qint64 t = 0; t < ms; t += 16) {
            // The last step is cut short so the total is exact: `advance(70)` moves the clock by
            // 16 four times and then by 6. Tests that check a value halfway through a fade rely on
            // this.
            m_clock->advance(std::min<qint64>(16, ms - t));
            QCoreApplication::processEvents();
        }
    }
    // The assertion returns from this helper alone. A picture that can't be written marks the test
    // as failed, and the calling test carries on with the next one.
    static void save(const QImage& image, const char* name) {
        ASSERT_TRUE(
            image.save(test::artifactDir(QStringLiteral("timeline")) + QLatin1Char('/') + QString::fromUtf8(name)));
    }

    // A member, so it is in place before SetUp runs and outlasts the widgets, which are locals of
    // the test bodies.
    test::ScopedManualClock m_clock;
};

// --- Process groups ---------------------------------------------------------

TEST_F(ExecutionWidgetsTest, UnfoldedGroupShowsThirtyRowsThenMoreAndKeepsRowsInPlace) {
    Language zh(false);
    Column column;
    // The 45 reads pass through two limits: 30 rows at first with 15 left over, then 60 after one
    // tap, which covers all 45 and so removes the button.
    auto* block = column.add(new ExecutionBlockView(inputsOf(reads(45))));
    column.fit();
    ASSERT_EQ(block->form(), Form::processGroup);
    EXPECT_TRUE(block->entryViews().isEmpty());  // folded and settled: nothing needs the eye
    test::tap(block->header());
    // Gives the rows just built, and the button below them, a place in the layout before the
    // button is tapped.
    column.fit();
    ASSERT_TRUE(block->isExpanded());
    EXPECT_EQ(block->entryViews().size(), 30);
    ASSERT_NE(block->showMore(), nullptr);
    EXPECT_EQ(block->showMore()->label(), u8("显示更多（剩余 15 项）"));
    EXPECT_EQ(block->rail()->objectName(), QStringLiteral("execution-group-rail"));
    // Both the pointer and the count are kept: an equal pointer shows the row wasn't replaced, an
    // equal count shows it wasn't derived again in place.
    ExecutionEntryView* first = block->entryViews().first();
    const int firstRefreshes = first->refreshes();

    test::tap(block->showMore());
    EXPECT_EQ(block->entryViews().size(), 45);
    EXPECT_EQ(block->showMore(), nullptr);
    // The limit grows by a whole step of 30 and isn't trimmed to the 45 entries there are.
    EXPECT_EQ(block->state().rowLimit, 60);
    // The rows already shown were kept as they were.
    EXPECT_EQ(block->entryViews().first(), first);
    EXPECT_EQ(first->refreshes(), firstRefreshes);
    // Counts builds of the block as a whole. Adding rows 31 to 45 must extend the body already
    // there, or the pointer to the first row would dangle.
    EXPECT_EQ(block->builds(), 1);

    // One entry changes: only its row is derived again.
    QList<ExecutionEntry> next = reads(45);
    // Index 44 is the last of 45 rows, visible since the limit went to 60. It is the one entry
    // that differs between the two lists, so just its counter may rise.
    next[44].status = QStringLiteral("failed");
    ExecutionEntryView* last = block->entryViews().last();
    const int lastRefreshes = last->refreshes();
    block->setInputs(inputsOf(next));
    EXPECT_EQ(first->refreshes(), firstRefreshes);
    EXPECT_EQ(last->refreshes(), lastRefreshes + 1);
    EXPECT_EQ(block->builds(), 1);
}

// The unfolded flag sits in an ExecutionBlockState shared between the test and the view, so it
// survives the view. Going from live to settled clears it; an update from settled to settled
// leaves it as the user set it.
TEST_F(ExecutionWidgetsTest, AGroupThatSettlesFoldsAndItsStateOutlivesTheView) {
    Language zh(false);
    auto state = std::make_shared<ExecutionBlockState>();
    auto running = reads(3);
    // One running entry among two completed ones, passed with `live` set, makes a group that is
    // still at work.
    running[2].status = QStringLiteral("running");
    Column column;
    auto* block = column.add(new ExecutionBlockView(inputsOf(running, true), state));
    column.fit();
    test::tap(block->header());
    EXPECT_TRUE(block->isExpanded());
    EXPECT_EQ(block->entryViews().size(), 3);

    // Built again for the same row key, the group keeps its flag.
    delete block;
    // Gets the same `state` as the deleted view and is therefore unfolded from the start, without
    // a tap.
    block = column.add(new ExecutionBlockView(inputsOf(running, true), state));
    EXPECT_TRUE(block->isExpanded());

    // The step that folds the group: `live` goes from true to false and the running entry is now
    // completed.
    block->setInputs(inputsOf(reads(3), false));
    EXPECT_FALSE(block->isExpanded());
    // Compares the optional as a whole, so a header that holds no value fails here just like one
    // that reports true.
    EXPECT_EQ(block->header()->expanded(), std::optional<bool>(false));
    EXPECT_TRUE(block->entryViews().isEmpty());
    // Unfolding a settled group stays unfolded through later updates.
    column.fit();
    test::tap(block->header());
    block->setInputs(inputsOf(reads(3), false));
    EXPECT_TRUE(block->isExpanded());
}

// The header depends on the entries and on the flags of the inputs: one running command is named,
// several parallel ones are counted, and `stopping` takes the ring away while `live` stays set.
TEST_F(ExecutionWidgetsTest, RunningHeadersShowTheRingTheNoteAndTheModeBadge) {
    Language zh(false);
    // Progress lies beside "params" in the evidence, where `shell` leaves it. It is the source of
    // the note under the header, whose exact wording isn't fixed here.
    Json progress = {{"progress", {{"kind", "process"}, {"output_bytes", 2048}}}};
    Column column;
    auto* one = column.add(new ExecutionBlockView(
        inputsOf({shell(QStringLiteral("c1"), QStringLiteral("npm   test"), "running", progress)}, true)));
    column.show();
    // The command was given with three spaces between its words; the title shows one, so runs of
    // blanks are collapsed for the header.
    EXPECT_EQ(one->header()->title(), u8("正在运行 npm test"));
    EXPECT_NE(qobject_cast<ExecutionLiveRing*>(one->header()->leading()), nullptr);
    ASSERT_NE(one->progressNote(), nullptr);
    EXPECT_FALSE(one->progressNote()->text().isEmpty());
    // `isVisibleTo` asks whether the note would show if its block did. That makes the check
    // independent of the column's own window, and the same goes for the hidden rail.
    EXPECT_TRUE(one->progressNote()->isVisibleTo(one));
    EXPECT_FALSE(one->rail()->isVisibleTo(one));  // no body while folded
    EXPECT_TRUE(one->entryViews().isEmpty());

    Json parallel = {{"execution_mode", "parallel"}};
    auto* two = column.add(
        new ExecutionBlockView(inputsOf({shell(QStringLiteral("p1"), QStringLiteral("make a"), "running", parallel),
                                         shell(QStringLiteral("p2"), QStringLiteral("make b"), "running", parallel)},
                                        true)));
    // Both entries are commands, so the title counts commands. Once one of them is replaced by a
    // read further down, the title changes to counting operations.
    EXPECT_EQ(two->header()->title(), u8("正在并行运行 2 条命令"));
    auto* badge = qobject_cast<ExecutionModeBadge*>(two->header()->trailing());
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->accessibleName(), u8("并行执行"));
    EXPECT_EQ(KeltoTooltip::messageOf(badge), u8("独立操作同时执行"));

    // A parallel read joins: the actions form, the badge kept in place.
    two->setInputs(inputsOf({shell(QStringLiteral("p1"), QStringLiteral("make a"), "running", parallel),
                             action(QStringLiteral("pr"), "read_text", "running", QStringLiteral("/p/a.md"), parallel)},
                            true));
    EXPECT_EQ(two->header()->title(), u8("正在并行执行 2 项操作"));
    // The same pointer as before: a new title alone must not replace the badge, or `badge` would
    // no longer be valid in this test.
    EXPECT_EQ(two->header()->trailing(), badge);

    // Stopping: no ring.
    ExecutionBlockInputs stopping =
        inputsOf({shell(QStringLiteral("c1"), QStringLiteral("npm test"), "running")}, true);
    // `live` is still true and the entry still running; this flag alone decides against the ring.
    stopping.stopping = true;
    one->setInputs(stopping);
    EXPECT_EQ(qobject_cast<ExecutionLiveRing*>(one->header()->leading()), nullptr);
}

// A folded group of three completed reads and one failed read shows a single row, the failed one.
// With failures alone there is nothing to fold away, so the form changes and `header()` is null.
TEST_F(ExecutionWidgetsTest, FoldedSettledGroupKeepsItsFailedRowAndFailuresAloneHaveNoHeader) {
    Language zh(false);
    auto entries = reads(3);
    entries << action(QStringLiteral("bad"), "read_text", "failed", QStringLiteral("/p/missing.md"));
    Column column;
    auto* group = column.add(new ExecutionBlockView(inputsOf(entries)));
    auto* failures = column.add(new ExecutionBlockView(inputsOf(reads(2, "failed"))));
    column.show();
    ASSERT_EQ(group->form(), Form::processGroup);
    ASSERT_EQ(group->entryViews().size(), 1);
    EXPECT_EQ(group->entryViews().first()->entry().id, QStringLiteral("bad"));
    // The row itself is drawn in the warning colour, unlike the header of a failed notice, which
    // stays muted.
    EXPECT_EQ(group->entryViews().first()->textColor(), executionstyle::warningRed());
    EXPECT_TRUE(group->entryViews().first()->isVisibleTo(group));

    ASSERT_EQ(failures->form(), Form::actionList);
    EXPECT_EQ(failures->header(), nullptr);
    EXPECT_EQ(failures->entryViews().size(), 2);
}

// The form follows from the entry's kind and status together with the inputs around it. The same
// waiting request becomes a line or a card, depending on whether the inputs carry an approve
// callback.
TEST_F(ExecutionWidgetsTest, LinesNoticesThoughtsAndRequestsTakeTheirForms) {
    Language zh(false);
    Column column;
    const auto request =
        entry(QStringLiteral("request-1"), "request", u8("等待你确认权限"), "waiting", u8("运行 rm -rf build"));
    // An active request without an approve call-back is an ordinary line.
    auto* line = column.add(new ExecutionBlockView(inputsOf({request}, true)));
    EXPECT_EQ(line->form(), Form::entryLine);
    EXPECT_NE(line->line(), nullptr);
    EXPECT_EQ(line->card(), nullptr);

    int approved = 0, denied = 0;
    ExecutionBlockInputs withCard = inputsOf({request}, true);
    // The callbacks stand in the order approve, deny, add details. Leaving the third one null
    // drops its button, so the card has two; with all three set there are three.
    withCard.request = {[&] { ++approved; }, [&] { ++denied; }, nullptr};
    withCard.requestHint = u8("也可以在上方弹窗中处理");
    auto* card = column.add(new ExecutionBlockView(withCard));
    ASSERT_EQ(card->form(), Form::requestCard);
    ASSERT_NE(card->card(), nullptr);
    ASSERT_EQ(card->card()->buttons().size(), 2);
    // The buttons are tapped right after this, so the card must have its final size first.
    column.fit();
    test::tap(card->card()->findChild<RequestButton*>(QStringLiteral("execution-request-approve")));
    EXPECT_EQ(approved, 1);
    test::tap(card->card()->findChild<RequestButton*>(QStringLiteral("execution-request-deny")));
    EXPECT_EQ(denied, 1);
    // An update that changes nothing keeps the card.
    RequestCard* before = card->card();
    card->setInputs(withCard);
    EXPECT_EQ(card->card(), before);

    // A settled notice is an entry line; one needing attention a folding row.
    auto* settled = column.add(
        new ExecutionBlockView(inputsOf({entry(QStringLiteral("n1"), "notice", u8("已保存"), "completed")})));
    EXPECT_EQ(settled->form(), Form::entryLine);
    auto* notice = column.add(new ExecutionBlockView(
        inputsOf({entry(QStringLiteral("n2"), "notice", u8("模型请求失败"), "failed", u8("连接被重置"))})));
    ASSERT_EQ(notice->form(), Form::noticeRow);
    EXPECT_EQ(notice->header()->objectName(), QStringLiteral("execution-notice-row"));
    // A failed notice keeps a muted header; its failure is told by the title and by the detail
    // inside the fold.
    EXPECT_EQ(notice->header()->textColor(), KeltoColors::inkMuted());
    // The fold holds no widget until it is opened, so `content()` is null here and may be used
    // only after the tap.
    EXPECT_EQ(notice->fold()->content(), nullptr);
    column.fit();
    test::tap(notice->header());
    // Two frames of 16 ms more than the fold's own length, so the animation has reached its end
    // before the content is read. The same margin is used after other folds.
    advance(ProcessFold::kDurationMs + 32);
    ASSERT_NE(notice->fold()->content(), nullptr);
    auto* rail = qobject_cast<ProcessRail*>(notice->fold()->content());
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(static_cast<SelectableProcessText*>(rail->child())->text(), u8("连接被重置"));

    // A thought with no text and not live: a plain row without chevron.
    auto* thought = column.add(new ExecutionBlockView(
        inputsOf({entry(QStringLiteral("summary-1"), "reasoning_summary", u8("已思考"), "completed")})));
    ASSERT_EQ(thought->form(), Form::thoughtRow);
    EXPECT_EQ(thought->header()->title(), u8("已思考"));
    EXPECT_EQ(thought->header()->chevron(), nullptr);
    EXPECT_FALSE(thought->header()->isTappable());
}

TEST_F(ExecutionWidgetsTest, RequestCardsPutTheHintAboveTheButtonsWhenNarrow) {
    Language en(true);
    const auto request = entry(QStringLiteral("request-1"), "request", QStringLiteral("Allow writing to config.yaml?"),
                               "waiting", QStringLiteral("write_file /p/config.yaml"));
    RequestCard card(request, {[] {}, [] {}, [] {}}, QStringLiteral("You can also answer in the dialog"));
    // The card is given the height it asks for at that width, as a layout would do, so `hintAbove`
    // is read from a card in a realistic shape.
    card.resize(700, card.heightForWidth(700));
    EXPECT_FALSE(card.hintAbove());
    const int wide = card.heightForWidth(700);
    card.resize(400, card.heightForWidth(400));
    EXPECT_TRUE(card.hintAbove());
    // Moving the hint to a line of its own, above the buttons, costs height, so the narrow card
    // must be taller than the wide one.
    EXPECT_GT(card.heightForWidth(400), wide);
    // Add details, Deny, then the primary Allow once at the end.
    ASSERT_EQ(card.buttons().size(), 3);
    EXPECT_FALSE(card.buttons()[0]->isPrimary());
    EXPECT_FALSE(card.buttons()[1]->isPrimary());
    EXPECT_TRUE(card.buttons()[2]->isPrimary());
    EXPECT_EQ(card.buttons()[2]->text(), QStringLiteral("Allow once"));
    EXPECT_EQ(card.details(), QStringLiteral("write_file /p/config.yaml"));
}

// --- Entries and evidence -----------------------------------------------------

TEST_F(ExecutionWidgetsTest, AnEntryUnfoldsItsDetailEvidenceAndFiles) {
    Language zh(false);
    test::TempHome home;
    const QString report = home.file(QStringLiteral("report.pdf"));
    // Writes a real file, so the path in the evidence names something that exists when the view
    // looks for files to offer.
    test::writeFile(report, "%PDF-1.4");
    // Where the keys end up: "command" and "stdout" fill the two code boxes, "exit_code" 0 becomes
    // the text "0", "report_path" becomes the reveal action with the file's name, and "url"
    // becomes the source action.
    Json evidence = {{"params", {{"command", "pytest -q"}}},
                     {"result",
                      {{"stdout", "2 passed"},
                       {"exit_code", 0},
                       {"report_path", report.toStdString()},
                       {"url", "https://example.com/docs"}}}};
    auto e = at(shell(QStringLiteral("c1"), QStringLiteral("pytest -q"), "completed", evidence), kStart, 2300);
    e.detail = u8("全部通过");
    RecordingOpeners openers;
    Column column;
    ExecutionEntryView& view = *column.add(new ExecutionEntryView(e, {true, false, false, &openers}));
    column.fit();
    // The entry carries a final elapsed time of 2300 ms, so the label comes from that number and
    // no clock runs, whatever the manual clock says.
    EXPECT_EQ(view.durationText(), executionStepDurationLabel(2300));
    EXPECT_FALSE(view.showsRunningClock());
    EXPECT_TRUE(view.presentation().hasDetails);
    // The body is built on first unfolding. Until then the accessor returns null, even though the
    // presentation already knows there are details.
    EXPECT_EQ(view.body(), nullptr);
    test::tap(view.row());
    ASSERT_TRUE(view.isExpanded());
    ASSERT_NE(view.body(), nullptr);
    // Lays out the new body before its actions are tapped below.
    column.fit();
    ASSERT_NE(view.evidence(), nullptr);
    const auto& s = view.evidence()->sections();
    EXPECT_EQ(s.command, QStringLiteral("pytest -q"));
    EXPECT_EQ(s.output, QStringLiteral("2 passed"));
    EXPECT_EQ(s.exitCode, std::optional<QString>(QStringLiteral("0")));
    QStringList captions;
    for (auto* box : view.evidence()->findChildren<ExecutionCodeBox*>()) captions << box->caption();
    // Checks the order as well as the texts. There are just two boxes at this point because the
    // technical details are still folded and have not built theirs.
    EXPECT_EQ(captions, (QStringList{u8("命令 / 脚本"), u8("执行输出")}));

    auto* reveal = view.body()->findChild<KeltoTextAction*>(QStringLiteral("execution-reveal"));
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->label(), u8("在文件夹中查看 · report.pdf"));
    test::tap(reveal);
    EXPECT_EQ(openers.revealed, QStringList{report});
    auto* source = view.evidence()->findChild<KeltoTextAction*>(QStringLiteral("execution-open-source"));
    ASSERT_NE(source, nullptr);
    test::tap(source);
    EXPECT_EQ(openers.links, QStringList{QStringLiteral("https://example.com/docs")});

    // Technical details start folded and hold the whole evidence.
    auto* technical = view.evidence()->technicalFold();
    EXPECT_EQ(technical->content(), nullptr);
    test::tap(view.evidence()->technicalToggle());
    advance(ProcessFold::kDurationMs + 32);
    // The fold's content is the code box itself, with no wrapper around it, so the cast is made on
    // the content directly.
    auto* box = qobject_cast<ExecutionCodeBox*>(technical->content());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->caption(), u8("参数与返回证据"));
    EXPECT_TRUE(box->text()->text().contains(QStringLiteral("\"stdout\": \"2 passed\"")));

    // The same entry again costs nothing; a new status refreshes and keeps it open.
    const int refreshes = view.refreshes();
    view.setEntry(e, {true, false, false, &openers});
    EXPECT_EQ(view.refreshes(), refreshes);
    e.status = QStringLiteral("failed");
    // A change of status alone must reach the colour as well, while the body stays unfolded under
    // the reader.
    view.setEntry(e, {true, false, false, &openers});
    EXPECT_EQ(view.refreshes(), refreshes + 1);
    EXPECT_TRUE(view.isExpanded());
    EXPECT_EQ(view.textColor(), executionstyle::warningRed());
}

TEST_F(ExecutionWidgetsTest, ActiveEntriesShowARunningClockFromTheirStart) {
    Language en(true);
    // A start 65'000 ms before the manual clock's present gives 1 minute and 5 seconds. No elapsed
    // time is set, so the label is computed from the clock and grows by one second when
    // `advance(1000)` has run.
    ExecutionEntryView view(
        at(shell(QStringLiteral("c1"), QStringLiteral("make"), "running"), m_clock->epochMillis() - 65'000), {});
    EXPECT_TRUE(view.showsRunningClock());
    EXPECT_EQ(view.durationText(), QStringLiteral("1m 5s"));
    advance(1000);
    EXPECT_EQ(view.durationText(), QStringLiteral("1m 6s"));
}

// Runs malformed or extreme entries through both an unfolded entry view and a live block. A case
// passes when a title is present, the duration has no minus sign, the texts are cut to their limit
// and the block finds some form for it.
TEST_F(ExecutionWidgetsTest, BadInputStillDrawsARow) {
    Language zh(false);
    struct Case {
        const char* name;
        ExecutionEntry entry;
    };
    // Assigns the evidence after the entry is built, so a list or a plain text stands in the field
    // just as the case gives it.
    auto withEvidence = [](Json evidence) {
        auto e = action(QStringLiteral("a"), "run_shell", "completed", {}, Json::object(), u8("运行命令"));
        e.evidence = std::move(evidence);
        return e;
    };
    Json deep = Json::object();
    // `cursor` points at the innermost object. Each round puts an empty object under "n" there and
    // moves into it, so 300 rounds give 300 levels. Outer objects aren't touched again, which
    // keeps the pointer valid.
    Json* cursor = &deep;
    for (int i = 0; i < 300; ++i) cursor = &((*cursor)["n"] = Json::object());
    // 1 << 20 is 1,048,576 characters, far beyond what a text widget shows at once.
    const QString bigOutput(1 << 20, QLatin1Char('x'));
    const Case cases[] = {
        {"evidence is a list", withEvidence(Json::array({1, 2}))},
        {"evidence is text", withEvidence("oops")},
        {"params is a list", withEvidence({{"params", Json::array({"ls"})}})},
        {"1 MB of output", withEvidence({{"result", {{"stdout", bigOutput.toStdString()}}}})},
        {"evidence nested 300 deep", withEvidence(deep)},
        {"unknown kind and status", entry(QStringLiteral("x"), "teleport", u8("传送"), "levitating", u8("细节"))},
        {"negative elapsed", at(action(QStringLiteral("n"), "read_text", "completed"), kStart, -5000)},
        {"start in the future", at(action(QStringLiteral("f"), "read_text", "running"), kStart + 3'600'000)},
    };
    for (const auto& c : cases) {
        // Names the case in any failure message, since all the cases share the same assertions.
        SCOPED_TRACE(c.name);
        ExecutionEntryView view(c.entry, {true, false, false, nullptr});
        view.resize(700, 40);
        view.setExpanded(true);
        view.show();
        QCoreApplication::processEvents();
        EXPECT_FALSE(view.presentation().title.isEmpty());
        // Matters for the two cases about time: an elapsed time of -5000 ms, and a start moved one
        // hour past `kStart`.
        EXPECT_FALSE(view.durationText().startsWith(QLatin1Char('-')));
        if (view.evidence()) {
            QSet<SelectableProcessText*> texts;
            for (auto* text : view.evidence()->findChildren<SelectableProcessText*>()) {
                // The extra 80 units leave room for the note about hidden characters, which is
                // added after the cut and isn't counted in the limit.
                EXPECT_LE(text->shownText().size(), SelectableProcessText::kMaxShownUnits + 80);
                (void)text->heightForWidth(600);
            }
        }
        ExecutionBlockView block(inputsOf({c.entry}, true));
        // Even an unknown kind with an unknown status must lead to a form that draws something.
        EXPECT_NE(block.form(), Form::empty);
    }
    const auto nested = executionEvidenceSections(withEvidence(deep));
    // Evidence this deep isn't written out: the section holds one fixed sentence in its place, so
    // the technical details are never blank.
    EXPECT_EQ(nested.technicalDetails, u8("（证据嵌套过深，无法显示）"));
}

TEST_F(ExecutionWidgetsTest, LongTextsShowTheirStartAndSayHowMuchIsLeft) {
    Language zh(false);
    // The note at the end of the shown text speaks of 10000 hidden characters, so of these 70'000
    // the first 60'000 are shown.
    const QString big = QString(70'000, QLatin1Char('a'));
    SelectableProcessText text(big, executionstyle::codeFont(), executionstyle::kCodeLine,
                               [] { return KeltoColors::inkMuted(); });
    // `text()` keeps the full string while `shownText()` is the shortened one with its note. Code
    // that needs the real content must read the former.
    EXPECT_EQ(text.text(), big);
    EXPECT_TRUE(text.shownText().startsWith(big.left(SelectableProcessText::kMaxShownUnits)));
    EXPECT_TRUE(text.shownText().endsWith(u8("… 另有 10000 个字符未显示")));
    const int h = text.heightForWidth(600);
    // The height is made up of whole code lines, with no remainder, so text blocks keep to the
    // line grid.
    EXPECT_EQ(h % int(executionstyle::kCodeLine), 0);
    EXPECT_GT(h, 0);
    // Laid out once per width.
    const int layouts = text.layouts();
    EXPECT_EQ(text.heightForWidth(600), h);
    EXPECT_EQ(text.layouts(), layouts);
    text.selectAll();
    // Selecting everything covers what is shown, note included, and not the 70'000 characters
    // behind it.
    EXPECT_EQ(text.selectedText().size(), text.shownText().size());
    // A surrogate pair is never split at the cut.
    QString pairs;
    // Each of these characters takes two UTF-16 units, so the string has 80'000 units and is cut
    // like the one before.
    for (int i = 0; i < 40'000; ++i) pairs += QString::fromUtf8("😀");
    text.setText(pairs);
    const QString shown = text.shownText();
    // The note begins with a line break, so the unit just before it is the last one kept. A high
    // surrogate there would mean its second half had been cut off.
    const qsizetype note = shown.indexOf(u8("\n… 另有"));
    ASSERT_GT(note, 0);
    EXPECT_FALSE(shown.at(note - 1).isHighSurrogate());
}

TEST_F(ExecutionWidgetsTest, PicturesLoadOffTheThreadAndSayWhenUnavailable) {
    Language zh(false);
    test::TempHome home;
    const QString good = home.file(QStringLiteral("shot.png"));
    // 800 by 400 pixels, saved as a real PNG. The loaded copy is held to `kDecodeWidth`, while the
    // widget's height is a constant that doesn't follow the picture.
    QImage image(800, 400, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    ASSERT_TRUE(image.save(good));
    const QString fifo = home.file(QStringLiteral("pipe.png"));
    // Opening a fifo for reading normally blocks until a writer opens it, and here none does. The
    // loader has to tell by the kind of file and report "not_a_file", or the wait below would not
    // end in success.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString junk = home.file(QStringLiteral("junk.png"));
    test::writeFile(junk, "not a picture");

    ExecutionPicture shown(good);
    ExecutionPicture missing(home.file(QStringLiteral("gone.png")));
    ExecutionPicture pipe(fifo);
    ExecutionPicture broken(junk);
    // Loading finishes off this thread in real time, so the manual clock can't bring it about.
    // Failures count as loaded too, with a text in `error()`.
    ASSERT_TRUE(test::spinUntil(
        [&] { return shown.isLoaded() && missing.isLoaded() && pipe.isLoaded() && broken.isLoaded(); }));
    EXPECT_TRUE(shown.error().isEmpty());
    EXPECT_LE(shown.image().width(), ExecutionPicture::kDecodeWidth);
    EXPECT_EQ(shown.sizeHint().height(), ExecutionPicture::kHeight);
    EXPECT_EQ(missing.error(), QStringLiteral("missing"));
    EXPECT_EQ(pipe.error(), QStringLiteral("not_a_file"));
    // Checks just that there is an error: what exactly is said about undecodable data is not
    // pinned down.
    EXPECT_FALSE(broken.error().isEmpty());
    EXPECT_EQ(ExecutionPicture::unavailableText(), u8("截图文件已不可用"));
    EXPECT_EQ(PictureZoomView::unavailableText(), u8("截图已不可用"));

    // An entry whose evidence names pictures shows them, not reveal links.
    Json evidence = {{"result", {{"screenshot_path", good.toStdString()}}}};
    ExecutionEntryView view(action(QStringLiteral("s"), "screenshot", "completed", {}, evidence, u8("截图")), {});
    // Unfolding builds the body within the call, so the children can be searched without a layout
    // pass or a step of the clock.
    view.setExpanded(true);
    EXPECT_EQ(view.body()->findChildren<ExecutionPicture*>().size(), 1);
    EXPECT_EQ(view.body()->findChild<KeltoTextAction*>(QStringLiteral("execution-reveal")), nullptr);
}

// Compares colours before and after zooming at one point to show that it stays in place, then asks
// for scales beyond both ends and expects the limits.
TEST_F(ExecutionWidgetsTest, TheZoomViewerKeepsThePointUnderThePointerAndStaysInRange) {
    // Each pixel's colour names its place, so the point under the pointer can be read back.
    QImage image(400, 300, QImage::Format_RGB32);
    // Red grows from left to right and green from top to bottom, each from 0 to 255. Pixel (300,
    // 200) gets red 300 * 255 / 399 = 191 and green 200 * 255 / 299 = 170 in whole numbers.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) image.setPixelColor(x, y, QColor(x * 255 / 399, y * 255 / 299, 0));
    PictureZoomView view(image);
    view.resize(400, 300);
    // Renders the view again on each call, so the colour belongs to the current scale and
    // position.
    const auto under = [&](QPoint p) {
        QImage shot(view.size(), QImage::Format_RGB32);
        view.render(&shot);
        return shot.pixelColor(p);
    };
    const QPoint anchor(300, 200);
    const QColor before = under(anchor);
    view.zoomAt(2.0, anchor);
    EXPECT_DOUBLE_EQ(view.scale(), 2.0);
    const QColor after = under(anchor);
    // Red changes by about 0.64 per pixel and green by about 0.85, so a tolerance of 2 allows a
    // shift of some two or three picture pixels from smoothing and rounding.
    EXPECT_NEAR(after.red(), before.red(), 2);
    EXPECT_NEAR(after.green(), before.green(), 2);
    // With (300, 200) fixed at scale 2, view point (10, 10) shows picture point (155, 105), since
    // 300 - 290 / 2 = 155 and 200 - 190 / 2 = 105. Its colour is about (99, 89), far from the (6,
    // 8) that stood there.
    EXPECT_NE(under(QPoint(10, 10)), image.pixelColor(10, 10));  // the rest moved
    view.zoomAt(10.0, anchor);
    EXPECT_DOUBLE_EQ(view.scale(), PictureZoomView::kMaxScale);
    view.zoomAt(0.01, anchor);
    EXPECT_DOUBLE_EQ(view.scale(), PictureZoomView::kMinScale);
    // Braces are needed here: with round brackets C++ would read the line as the declaration of a
    // function, not as a view made from a null image.
    PictureZoomView empty{QImage()};
    EXPECT_FALSE(empty.hasPicture());
}

// --- Reasoning ----------------------------------------------------------------

TEST_F(ExecutionWidgetsTest, TheReasoningRowFoldsOnANewStartAndStreamsWhileLive) {
    Language zh(false);
    // Live and with a start time, so the header gets an elapsed label as its trailing widget. The
    // row starts folded.
    ReasoningRow row(u8("先读目录"), kStart, true);
    row.resize(600, 40);
    row.show();
    QCoreApplication::processEvents();
    ASSERT_NE(row.toggleRow(), nullptr);
    EXPECT_EQ(row.toggleRow()->objectName(), QStringLiteral("reasoning-toggle"));
    EXPECT_EQ(row.toggleRow()->title(), u8("思考"));
    EXPECT_NE(qobject_cast<RunningElapsedLabel*>(row.toggleRow()->trailing()), nullptr);
    test::tap(row.toggleRow());
    EXPECT_TRUE(row.isExpanded());
    advance(ProcessFold::kDurationMs + 32);
    // The widget in the body depends on the state: a streaming text while live, a selectable one
    // once settled. Fetch `body()` again after such a change.
    ASSERT_NE(qobject_cast<StreamFocusText*>(row.body()), nullptr);
    EXPECT_EQ(row.fold()->content()->objectName(), QStringLiteral("reasoning-body"));
    // Longer text with an unchanged start time counts as the same reasoning, so what the reader
    // has unfolded stays unfolded.
    row.setReasoning(u8("先读目录，再看配置"), kStart, true);
    EXPECT_TRUE(row.isExpanded());  // the same reasoning grows in place

    // Settled: folds, then opens as selectable text.
    row.setReasoning(u8("先读目录，再看配置"), kStart, false);
    EXPECT_FALSE(row.isExpanded());
    EXPECT_EQ(row.toggleRow()->title(), u8("已思考"));
    EXPECT_EQ(row.toggleRow()->trailing(), nullptr);
    row.setExpanded(true);
    advance(ProcessFold::kDurationMs + 32);
    ASSERT_NE(qobject_cast<SelectableProcessText*>(row.body()), nullptr);
    // A new start time folds it again.
    row.setReasoning(u8("另一段"), kStart + 5000, false);
    EXPECT_FALSE(row.isExpanded());
    // Live without a start time: no clock. Blank text: nothing.
    row.setReasoning(u8("想"), std::nullopt, true);
    EXPECT_EQ(row.toggleRow()->trailing(), nullptr);
    row.setReasoning(QStringLiteral(" \n\t"), std::nullopt, false);
    EXPECT_EQ(row.toggleRow(), nullptr);
    // A height of zero lets a layout keep the row without leaving a gap for it.
    EXPECT_EQ(row.sizeHint().height(), 0);
}

// The order of choice: stopping wins even when there is text and a start time; live with neither
// gives the pending line; anything stored gives a reasoning row. The widgets come back without a
// parent, so the test owns them.
TEST_F(ExecutionWidgetsTest, ConversationReasoningRowChoosesStoppingThenPendingThenTheRow) {
    Language en(true);
    std::unique_ptr<QWidget> both(
        conversationReasoningRow(true, kStart, QStringLiteral("x"), QStringLiteral("k1"), true));
    auto* stopping = qobject_cast<PendingStatus*>(both.get());
    ASSERT_NE(stopping, nullptr);
    EXPECT_EQ(stopping->label(), QStringLiteral("Stopping"));
    // The stopping line has a ring and the thinking line has none, though both are the same class.
    EXPECT_NE(stopping->ring(), nullptr);
    EXPECT_EQ(both->objectName(), QStringLiteral("k1"));
    std::unique_ptr<QWidget> pending(conversationReasoningRow(true, std::nullopt, QString()));
    ASSERT_NE(qobject_cast<PendingStatus*>(pending.get()), nullptr);
    EXPECT_EQ(qobject_cast<PendingStatus*>(pending.get())->label(), QStringLiteral("Thinking"));
    EXPECT_EQ(qobject_cast<PendingStatus*>(pending.get())->ring(), nullptr);
    std::unique_ptr<QWidget> stored(conversationReasoningRow(false, kStart, QStringLiteral("  ")));
    auto* row = qobject_cast<ReasoningRow*>(stored.get());
    ASSERT_NE(row, nullptr);
    // Blank stored text still gives a ReasoningRow, but one without a toggle, so the caller needs
    // no special case for it.
    EXPECT_EQ(row->toggleRow(), nullptr);
    EXPECT_FALSE(row->isLive());
}

// The live thought isn't an entry. It comes from `liveReasoning` in the inputs and is shown as an
// additional item after the stored ones.
TEST_F(ExecutionWidgetsTest, UnfoldedLiveGroupsEndWithTheLiveThought) {
    Language zh(false);
    auto entries = reads(2);
    // Put first, so the stored thought and the live one stand at opposite ends and `last()` can be
    // told apart from it.
    entries.prepend(entry(QStringLiteral("summary-1"), "reasoning_summary", u8("看结构"), "completed", u8("先看")));
    ExecutionBlockInputs in = inputsOf(entries, true);
    // The blanks around the text are there on purpose: the item is expected to show it trimmed.
    in.liveReasoning = u8("  再想想 ");
    ExecutionBlockView block(in);
    // Writes the flag straight into the state, which by itself changes nothing on screen. The
    // `setInputs` that follows makes the block act on it.
    block.state().expanded = true;
    block.setInputs(in);
    const auto thoughts = block.thoughtItems();
    ASSERT_EQ(thoughts.size(), 2);
    EXPECT_EQ(thoughts.last()->label(), u8("思考中"));
    ASSERT_NE(thoughts.last()->detail(), nullptr);
    EXPECT_EQ(thoughts.last()->detail()->text(), u8("再想想"));
    ProcessThoughtItem* live = thoughts.last();
    in.liveReasoning = u8("再想想，好了");
    block.setInputs(in);
    EXPECT_EQ(block.thoughtItems().last(), live);  // updated in place
}

// --- Motion -------------------------------------------------------------------

TEST_F(ExecutionWidgetsTest, TheRingBreathesOnlyWhileShownAndNotWithReducedMotion) {
    {
        // The ring gets a scope of its own, so it is gone before animations are switched off and a
        // second ring is made.
        ExecutionLiveRing ring;
        EXPECT_FALSE(ring.isPulsing());
        ring.show();
        EXPECT_TRUE(ring.isPulsing());
        EXPECT_DOUBLE_EQ(ring.opacity(), 1.0);
        advance(ExecutionLiveRing::kHalfCycleMs);
        // Opacity goes from 1.0 down to 0.4 in one half cycle and back up in the next. The
        // tolerance covers where the last 16 ms frame falls on the curve.
        EXPECT_NEAR(ring.opacity(), 0.4, 0.05);
        advance(ExecutionLiveRing::kHalfCycleMs);
        EXPECT_NEAR(ring.opacity(), 1.0, 0.05);
        ring.hide();
        EXPECT_FALSE(ring.isPulsing());
    }
    test::setAnimations(false);
    ExecutionLiveRing ring;
    ring.show();
    EXPECT_FALSE(ring.isPulsing());
    advance(300);
    // Exact, not approximate: without a pulse nothing has touched the opacity, even after 300 ms.
    EXPECT_DOUBLE_EQ(ring.opacity(), 1.0);
}

// Counts calls of the builder to show when content is made: not at construction, once on the first
// unfolding, and again on the next one because folding dropped it.
TEST_F(ExecutionWidgetsTest, FoldsAnimateAndJumpWithReducedMotion) {
    int builds = 0;
    ProcessFold fold(false, [&] {
        ++builds;
        auto* w = new QWidget;
        w->setFixedHeight(100);
        return w;
    });
    fold.resize(300, 0);
    fold.show();
    EXPECT_EQ(builds, 0);
    fold.setExpanded(true);
    // Half the duration must give a height strictly between 0 and the content's 100, which shows
    // that the fold moves and doesn't jump.
    advance(ProcessFold::kDurationMs / 2);
    EXPECT_EQ(builds, 1);
    EXPECT_GT(fold.heightForWidth(300), 0);
    EXPECT_LT(fold.heightForWidth(300), 100);
    advance(ProcessFold::kDurationMs);
    EXPECT_EQ(fold.heightForWidth(300), 100);
    fold.setExpanded(false);
    advance(ProcessFold::kDurationMs + 32);
    EXPECT_EQ(fold.content(), nullptr);  // nothing kept while folded

    test::setAnimations(false);
    fold.setExpanded(true);
    // No `advance` comes before these checks: with reduced motion, `setExpanded` builds the
    // content and sets the final height within the call.
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(fold.heightForWidth(300), 100);
    fold.setExpanded(false);
    EXPECT_EQ(fold.heightForWidth(300), 0);
}

// --- Finished runs and the live pill -----------------------------------------------

TEST_F(ExecutionWidgetsTest, ACompletedTimelineFoldsIntoOneRowAndUnfoldsItsBlocks) {
    Language en(true);
    auto entries = reads(2);
    entries << shell(QStringLiteral("c1"), QStringLiteral("make"), "completed");
    // 12'400 ms of run time appears as 12s in the title, with the remaining 400 ms dropped. The
    // last argument is the usage text that turns up in the run details.
    const auto timeline = test::timelineOf(entries, "completed", 12'400, {}, QStringLiteral("1.2k tokens"));
    CompletedExecutionTimelineView view(timeline, true, false);
    view.resize(760, 40);
    view.show();
    EXPECT_EQ(view.row()->title(), view.summary().title);
    EXPECT_TRUE(view.row()->title().contains(QStringLiteral("12s")));
    EXPECT_FALSE(view.isExpanded());
    // The blocks are made on unfolding, so a long history of finished runs costs one row each
    // while folded.
    EXPECT_TRUE(view.blockViews().isEmpty());
    test::tap(view.row());
    EXPECT_TRUE(view.isExpanded());
    advance(ProcessFold::kDurationMs + 32);
    ASSERT_FALSE(view.blockViews().isEmpty());
    // A block unfolded inside keeps its flag when the run view is built again.
    ExecutionBlockView* block = view.blockViews().first();
    test::tap(block->header());
    ASSERT_TRUE(block->isExpanded());
    view.setTimeline(timeline);
    // Asks for the blocks again and doesn't use `block`, since setting the timeline may have
    // replaced the views. The unfolded flag is what has to last, not the pointer.
    ASSERT_FALSE(view.blockViews().isEmpty());
    EXPECT_TRUE(view.blockViews().first()->isExpanded());

    // The run details close the unfolded run: here the usage line.
    auto* details = view.findChild<ExecutionRunDetails*>();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->lines(), view.summary().detailLines);
    // The usage text is shown with a fixed ending about billing after it, so the line differs from
    // what was stored.
    EXPECT_EQ(details->lines(), QStringList{QStringLiteral("1.2k tokens · Billed by server ledger")});

    // Nothing to unfold: no chevron.
    CompletedExecutionTimelineView bare(test::timelineOf({}, "completed", 0), true, false);
    EXPECT_EQ(bare.row()->chevron(), nullptr);
    EXPECT_FALSE(bare.row()->isTappable());
}

TEST_F(ExecutionWidgetsTest, TheLivePillCountsOnAndSaysWhenARunningStepKeepsWaiting) {
    Language zh(false);
    const qint64 now = m_clock->epochMillis();
    int jumps = 0;
    // Starts at the clock's present instant, so the pill begins at 0 seconds and its reading
    // equals the time advanced.
    auto running = at(shell(QStringLiteral("c1"), QStringLiteral("npm test"), "running"), now);
    ExecutionLiveStatus pill({running}, true, [&] { ++jumps; });
    pill.resize(pill.sizeHint());
    pill.show();
    EXPECT_FALSE(pill.isEmpty());
    EXPECT_EQ(pill.label(), u8("正在运行 npm test"));
    EXPECT_EQ(pill.clock(), u8("0 秒"));
    EXPECT_EQ(KeltoTooltip::messageOf(&pill), u8("回到最新消息"));
    EXPECT_TRUE(pill.isTicking());
    // One second short of the limit: at 29 s there is a bare time, at 30 s the words about still
    // waiting are added.
    advance(29'000);
    EXPECT_EQ(pill.clock(), u8("29 秒"));
    advance(1000);
    EXPECT_EQ(pill.clock(), u8("30 秒 · 仍在等待结果"));
    test::tap(&pill);
    EXPECT_EQ(jumps, 1);

    // A waiting step never says so.
    auto waiting = at(entry(QStringLiteral("request-1"), "request", u8("等待你确认权限"), "waiting"), now);
    // The new entry has the same start as the old one, so the clock still reads 30 s. The status,
    // waiting and not running, is what keeps the additional words away.
    pill.setEntries({waiting});
    EXPECT_EQ(pill.label(), u8("等待你确认权限"));
    EXPECT_EQ(pill.clock(), u8("30 秒"));

    // Hidden: fades over 140 ms and ignores the pointer.
    pill.setShowing(false);
    // Half of the 140 ms fade, so the opacity lies between its ends. The 100 ms that follow bring
    // the total to 170 and the fade to its end.
    advance(70);
    EXPECT_GT(pill.opacity(), 0.0);
    EXPECT_LT(pill.opacity(), 1.0);
    advance(100);
    EXPECT_DOUBLE_EQ(pill.opacity(), 0.0);
    EXPECT_TRUE(pill.testAttribute(Qt::WA_TransparentForMouseEvents));
    test::tap(&pill);
    // The count is still 1 from the first tap: a pill that has faded out must let the pointer
    // through to the messages below.
    EXPECT_EQ(jumps, 1);

    // No active entry: nothing drawn, no tooltip, no timer.
    pill.setShowing(true);
    // `setShowing(true)` isn't enough to bring the pill back. With no active entry it has no size
    // either, and its timer stops.
    pill.setEntries({at(shell(QStringLiteral("c1"), QStringLiteral("npm test"), "completed"), now)});
    EXPECT_TRUE(pill.isEmpty());
    EXPECT_EQ(pill.sizeHint(), QSize(0, 0));
    EXPECT_FALSE(pill.isTicking());
    EXPECT_TRUE(KeltoTooltip::messageOf(&pill).isEmpty());

    pill.setEntries({running});
    advance(ExecutionLiveStatus::kFadeMs + 32);
    // A precondition for the last check: starting from full opacity, the drop to zero without any
    // `advance` can come only from the jump that reduced motion asks for.
    ASSERT_DOUBLE_EQ(pill.opacity(), 1.0);
    test::setAnimations(false);
    pill.setShowing(false);
    EXPECT_DOUBLE_EQ(pill.opacity(), 0.0);
}

// --- Pictures -----------------------------------------------------------------------

// A run in progress: a parallel group unfolded with its rows, the live
// reasoning, and the pill.
void buildLiveSample(Column& column, qint64 now) {
    Json parallel = {{"execution_mode", "parallel"}, {"progress", {{"kind", "process"}, {"output_bytes", 18432}}}};
    // Start times count back from `now`, so the two commands have been running for 6 and 5
    // seconds. The later one, p2, is the one the pill names, which the painting test checks.
    QList<ExecutionEntry> entries{
        at(action(QStringLiteral("r1"), "read_text", "completed", QStringLiteral("/work/app/src/main.cpp")), now - 9000,
           320),
        at(action(QStringLiteral("r2"), "search_files", "completed", QStringLiteral("/work/app/src"), Json::object(),
                  u8("搜索文件")),
           now - 8000, 1100),
        at(shell(QStringLiteral("p1"), QStringLiteral("npm run build"), "running", parallel), now - 6000),
        at(shell(QStringLiteral("p2"), QStringLiteral("npm test -- --watch=false"), "running", parallel), now - 5000),
    };
    // The flag is set before the view exists, so the block is built unfolded and needs no tap.
    auto state = std::make_shared<ExecutionBlockState>();
    state->expanded = true;
    ExecutionBlockInputs in = inputsOf(entries, true);
    in.liveReasoning = u8("构建和测试并行跑，先看哪个先失败。");
    column.add(new ExecutionBlockView(in, state));
    auto* reasoning =
        column.add(new ReasoningRow(u8("用户要把构建脚本迁到 CMake。先读现有的 package.json，再看 src 下的入口文件，"
                                       "确认有没有生成代码的步骤。"),
                                    now - 4000, true));
    // Starts the fold and returns. The caller has to advance the clock before it takes a picture.
    reasoning->setExpanded(true);
    auto* pill = new ExecutionLiveStatus(entries, true, [] {});
    column.add(pill);
}

// A finished group unfolded to one command with all of its evidence.
void buildEvidenceSample(Column& column, const QString& report) {
    // Exit code 1 together with the status "failed" gives an unfolded row with command, output,
    // reveal action and source link all at once.
    Json evidence = {{"params", {{"command", "pytest -q tests/test_export.py"}}},
                     {"result",
                      {{"stdout",
                        "..F.\n=========== FAILURES ===========\ntest_export_csv: AssertionError: 3 != 4\n1 failed, 3 "
                        "passed in 0.84s"},
                       {"exit_code", 1},
                       {"report_path", report.toStdString()},
                       {"url", "https://docs.pytest.org/en/stable/"}}}};
    // An edit names its path with the old and the new text, so a second kind of evidence stands
    // beside the command in the same picture.
    Json edit = {{"params",
                  {{"path", "/work/app/export.py"},
                   {"old_string", "rows = rows[1:]"},
                   {"new_string", "rows = [r for r in rows if r]"}}}};
    QList<ExecutionEntry> entries{
        at(action(QStringLiteral("r1"), "read_text", "completed", QStringLiteral("/work/app/export.py")), kStart, 240),
        at(action(QStringLiteral("e1"), "edit_file", "completed", QStringLiteral("/work/app/export.py"), edit,
                  u8("编辑文件")),
           kStart, 90),
        at(shell(QStringLiteral("c1"), QStringLiteral("pytest -q tests/test_export.py"), "failed", evidence), kStart,
           2300),
    };
    auto state = std::make_shared<ExecutionBlockState>();
    state->expanded = true;
    auto* block = column.add(new ExecutionBlockView(inputsOf(entries), state));
    // Lays out the rows before they are unfolded; r1 stays folded so that the picture has both
    // states.
    column.fit();
    for (ExecutionEntryView* view : block->entryViews())
        if (view->entry().id != QStringLiteral("r1")) view->setExpanded(true);
    // The toggle tapped below came into being with the unfolded evidence, so it needs this pass to
    // get a place. The fold it opens is still moving on return, and the caller advances the clock.
    column.fit();
    for (ExecutionEntryView* view : block->entryViews())
        if (view->entry().id == QStringLiteral("c1")) test::tap(view->evidence()->technicalToggle());
}

// Stacks the variants for one picture: a wide card, a narrow one, one without the third button and
// without a hint, then an unfolded failed notice and a settled one as a plain line.
void buildRequestSample(Column& column) {
    const auto request = entry(QStringLiteral("request-1"), "request", u8("允许写入 config.yaml？"), "waiting",
                               u8("write_file /work/app/config.yaml\n将 port 从 8080 改为 9090"));
    const RequestCallbacks all{[] {}, [] {}, [] {}};
    column.add(new RequestCard(request, all, u8("也可以在窗口上方的提示中处理")));
    // The wrapper can take the column's full width while the card in it keeps to 420, with the
    // stretch filling the rest of the row.
    auto* narrow = new QWidget;
    auto* row = new QHBoxLayout(narrow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new RequestCard(request, all, u8("也可以在窗口上方的提示中处理")));
    row->addStretch(1);
    // The card was created inside the call to `addWidget`, which made it a child of `narrow`; that
    // is why it can be found here, and not before.
    narrow->findChild<RequestCard*>()->setFixedWidth(420);
    column.add(narrow);
    const auto handoff = entry(QStringLiteral("request-2"), "request", u8("等待你完成浏览器接管"), "waiting",
                               u8("打开的页面需要你输入验证码，完成后交回 Kelto。"));
    column.add(new RequestCard(handoff, {[] {}, [] {}, nullptr}, QString()));
    auto* notice = column.add(
        new ExecutionBlockView(inputsOf({entry(QStringLiteral("n1"), "notice", u8("模型请求失败，已自动重试"), "failed",
                                               u8("连接被重置（ECONNRESET），第 2 次重试成功。"))})));
    // As in the live thought test, the flag goes into the state and the block's own inputs are set
    // again to make it take effect.
    notice->state().expanded = true;
    notice->setInputs(notice->inputs());
    column.add(
        new ExecutionBlockView(inputsOf({entry(QStringLiteral("n2"), "notice", u8("上下文已压缩"), "completed")})));
}

// One row for each way a run can end up looking: completed with usage, failed with a reason,
// cancelled with unknown results, completed with a failure left over, and completed after a
// failure that was made good. Reasoning and pending lines follow.
void buildSummarySample(Column& column) {
    auto done = reads(3);
    done << shell(QStringLiteral("c1"), QStringLiteral("make"), "completed");
    column.add(new CompletedExecutionTimelineView(
        test::timelineOf(done, "completed", 48'000, {}, u8("本次  12,480 tokens · 输入 9,100")), true, false));
    column.add(new CompletedExecutionTimelineView(test::timelineOf(reads(2), "failed", 7'000, u8("模型服务暂时不可用")),
                                                  true, false));
    // Two writes with the status "unknown" in a cancelled run, so the summary has results it can
    // count neither as done nor as failed.
    auto unknown = reads(1);
    unknown << action(QStringLiteral("u1"), "write_file", "unknown", QStringLiteral("/work/a.md"))
            << action(QStringLiteral("u2"), "write_file", "unknown", QStringLiteral("/work/b.md"));
    column.add(new CompletedExecutionTimelineView(test::timelineOf(unknown, "cancelled", 15'000), true, false));
    auto attention = reads(2);
    attention << action(QStringLiteral("w1"), "write_file", "failed", QStringLiteral("/work/out.csv"));
    column.add(new CompletedExecutionTimelineView(test::timelineOf(attention, "completed", 9'000), true, false));
    // The failed read is followed by a completed read of the same path. In `attention` above, no
    // later entry completes /work/out.csv, so the two runs give the summary different cases.
    QList<ExecutionEntry> bypassed{
        action(QStringLiteral("f1"), "read_text", "failed", QStringLiteral("/work/x.md")),
        action(QStringLiteral("ok"), "read_text", "completed", QStringLiteral("/work/x.md"))};
    auto* unfolded =
        column.add(new CompletedExecutionTimelineView(test::timelineOf(bypassed, "completed", 3'000), true, false));
    unfolded->setExpanded(true);
    auto* thought = column.add(new ReasoningRow(u8("比较了两种导出格式，CSV 更适合后续的表格工具。"), kStart, false));
    thought->setExpanded(true);
    column.add(conversationReasoningRow(true, std::nullopt, QString()));
    // Differs from the line before by the last argument, which selects the stopping variant. The
    // empty braces stand for the key.
    column.add(conversationReasoningRow(true, std::nullopt, QString(), {}, true));
}

// Builds each sample anew per theme and saves eight pictures, four in light and four in dark.
// Apart from the pill's label it asserts little; the pictures are the result.
TEST_F(ExecutionWidgetsTest, PaintsTheTimelineInBothThemes) {
    Language zh(false);
    test::TempHome home;
    const QString report = home.file(QStringLiteral("report.html"));
    test::writeFile(report, "<html></html>");
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        // Set before the columns are built, so a widget that reads its colours on construction
        // gets the right ones too.
        KeltoColors::use(theme);
        const char* suffix = theme == InterfaceTheme::light ? "light" : "dark";
        // Returns a string by value. The `c_str()` taken from it stays valid until the call to
        // `save` has ended, since the temporary lives to the end of the full expression.
        const auto name = [&](const char* what) { return std::string("timeline-") + what + "-" + suffix + ".png"; };
        {
            Column column;
            buildLiveSample(column, m_clock->epochMillis());
            column.fit();
            // Long enough for the reasoning row to finish unfolding, with time over for the ring
            // to move on from its starting opacity.
            advance(ExecutionLiveRing::kHalfCycleMs / 2 + ProcessFold::kDurationMs);
            save(column.shot(), name("live").c_str());
            auto* pill = column.findChild<ExecutionLiveStatus*>();
            ASSERT_NE(pill, nullptr);
            EXPECT_EQ(pill->label(), u8("正在运行 npm test -- --watch=false"));
        }
        {
            Column column;
            buildEvidenceSample(column, report);
            // Covers the fold tapped last inside the sample with time to spare for the layouts
            // around it, which settle one level per pass.
            advance(qint64{ProcessFold::kDurationMs} * 3);
            save(column.shot(), name("evidence").c_str());
        }
        {
            Column column;
            buildRequestSample(column);
            advance(ProcessFold::kDurationMs + 32);
            save(column.shot(), name("requests").c_str());
        }
        {
            Column column;
            buildSummarySample(column);
            advance(ProcessFold::kDurationMs + 32);
            save(column.shot(), name("summaries").c_str());
        }
    }
}

// Goes from the thumbnail to the preview and back for both themes: load, tap, check title and
// picture, save a view of the window, close, and check that the overlay is empty.
TEST_F(ExecutionWidgetsTest, TappingAPictureOpensThePreviewNamedAfterTheFile) {
    Language zh(false);
    test::TempHome home;
    const QString path = home.file(QStringLiteral("screenshot-login.png"));
    QImage image(1280, 800, QImage::Format_RGB32);
    QPainter painter(&image);
    // Covers the whole image first, because a new QImage holds undefined pixels.
    painter.fillRect(image.rect(), QColor(0xF4, 0xF1, 0xEA));
    painter.fillRect(QRect(80, 80, 1120, 90), QColor(0x2B, 0x5C, 0x8A));
    // Five bars, each 100 lower and 90 shorter than the one before: the first is 700 wide at y
    // 220, the last 340 wide at y 620.
    for (int i = 0; i < 5; ++i) painter.fillRect(QRect(80, 220 + i * 100, 700 - i * 90, 40), QColor(0xC9, 0xC2, 0xB2));
    // The painter must let go of the image before it is saved; it would otherwise stay active
    // until the end of the test.
    painter.end();
    ASSERT_TRUE(image.save(path));
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        KeltoColors::use(theme);
        QWidget window;
        window.resize(1000, 720);
        // A child of the window, as is the picture, so both go with it at the end of the round.
        // The preview is expected to open as a route on this overlay.
        auto* overlay = new KeltoRouteOverlay(&window);
        auto* picture = new ExecutionPicture(path, &window);
        picture->setObjectName(QStringLiteral("execution-picture"));
        window.show();
        ASSERT_TRUE(test::spinUntil([&] { return picture->isLoaded(); }));
        // There is no layout in this window, so the picture is placed by hand, and without this a
        // tap might miss it.
        picture->setGeometry(QRect(QPoint(20, 20), picture->sizeHint()));
        test::tap(picture);
        // Time on the manual clock for the route to finish opening. The same span is given for
        // closing.
        advance(400);
        KeltoOverlayRoute* route = overlay->top();
        ASSERT_NE(route, nullptr);
        auto* dialog = route->widget()->findChild<KeltoDialog*>(QStringLiteral("execution-picture-preview"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), QStringLiteral("screenshot-login.png"));
        auto* viewer = dialog->findChild<PictureZoomView*>();
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(viewer->hasPicture());
        // Renders the whole window at twice the scale, so the picture shows the dialog together
        // with the window behind it.
        QImage shot(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(2);
        shot.fill(Qt::transparent);
        window.render(&shot);
        save(shot, theme == InterfaceTheme::light ? "timeline-preview-light.png" : "timeline-preview-dark.png");
        ASSERT_EQ(dialog->actions().size(), 1);
        auto* close = qobject_cast<KeltoTextAction*>(dialog->actions().first());
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->label(), u8("关闭"));
        test::tap(close);
        advance(400);
        // The overlay widget lives on; just its route has been removed, which is why the pointer
        // can still be used here.
        EXPECT_EQ(overlay->top(), nullptr);
    }
}

}  // namespace
}  // namespace kelto
