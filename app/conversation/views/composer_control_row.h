#pragma once

// The row under the composer's text: the add button, the run configuration
// menu and the next-turn chip on the left; the model and reasoning menus,
// the voice button and the trailing action (send, stop, or stop with the
// running pair) on the right.

#include <QWidget>

#include <functional>

#include "app/conversation/composer_inputs.h"
#include "app/conversation/composer_rules.h"

namespace kelto {

class ComposerActionCluster;
class ComposerRunConfigMenu;
class KeltoInkWell;
class ModelMenu;
class ReasoningLevelMenu;

class ComposerControlRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 34;

    struct State {
        composerrules::TrailingAction trailing = composerrules::TrailingAction::none;
        bool sendHeld = false;  // preparing images or an office lock: the send button does nothing
        bool isChat = true;
        std::function<void()> onAdd;  // the add button opens the add menu
        std::function<void()> onInterrupt;
    };

    ComposerControlRow(const ComposerInputs& inputs, const ComposerCallbacks& callbacks, State state,
                       QWidget* parent = nullptr);

    void update(const ComposerInputs& inputs, const ComposerCallbacks& callbacks, State state);

    KeltoInkWell* addButton() const { return m_add; }
    ComposerRunConfigMenu* runConfigMenu() const { return m_runConfig; }
    ModelMenu* modelMenu() const { return m_model; }
    ReasoningLevelMenu* reasoningMenu() const { return m_reasoning; }
    ComposerActionCluster* voiceButton() const { return m_voice; }
    QWidget* nextTurnChip() const { return m_nextTurn; }
    // The trailing action's widget, null for none.
    QWidget* trailing() const { return m_trailing; }
    composerrules::TrailingAction trailingAction() const { return m_state.trailing; }

private:
    void rebuildTrailing(const ComposerInputs& inputs);

    ComposerCallbacks m_callbacks;
    State m_state;
    bool m_enterInterrupts = false;
    bool m_pairDisabled = false;
    std::function<void()> m_interrupt;
    KeltoInkWell* m_add;
    ComposerRunConfigMenu* m_runConfig;
    QWidget* m_nextTurn;
    ModelMenu* m_model;
    ReasoningLevelMenu* m_reasoning;
    ComposerActionCluster* m_voice;
    QWidget* m_trailing = nullptr;
    bool m_built = false;
};

}  // namespace kelto
