#pragma once

// The composer's decisions as pure functions: what Enter does, which
// trailing action the control row shows, the empty field's hint and the
// hint the height is measured with, the add menu's quick actions, the run
// configuration rows and the reasoning levels' names.

#include <QList>
#include <QString>

#include <array>
#include <optional>

#include "app/accounts/app_preferences.h"
#include "app/ui/menu_choice.h"
#include "app/ui/run_modes.h"

namespace kelto {

namespace composerrules {

// What the state of the composer makes of a key.
struct KeyState {
    bool busy = false;
    bool hasQueue = false;  // queue controls are present
    bool clarificationPending = false;
    bool enterInterrupts = false;
    bool composing = false;  // an input method holds a composition
    bool preparingImages = false;
    bool officeLocked = false;
};

enum class KeyOutcome {
    passOn,     // the field handles it (a line break, the composition's commit)
    swallow,    // handled, nothing sent
    submit,     // onSubmit (sends, or queues while busy)
    interrupt,  // the queue's interrupt
};

// An Enter press (keypad Enter counts) that reached the composer: Shift
// gives a line break; `modifier` is Control or Meta.
KeyOutcome enterOutcome(const KeyState& state, bool shift, bool modifier);

// The permission prompt's letters: Y allows (or hands the browser back), N
// denies, C asks for details (the hand-off has no details action).
enum class PermissionKey { allow, deny, details };

struct PermissionKeyState {
    bool promptShown = false;
    bool handoff = false;    // the browser hand-off form of the prompt
    bool composing = false;  // an input method holds a composition
    bool draftEmpty = true;
};

// A letter typed while the prompt shows; none when the key is the field's
// (a modifier held, a composition, a draft being written, another key).
std::optional<PermissionKey> permissionKey(const PermissionKeyState& state, const QString& typed, bool modifier);

enum class TrailingAction { none, send, stop, stopAndRunningPair };

// The running pair while busy with a queue, a draft and no question
// pending; the stop pill alone while busy otherwise (unless a draft waits
// with a queue); the send button for a draft.
TrailingAction trailingAction(bool busy, bool hasQueue, bool hasDraft, bool clarificationPending);

// The empty field's hint. `officeHint`: the office view's own hint.
QString hint(bool officeView, const std::optional<QString>& officeHint, bool busy, bool hasQueue, bool enterInterrupts);
// The text the box's height is measured with while the draft is empty.
QString measuringHint(bool officeView, const std::optional<QString>& officeHint, bool busy, bool hasQueue,
                      bool enterInterrupts);

// The running pair: which pill is emphasised follows what plain Enter does.
struct RunningPill {
    bool interrupts = false;  // else it queues
    QString text;
    QString tooltip;
    QString key;
};
struct RunningPair {
    RunningPill secondary;
    RunningPill primary;
};
RunningPair runningPair(bool enterInterrupts);

}  // namespace composerrules

// The add menu's quick actions, in order: "attach", "capture",
// "generate-image" (skills allowed), "workspace" (a folder name given),
// "goal" and "end-goal" (plain chat; the latter while the goal is on).
namespace composeraddmenu {
QList<MenuChoice> choicesFor(bool canSelectSkills, bool goalActive, bool isChat,
                             const std::optional<QString>& folderName);
}

// The run configuration menu: one row per permission mode.
namespace composerrunconfig {
QList<MenuChoice> choicesFor(PermissionMode current);
// The mode a chosen row names ("perm:<mode>"); none for anything else.
std::optional<PermissionMode> modeForChoice(const QString& value);
}  // namespace composerrunconfig

QString permissionModeLabel(PermissionMode mode);

namespace reasoninglevels {
inline constexpr std::array<AppReasoningLevel, 8> kAll = {
    AppReasoningLevel::autoLevel, AppReasoningLevel::off,   AppReasoningLevel::low, AppReasoningLevel::medium,
    AppReasoningLevel::high,      AppReasoningLevel::xhigh, AppReasoningLevel::max, AppReasoningLevel::ultra};
// "Auto", "Off", … "Ultra" in both languages.
QString name(AppReasoningLevel level);
QString description(AppReasoningLevel level);
// What drives the effort rail's heat: 0 for auto and off up to 1 at ultra.
double amplitude(AppReasoningLevel level);
}  // namespace reasoninglevels

}  // namespace kelto
