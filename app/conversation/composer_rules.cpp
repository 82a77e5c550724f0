/*
 * Decides how the composer answers keys, which trailing buttons and hints it shows, and what its
 * add, permission and reasoning menus contain. The host passes in the current state and acts on
 * the returned outcome or row; nothing is stored here. Enter handling, the hints and the running
 * pair all follow the same enterInterrupts setting and must change together. Translated texts are
 * chosen at the time of the call, so they have to be fetched again after a language switch.
 */
#include "app/conversation/composer_rules.h"

#include "app/ui/string_table.h"

namespace kelto {

namespace {

QString pick(const char* zh, const char* en) { return QString::fromUtf8(S::isEn() ? en : zh); }

}  // namespace

namespace composerrules {

KeyOutcome enterOutcome(const KeyState& state, bool shift, bool modifier) {
    // This comes before the locks, so Shift+Enter and an Enter that belongs to an input method's
    // composition are still passed on while images are being prepared.
    if (shift || state.composing) return KeyOutcome::passOn;
    if (state.preparingImages || state.officeLocked) return KeyOutcome::swallow;
    // An answer to a pending question is submitted directly even during a run, as it must not wait
    // in the queue or interrupt.
    if (!state.busy || state.clarificationPending || !state.hasQueue) return KeyOutcome::submit;
    // Busy with a queue: the modifier swaps what plain Enter does.
    return state.enterInterrupts != modifier ? KeyOutcome::interrupt : KeyOutcome::submit;
}

std::optional<PermissionKey> permissionKey(const PermissionKeyState& state, const QString& typed, bool modifier) {
    // Single letters answer the prompt only while the draft is empty; otherwise typing a word with
    // "y" in it would grant the permission.
    if (!state.promptShown || modifier || state.composing || !state.draftEmpty) return std::nullopt;
    // Input of several characters at once, or of none, is no answer; this also guards the at(0)
    // below.
    if (typed.size() != 1) return std::nullopt;
    switch (typed.at(0).toLower().unicode()) {
        case 'y': return PermissionKey::allow;
        case 'n': return PermissionKey::deny;
        case 'c':
            // A handoff prompt has no details key, so "c" is left to be typed as text.
            if (state.handoff) return std::nullopt;
            return PermissionKey::details;
        default: return std::nullopt;
    }
}

// The order of the tests matters. A busy run with a queue and a draft offers both actions, and a
// busy run lacking either one offers only stop.
TrailingAction trailingAction(bool busy, bool hasQueue, bool hasDraft, bool clarificationPending) {
    if (busy && hasQueue && hasDraft && !clarificationPending) return TrailingAction::stopAndRunningPair;
    if (busy && (!hasQueue || !hasDraft)) return TrailingAction::stop;
    // While busy, this is reached only with a queue, a draft and a pending question: the draft is
    // then the answer and gets a plain send button.
    if (hasDraft) return TrailingAction::send;
    return TrailingAction::none;
}

QString hint(bool officeView, const std::optional<QString>& officeHint, bool busy, bool hasQueue,
             bool enterInterrupts) {
    // The office view is settled first, so the queue's key hints do not appear there even when a
    // queue exists.
    if (officeView) {
        if (busy) return pick("正在处理当前任务…", "Working on the current task…");
        if (officeHint) return *officeHint;
        return pick("描述要完成的工作…", "Describe the outcome…");
    }
    if (busy && hasQueue) {
        return enterInterrupts ? QStringLiteral("运行中：Enter 立即插话 · ⌘Enter 加入待发队列")
                               : QStringLiteral("运行中：Enter 加入待发队列 · ⌘Enter 立即插话");
    }
    return S::inputHint();
}

QString measuringHint(bool officeView, const std::optional<QString>& officeHint, bool busy, bool hasQueue,
                      bool enterInterrupts) {
    // Unlike in hint(), a given office hint holds here during a run too, so the measured text does
    // not switch to the working note.
    if (officeView && officeHint) return *officeHint;
    if (!officeView && busy && hasQueue) {
        return enterInterrupts ? QStringLiteral("输入后按 Enter 插话 · ⌘Enter 排队…")
                               : QStringLiteral("输入后按 Enter 排队 · ⌘Enter 插话…");
    }
    return S::inputHint();
}

// The action of plain Enter stands second in both orders, and the first carries the modifier's
// shortcut. The leading flag marks the interrupting action, whichever place it has. These labels
// must agree with enterOutcome.
RunningPair runningPair(bool enterInterrupts) {
    if (enterInterrupts) {
        return {{false, QStringLiteral("排队 ⌘↵"), QStringLiteral("加入队列 (⌘Enter)"),
                 QStringLiteral("composer-queue-action")},
                {true, QStringLiteral("插话"), QStringLiteral("立即插话 (Enter)"),
                 QStringLiteral("composer-interrupt-action")}};
    }
    // Queueing has the key composer-send-action here, where plain Enter does it, but
    // composer-queue-action when it needs the modifier. Code that looks the button up by key has
    // to know both.
    return {
        {true, QStringLiteral("插话 ⌘↵"), QStringLiteral("立即插话 (⌘Enter)"),
         QStringLiteral("composer-interrupt-action")},
        {false, QStringLiteral("排队"), QStringLiteral("加入队列 (Enter)"), QStringLiteral("composer-send-action")}};
}

}  // namespace composerrules

namespace composeraddmenu {

QList<MenuChoice> choicesFor(bool canSelectSkills, bool goalActive, bool isChat,
                             const std::optional<QString>& folderName) {
    // The texts are taken in the order English, Chinese, the reverse of pick(); swapping them
    // would compile and show the wrong language.
    auto row = [](const char* value, const char* en, const char* zh, char32_t glyph) {
        MenuChoice choice;
        choice.value = QString::fromUtf8(value);
        choice.label = pick(zh, en);
        choice.icon = IconGlyph::lucide(glyph);
        return choice;
    };
    QList<MenuChoice> choices;
    choices << row("attach", "Add photos and files", "添加照片和文件", 0xE12D);
    choices << row("capture", "Capture an app window", "应用截图", 0xE0F6);
    if (canSelectSkills) choices << row("generate-image", "Generate image", "生成图片", 0xE0F6);
    // A folder name that is present but empty still gives the row; only an absent one leaves it
    // out.
    if (folderName) {
        MenuChoice workspace = row("workspace", "Working folder", "工作文件夹", 0xE0D7);
        workspace.subtitle = *folderName;
        workspace.dividerBefore = true;
        choices << workspace;
    }
    if (isChat) {
        MenuChoice goal = row("goal", "Pursue a goal", "追求目标", 0xE180);
        goal.subtitle = goalActive
                            ? pick("已开启 · 关掉只是暂停，之后可继续", "On · turning it off only pauses it")
                            : pick("围绕一个目标多轮推进，直到完成", "Keeps going over several turns until it is done");
        goal.dividerBefore = true;
        goal.checked = goalActive;
        choices << goal;
        // Ending a goal is a row of its own because unticking the goal row merely pauses it.
        if (goalActive) choices << row("end-goal", "End goal", "结束目标", 0xE18E);
    }
    return choices;
}

}  // namespace composeraddmenu

QString permissionModeLabel(PermissionMode mode) {
    switch (mode) {
        case PermissionMode::autoMode: return S::modeAuto();
        case PermissionMode::ask: return S::modeAsk();
        case PermissionMode::direct: return S::modeDirect();
    }
    // Reached only by a value outside the enumeration, which is then labelled as the automatic
    // mode.
    return S::modeAuto();
}

namespace composerrunconfig {

QList<MenuChoice> choicesFor(PermissionMode current) {
    QList<MenuChoice> choices;
    for (PermissionMode mode : kAllPermissionModes) {
        MenuChoice choice;
        // modeForChoice reads this value back, so the prefix and the enum name must stay the same
        // on both sides.
        choice.value = QStringLiteral("perm:") + enumName(mode);
        choice.label = permissionModeLabel(mode);
        choice.checked = mode == current;
        switch (mode) {
            case PermissionMode::autoMode:
                choice.subtitle = pick("独立安全审核通过后自主执行，必要时请你确认",
                                       "Independent review approves safe work and asks when needed");
                // Only this row carries the section title; the other modes leave it unset.
                choice.section = pick("权限", "Permission");
                break;
            case PermissionMode::ask:
                choice.subtitle = pick("每次改动前都询问", "Always ask before making changes");
                break;
            case PermissionMode::direct:
                choice.subtitle = pick("自主执行；低频抽查，敏感操作检查并提示风险",
                                       "Runs autonomously; samples ordinary actions and warns on sensitive risks");
                choice.destructive = true;
                break;
        }
        choices << choice;
    }
    return choices;
}

std::optional<PermissionMode> modeForChoice(const QString& value) {
    const QStringList parts = value.split(QLatin1Char(':'));
    // Exactly one colon is accepted: "perm" alone or a value with a third part gives no mode, and
    // so does a name that matches none of the modes.
    if (parts.size() != 2 || parts[0] != QLatin1String("perm")) return std::nullopt;
    for (PermissionMode mode : kAllPermissionModes) {
        if (parts[1] == enumName(mode)) return mode;
    }
    return std::nullopt;
}

}  // namespace composerrunconfig

namespace reasoninglevels {

// These names are the same in both interface languages; only the descriptions below are
// translated.
QString name(AppReasoningLevel level) {
    switch (level) {
        case AppReasoningLevel::autoLevel: return QStringLiteral("Auto");
        case AppReasoningLevel::off: return QStringLiteral("Off");
        case AppReasoningLevel::low: return QStringLiteral("Low");
        case AppReasoningLevel::medium: return QStringLiteral("Medium");
        case AppReasoningLevel::high: return QStringLiteral("High");
        case AppReasoningLevel::xhigh: return QStringLiteral("Extra High");
        case AppReasoningLevel::max: return QStringLiteral("Max");
        case AppReasoningLevel::ultra: return QStringLiteral("Ultra");
    }
    return QStringLiteral("Auto");
}

QString description(AppReasoningLevel level) {
    switch (level) {
        case AppReasoningLevel::autoLevel:
            return pick("跟随网关策略或模型默认值", "Follows the gateway or model default");
        case AppReasoningLevel::off: return pick("关闭思考", "Thinking disabled");
        case AppReasoningLevel::low: return pick("最快，适合简单问题", "Fastest, for simple asks");
        case AppReasoningLevel::medium: return pick("适度思考", "Moderate effort");
        case AppReasoningLevel::high: return pick("多想几步，适合日常任务", "Thinks it through, for everyday work");
        case AppReasoningLevel::xhigh: return pick("为复杂任务投入更多思考", "Extra time for complex tasks");
        case AppReasoningLevel::max: return pick("更深入，也更慢", "Goes deeper, takes longer");
        case AppReasoningLevel::ultra: return pick("最深入，最慢、最耗用量", "Deepest; slowest and uses the most");
    }
    return QString();
}

// The values rise with the level and stay within 0 to 1. Automatic and off both give 0, so the
// amplitude alone cannot tell them apart.
double amplitude(AppReasoningLevel level) {
    switch (level) {
        case AppReasoningLevel::autoLevel:
        case AppReasoningLevel::off: return 0;
        case AppReasoningLevel::low: return 0.18;
        case AppReasoningLevel::medium: return 0.3;
        case AppReasoningLevel::high: return 0.45;
        case AppReasoningLevel::xhigh: return 0.59;
        case AppReasoningLevel::max: return 0.72;
        case AppReasoningLevel::ultra: return 1.0;
    }
    return 0;
}

}  // namespace reasoninglevels

}  // namespace kelto
