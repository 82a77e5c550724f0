#pragma once

// The strip above a conversation: its title menu on the left and, on the
// right, the button that opens or closes the side workspace.

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

#include "app/ui/menu_choice.h"

namespace kelto {

class ConversationTitleMenu;

struct WorkspaceHeaderInputs {
    QString title;
    bool showTitle = true;
    QList<MenuChoice> actions;  // the conversation's action rows
    std::function<void(const QString&)> onAction;
    bool roomy = false;  // the roomy layout: 44 high, 22 px padding
    bool inspectorOpen = false;
    std::function<void()> onToggleInspector;
};

class WorkspaceHeader : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceHeader(WorkspaceHeaderInputs inputs, QWidget* parent = nullptr);

    const WorkspaceHeaderInputs& inputs() const { return m_inputs; }
    ConversationTitleMenu* titleMenu() const { return m_title; }
    QAbstractButton* inspectorToggle() const { return m_toggle; }
    QString toggleTooltip() const;

private:
    WorkspaceHeaderInputs m_inputs;
    ConversationTitleMenu* m_title;
    QAbstractButton* m_toggle;
};

}  // namespace kelto
