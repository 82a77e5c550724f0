/*
 * Pins the decisions behind the composer as plain function calls, with no widget built: what Enter
 * does, which trailing buttons and hints show, what the menus list, where the picker goes and how
 * the effort rail moves. Most tests feed in flags or numbers and compare the result with a table
 * or a worked value. The interface language is the one state they share. Tests that switch to
 * English switch back to Chinese, because others compare Chinese text without setting the language
 * themselves.
 */
#include <gtest/gtest.h>

#include "app/conversation/composer_picker_rules.h"
#include "app/conversation/composer_rules.h"
#include "app/conversation/effort_rail_rules.h"
#include "app/ui/string_table.h"

namespace kelto {
namespace {

using composerrules::KeyOutcome;
using composerrules::KeyState;
using composerrules::TrailingAction;

QString u(const char* text) { return QString::fromUtf8(text); }

// Which call-back Enter reaches, by state, Shift and the modifier.
TEST(ComposerRules, EnterTable) {
    // The rows fix an order of precedence. Shift or an input method composing passes the key on,
    // even while images are prepared or the office is locked; those two states then swallow it.
    // What is left submits, unless the composer is busy with a queue and no question is pending.
    struct Row {
        const char* what;
        KeyState state;
        bool shift;
        bool modifier;
        KeyOutcome outcome;
    };
    const KeyState idle{};
    const KeyState busyQueue{.busy = true, .hasQueue = true};
    // With a queue, Enter interrupts when exactly one of enterInterrupts and the modifier is set.
    // Here plain Enter interrupts, while the modifier turns it back to submit, which queues.
    const KeyState busyQueueInterrupts{.busy = true, .hasQueue = true, .enterInterrupts = true};
    const std::vector<Row> rows{
        {"idle", idle, false, false, KeyOutcome::submit},
        {"idle, modifier", idle, false, true, KeyOutcome::submit},
        {"idle, shift", idle, true, false, KeyOutcome::passOn},
        {"busy, no queue", {.busy = true}, false, false, KeyOutcome::submit},
        {"busy, no queue, modifier", {.busy = true}, false, true, KeyOutcome::submit},
        {"queue, Enter queues", busyQueue, false, false, KeyOutcome::submit},
        {"queue, modifier interrupts", busyQueue, false, true, KeyOutcome::interrupt},
        {"queue, Enter interrupts", busyQueueInterrupts, false, false, KeyOutcome::interrupt},
        {"queue, modifier queues", busyQueueInterrupts, false, true, KeyOutcome::submit},
        {"queue, shift", busyQueueInterrupts, true, true, KeyOutcome::passOn},
        {"question pending",
         {.busy = true, .hasQueue = true, .clarificationPending = true, .enterInterrupts = true},
         false,
         false,
         KeyOutcome::submit},
        {"question pending, modifier",
         {.busy = true, .hasQueue = true, .clarificationPending = true, .enterInterrupts = true},
         false,
         true,
         KeyOutcome::submit},
        {"composing", {.composing = true}, false, false, KeyOutcome::passOn},
        {"composing while preparing", {.composing = true, .preparingImages = true}, false, false, KeyOutcome::passOn},
        {"preparing images", {.preparingImages = true}, false, false, KeyOutcome::swallow},
        {"preparing, busy queue",
         {.busy = true, .hasQueue = true, .preparingImages = true},
         false,
         true,
         KeyOutcome::swallow},
        {"office locked", {.officeLocked = true}, false, false, KeyOutcome::swallow},
        {"office locked, shift", {.officeLocked = true}, true, false, KeyOutcome::passOn},
    };
    // Non-fatal, with the row's name in the message, so one run reports every row that is wrong.
    for (const Row& row : rows)
        EXPECT_EQ(composerrules::enterOutcome(row.state, row.shift, row.modifier), row.outcome) << row.what;
}

// The pair needs busy, a queue and a draft together, with no question pending. A pending question
// turns a busy draft with a queue back into a plain send, since the text is then an answer.
// Without a draft, busy gives stop and idle gives none. Combinations not listed, such as busy with
// a draft and a question but no queue, are not pinned.
TEST(ComposerRules, TrailingActionTable) {
    struct Row {
        bool busy, queue, draft, question;
        TrailingAction action;
    };
    const std::vector<Row> rows{
        {false, false, false, false, TrailingAction::none},
        {false, false, true, false, TrailingAction::send},
        {false, true, true, true, TrailingAction::send},
        {true, false, false, false, TrailingAction::stop},
        {true, false, true, false, TrailingAction::stop},  // busy without a queue
        {true, true, false, false, TrailingAction::stop},
        {true, true, true, false, TrailingAction::stopAndRunningPair},
        {true, true, true, true, TrailingAction::send},  // a question pending
        {true, true, false, true, TrailingAction::stop},
    };
    for (const Row& r : rows) {
        // The flags print as digits in table order, so 1110 in a failure means busy, queue, draft,
        // no question.
        EXPECT_EQ(composerrules::trailingAction(r.busy, r.queue, r.draft, r.question), r.action)
            << r.busy << r.queue << r.draft << r.question;
    }
}

// The primary button does what plain Enter does and the secondary does the other, with the command
// key in its label. The interrupt button keeps one key in either place, but the queue button is
// composer-queue-action as secondary and composer-send-action as primary, so code that looks it up
// by key must know which setting is in force.
TEST(ComposerRules, RunningPairFollowsWhatEnterDoes) {
    const auto interrupts = composerrules::runningPair(true);
    EXPECT_FALSE(interrupts.secondary.interrupts);
    EXPECT_EQ(interrupts.secondary.text, u("排队 ⌘↵"));
    EXPECT_EQ(interrupts.secondary.tooltip, u("加入队列 (⌘Enter)"));
    EXPECT_EQ(interrupts.secondary.key, u("composer-queue-action"));
    EXPECT_TRUE(interrupts.primary.interrupts);
    EXPECT_EQ(interrupts.primary.text, u("插话"));
    EXPECT_EQ(interrupts.primary.tooltip, u("立即插话 (Enter)"));
    EXPECT_EQ(interrupts.primary.key, u("composer-interrupt-action"));

    const auto queues = composerrules::runningPair(false);
    EXPECT_TRUE(queues.secondary.interrupts);
    EXPECT_EQ(queues.secondary.text, u("插话 ⌘↵"));
    EXPECT_EQ(queues.secondary.tooltip, u("立即插话 (⌘Enter)"));
    EXPECT_EQ(queues.secondary.key, u("composer-interrupt-action"));
    EXPECT_FALSE(queues.primary.interrupts);
    EXPECT_EQ(queues.primary.text, u("排队"));
    EXPECT_EQ(queues.primary.tooltip, u("加入队列 (Enter)"));
    EXPECT_EQ(queues.primary.key, u("composer-send-action"));
}

// The running hint needs both the third and the fourth flag; the fifth then only chooses which
// action is named first. With the first flag set the order changes: the working text wins while
// the third flag is set, then the given text, then a general prompt.
TEST(ComposerRules, Hints) {
    S::setUiLanguage(u("简体中文"));
    EXPECT_EQ(composerrules::hint(false, std::nullopt, false, false, false), S::inputHint());
    // Third flag without the fourth: the ordinary hint stays, and the fifth flag has no effect.
    EXPECT_EQ(composerrules::hint(false, std::nullopt, true, false, true), S::inputHint());
    EXPECT_EQ(composerrules::hint(false, std::nullopt, true, true, true),
              u("运行中：Enter 立即插话 · ⌘Enter 加入待发队列"));
    EXPECT_EQ(composerrules::hint(false, std::nullopt, true, true, false),
              u("运行中：Enter 加入待发队列 · ⌘Enter 立即插话"));
    EXPECT_EQ(composerrules::hint(true, u("写周报"), true, true, true), u("正在处理当前任务…"));
    EXPECT_EQ(composerrules::hint(true, u("写周报"), false, false, false), u("写周报"));
    EXPECT_EQ(composerrules::hint(true, std::nullopt, false, false, false), u("描述要完成的工作…"));
    EXPECT_EQ(composerrules::measuringHint(false, std::nullopt, true, true, true),
              u("输入后按 Enter 插话 · ⌘Enter 排队…"));
    EXPECT_EQ(composerrules::measuringHint(false, std::nullopt, true, true, false),
              u("输入后按 Enter 排队 · ⌘Enter 插话…"));
    // Unlike hint(), the measuring text does not switch to the working message: the given text is
    // returned even with the third flag set, and the ordinary input hint when there is none.
    EXPECT_EQ(composerrules::measuringHint(true, u("写周报"), true, true, true), u("写周报"));
    EXPECT_EQ(composerrules::measuringHint(true, std::nullopt, true, true, true), S::inputHint());
    S::setUiLanguage(u("English"));
    EXPECT_EQ(composerrules::hint(true, std::nullopt, true, false, false), u("Working on the current task…"));
    EXPECT_EQ(composerrules::hint(true, std::nullopt, false, false, false), u("Describe the outcome…"));
    // Put back for the tests that expect Chinese without asking for it.
    S::setUiLanguage(u("简体中文"));
}

// Keeps the order, so the comparisons below check the sequence of the rows as well as which ones
// are there.
QStringList valuesOf(const QList<MenuChoice>& choices) {
    QStringList values;
    for (const MenuChoice& c : choices) values << c.value;
    return values;
}

// The first flag adds generate-image, the third adds goal, and a workspace name adds workspace.
// The second adds end-goal, but only together with the third: in the last of the three lists it is
// set and neither goal row appears.
TEST(ComposerRules, QuickActionsFollowTheirConditions) {
    EXPECT_EQ(valuesOf(composeraddmenu::choicesFor(true, false, true, u("demo"))),
              (QStringList{"attach", "capture", "generate-image", "workspace", "goal"}));
    EXPECT_EQ(valuesOf(composeraddmenu::choicesFor(false, true, true, std::nullopt)),
              (QStringList{"attach", "capture", "goal", "end-goal"}));
    EXPECT_EQ(valuesOf(composeraddmenu::choicesFor(true, true, false, std::nullopt)),
              (QStringList{"attach", "capture", "generate-image"}));
    // With everything on, workspace is at index 3 and goal at index 4. Without a workspace name,
    // as in the last check, goal moves up to 3, so these indexes depend on the arguments.
    const auto choices = composeraddmenu::choicesFor(true, true, true, u("demo"));
    EXPECT_EQ(choices[3].subtitle, u("demo"));
    EXPECT_TRUE(choices[3].dividerBefore);
    EXPECT_EQ(choices[4].label, u("追求目标"));
    EXPECT_EQ(choices[4].subtitle, u("已开启 · 关掉只是暂停，之后可继续"));
    EXPECT_EQ(choices[4].checked, true);
    EXPECT_EQ(choices[0].icon, IconGlyph::lucide(0xE12D));
    EXPECT_EQ(composeraddmenu::choicesFor(true, false, true, std::nullopt)[3].subtitle,
              u("围绕一个目标多轮推进，直到完成"));
}

// All the modes are listed whichever is current; the argument only decides which row is checked.
TEST(ComposerRules, RunConfigurationRows) {
    const auto rows = composerrunconfig::choicesFor(PermissionMode::direct);
    EXPECT_EQ(valuesOf(rows), (QStringList{"perm:auto", "perm:ask", "perm:direct"}));
    EXPECT_EQ(rows[0].section, u("权限"));
    EXPECT_EQ(rows[0].checked, false);
    EXPECT_EQ(rows[2].checked, true);
    EXPECT_TRUE(rows[2].destructive);
    EXPECT_EQ(rows[2].label, S::modeDirect());
    EXPECT_EQ(rows[1].subtitle, u("每次改动前都询问"));
    // A value must be exactly two parts, perm and a known mode. An extra part, a missing part,
    // another prefix or an empty value gives no mode instead of a default one, so a foreign menu
    // value cannot change the permission.
    const std::vector<std::pair<QString, std::optional<PermissionMode>>> picks{
        {u("perm:auto"), PermissionMode::autoMode},
        {u("perm:direct"), PermissionMode::direct},
        {u("perm:x"), std::nullopt},
        {u("perm:ask:more"), std::nullopt},
        {u("perm"), std::nullopt},
        {u("mode:ask"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [value, mode] : picks)
        EXPECT_EQ(composerrunconfig::modeForChoice(value), mode) << value.toStdString();
}

TEST(ComposerRules, ReasoningLevels) {
    S::setUiLanguage(u("简体中文"));
    // The level's name is English even with the interface in Chinese; the descriptions below do
    // change with the language.
    EXPECT_EQ(reasoninglevels::name(AppReasoningLevel::xhigh), u("Extra High"));
    EXPECT_EQ(reasoninglevels::description(AppReasoningLevel::ultra), u("最深入，最慢、最耗用量"));
    S::setUiLanguage(u("English"));
    EXPECT_EQ(reasoninglevels::description(AppReasoningLevel::low), u("Fastest, for simple asks"));
    S::setUiLanguage(u("简体中文"));
    // Starts below any amplitude expected here, so the first level passes. Equal neighbours are
    // allowed: along kAll the amplitude may stay level but must not fall, and it reaches exactly 1
    // at ultra.
    double last = -1;
    for (AppReasoningLevel level : reasoninglevels::kAll) {
        EXPECT_GE(reasoninglevels::amplitude(level), last);
        last = reasoninglevels::amplitude(level);
    }
    EXPECT_EQ(reasoninglevels::amplitude(AppReasoningLevel::ultra), 1.0);
}

// The panel sits 6 away from the box: 600 - 6 = 594 above it, 100 + 100 + 6 = 206 below. Its
// height is capped at 360 and its width follows the box.
TEST(ComposerPickerRules, PlacementAboveOrBelowTheBox) {
    // Plenty of room above.
    auto p = composerpicker::placementFor(QRectF(20, 600, 700, 100), QSizeF(760, 900));
    EXPECT_TRUE(p.above);
    EXPECT_DOUBLE_EQ(p.maxHeight, 360);
    EXPECT_DOUBLE_EQ(p.edge, 594);
    EXPECT_DOUBLE_EQ(p.panelWidth, 700);
    EXPECT_TRUE(p.wide);
    EXPECT_DOUBLE_EQ(p.addPaneWidth, 190);
    EXPECT_DOUBLE_EQ(p.skillsPaneWidth, 224);
    // Less than 160 above, more below: below.
    p = composerpicker::placementFor(QRectF(20, 100, 300, 100), QSizeF(760, 900));
    EXPECT_FALSE(p.above);
    EXPECT_DOUBLE_EQ(p.edge, 206);
    EXPECT_DOUBLE_EQ(p.maxHeight, 360);
    EXPECT_FALSE(p.wide);
    // A panel that is not wide keeps the full 190; the shared formula further down would give only
    // 295 * 190 / 414, about 135.
    EXPECT_DOUBLE_EQ(p.addPaneWidth, 190);
    // Less than 160 above but at least as much as below: above.
    p = composerpicker::placementFor(QRectF(20, 150, 300, 100), QSizeF(760, 388));
    EXPECT_TRUE(p.above);
    // The room above is 14 less than the box's top: 150 - 14 = 136. That is under 160, so the room
    // below decides, and an overlay just 11 taller in the next call is enough to turn the panel
    // downwards.
    EXPECT_DOUBLE_EQ(p.maxHeight, 136);
    p = composerpicker::placementFor(QRectF(20, 150, 300, 100), QSizeF(760, 399));
    EXPECT_FALSE(p.above);
    // A box past the overlay's right edge still gives a panel.
    p = composerpicker::placementFor(QRectF(900, 500, 300, 100), QSizeF(760, 900));
    // The box starts at 900 in an overlay 760 wide, so no width is left; the floor of 1 keeps it
    // from becoming zero or negative.
    EXPECT_DOUBLE_EQ(p.panelWidth, 1);
    p = composerpicker::placementFor(QRectF(0, 500, 500, 100), QSizeF(760, 900));
    // The panes share the width less a gap of 5 in the ratio 190 to 224, each capped at its own
    // number. At 500 the add pane's share is about 227, cut to 190, and the 305 left for skills is
    // cut to 224.
    EXPECT_DOUBLE_EQ(p.addPaneWidth, std::min(190.0, 495.0 * 190 / 414));
    EXPECT_DOUBLE_EQ(p.skillsPaneWidth, std::min(224.0, 500 - p.addPaneWidth - 5));
}

TEST(ComposerPickerRules, ListsAndIndex) {
    const QList<MenuChoice> actions = composeraddmenu::choicesFor(true, false, true, u("demo"));
    // Matching ignores case. The next search finds workspace through its subtitle, since demo is
    // the name passed in above.
    EXPECT_EQ(valuesOf(composerpicker::searchActions(actions, u("GEN"), false)), QStringList{"generate-image"});
    EXPECT_EQ(valuesOf(composerpicker::searchActions(actions, u("demo"), false)), QStringList{"workspace"});
    // The last flag empties the list even though an empty search otherwise keeps every action.
    EXPECT_TRUE(composerpicker::searchActions(actions, QString(), true).isEmpty());
    EXPECT_EQ(composerpicker::searchActions(actions, QString(), false).size(), actions.size());
    // Steps wrap at both ends. With a count of 0 the index comes back unchanged, so an empty list
    // needs no check by the caller.
    EXPECT_EQ(composerpicker::steppedIndex(0, -1, 5), 4);
    EXPECT_EQ(composerpicker::steppedIndex(4, 1, 5), 0);
    EXPECT_EQ(composerpicker::steppedIndex(2, 1, 0), 2);
    // Joins the token's two positions and the whole text, so a change in any of them gives another
    // signature. Without a token there is none.
    EXPECT_EQ(composerpicker::slashSignature(ComposerSlashToken{0, 3, u("re")}, u("/re")), u("0:3:/re"));
    EXPECT_FALSE(composerpicker::slashSignature(std::nullopt, u("x")));
    // A given reason wins over the flag, which only picks between the two standard texts.
    EXPECT_EQ(composerpicker::skillRestrictionText(u("因为"), true), u("因为"));
    EXPECT_EQ(composerpicker::skillRestrictionText(std::nullopt, true), u("补充信息时请直接输入回答"));
    EXPECT_EQ(composerpicker::skillRestrictionText(std::nullopt, false), u("任务结束后可选择技能"));
}

TEST(EffortRailRules, TrayAndRailNumbers) {
    // The width is the available width less 24, at most 224 and at least 1: 240 gives 216, and 10
    // would give -14 and is raised to 1.
    EXPECT_DOUBLE_EQ(efforttray::width(1440), 224);
    EXPECT_DOUBLE_EQ(efforttray::width(240), 216);  // under 248: narrower than 224
    EXPECT_DOUBLE_EQ(efforttray::width(10), 1);
    // The rail keeps 9 free at each end and splits the rest between the stops: (196 - 18) / 4 =
    // 44.5. Too short a rail gives 1, so stopsAt() never divides by zero or a negative gap.
    EXPECT_DOUBLE_EQ(effortrail::stopGap(196, 5), 44.5);
    EXPECT_DOUBLE_EQ(effortrail::stopGap(10, 5), 1);
    // Undoes the same inset: 9 is taken off, the rest divided by the gap, and the result held
    // between 0 and the last stop. The handle's centre goes the other way: 9 + 4 * 44.5 = 187.
    EXPECT_DOUBLE_EQ(effortrail::stopsAt(9 + 44.5 * 2.5, 44.5, 4), 2.5);
    EXPECT_DOUBLE_EQ(effortrail::stopsAt(-20, 44.5, 4), 0);
    EXPECT_DOUBLE_EQ(effortrail::stopsAt(900, 44.5, 4), 4);
    EXPECT_DOUBLE_EQ(effortrail::handleCentre(4, 4, 196), 187);
    // A fast fling from the first stop carries at most 0.48 stops.
    EXPECT_EQ(effortrail::flingTarget(0, 1e6, 44.5, 4), 0);
    // The carry is added before rounding to the nearest stop: 0.1 + 0.48 = 0.58 goes to 1, and 3.9
    // - 0.48 = 3.42 goes to 3. With no speed 1.2 simply rounds to 1.
    EXPECT_EQ(effortrail::flingTarget(0.1, 1e6, 44.5, 4), 1);
    EXPECT_EQ(effortrail::flingTarget(3.9, -1e6, 44.5, 4), 3);
    EXPECT_EQ(effortrail::flingTarget(1.2, 0, 44.5, 4), 1);
    // Heat rises evenly from 0 at 0.72 to 1 at 1.0, so 0.86 is half way.
    EXPECT_DOUBLE_EQ(effortrail::heat(0.72), 0);
    EXPECT_DOUBLE_EQ(effortrail::heat(1.0), 1);
    EXPECT_DOUBLE_EQ(effortrail::heat(0.86), 0.5);
    // The first flag gives the full lift whatever the second says; the second alone gives 0.45.
    EXPECT_DOUBLE_EQ(effortrail::liftTarget(true, true), 1);
    EXPECT_DOUBLE_EQ(effortrail::liftTarget(false, true), 0.45);
    EXPECT_DOUBLE_EQ(effortrail::liftTarget(false, false), 0);
}

TEST(EffortRailRules, AmplitudeEasesAndTheClockRunsWhileNeeded) {
    // Arguments are the old value, the new value, the time now, the start time and a flag that
    // skips the easing. A negative start means no change is under way, so the new value is
    // returned at once.
    EXPECT_DOUBLE_EQ(efforttray::amplitude(0.3, 1.0, 0, -1, false), 1.0);  // the start: at rest
    EXPECT_DOUBLE_EQ(efforttray::amplitude(0.3, 1.0, 2.0, 2.0, false), 0.3);
    // Half of the 0.55 the change takes. An even course would be at 0.3 + 0.7 / 2 = 0.65 here, so
    // anything above that shows the easing out.
    const double mid = efforttray::amplitude(0.3, 1.0, 2.275, 2.0, false);
    EXPECT_GT(mid, 0.65);  // eased out: well past half way at half time
    EXPECT_LT(mid, 1.0);
    EXPECT_DOUBLE_EQ(efforttray::amplitude(0.3, 1.0, 2.55, 2.0, false), 1.0);
    EXPECT_DOUBLE_EQ(efforttray::amplitude(0.3, 1.0, 2.0, 2.0, true), 1.0);
    // Ultra keeps the clock running with no change under way. Other levels need it only until the
    // 0.55 from the start has passed: at 5.55 it still runs, so the last step can be drawn, and at
    // 5.56 it may stop.
    EXPECT_FALSE(efforttray::clockShouldRun(AppReasoningLevel::medium, 0, -1));
    EXPECT_TRUE(efforttray::clockShouldRun(AppReasoningLevel::ultra, 0, -1));
    EXPECT_TRUE(efforttray::clockShouldRun(AppReasoningLevel::max, 5.55, 5.0));
    EXPECT_FALSE(efforttray::clockShouldRun(AppReasoningLevel::max, 5.56, 5.0));
}

}  // namespace
}  // namespace kelto
