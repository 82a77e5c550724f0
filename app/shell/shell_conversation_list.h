#pragma once

// The sidebar's commands on the conversation model: new conversations,
// archive and delete with their leave animation, restore, inline rename,
// pin, move, the project groups, the rows' time labels, the notification
// menu and the sidebar's collapse. Unknown conversation or group ids change
// nothing; a dialog answered after an account switch is ignored.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

#include <QCoroTask>

#include "app/shell/interfaces/conversation_neighbours.h"
#include "app/shell/shell_navigation.h"
#include "app/ui/menu_choice.h"
#include "app/ui/project_item.h"
#include "engine/clock.h"
#include "engine/date_time.h"

namespace kelto {

class ShellActiveConversation;
class ShellTurnContext;

struct ConversationListHooks {
    // Whether voice input is recording or transcribing for the conversation.
    std::function<bool(const QString& projectId)> voiceBusyFor;
    std::function<void()> cancelVoiceInput;
    // Saves the sidebar-collapsed preference.
    std::function<void(bool collapsed)> persistSidebarCollapsed;
};

class ShellConversationList : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kExitAnimationMs = 260;

    ShellConversationList(ShellTurnContext& context, ShellNavigation& navigation, ShellActiveConversation& active,
                          ConversationNeighbours neighbours, ConversationListHooks hooks, QObject* parent = nullptr);

    // The new conversation's id.
    QString startNewChat(bool activate = true, const std::optional<QString>& groupId = std::nullopt,
                         const std::optional<QString>& projectId = std::nullopt);
    void startNewChatInGroup(const QString& groupId);
    void startNewStandaloneChat();

    void archiveProject(const QString& id);
    QCoro::Task<void> confirmAndDeleteProject(QString id);
    QCoro::Task<bool> showDeleteProjectConfirmation(ProjectItem item);
    QCoro::Task<void> deleteProject(QString id);
    void restoreProject(const QString& id);

    void renameProject(const QString& id);
    void commitProjectRename();
    void cancelProjectRename();
    void togglePin(const QString& id);
    void moveProjectToGroup(const QString& id, const QString& groupId);

    QCoro::Task<void> addProjectGroup();
    QCoro::Task<void> renameProjectGroup(QString groupId);
    void setProjectGroupWorkspace(const QString& groupId, const std::optional<QString>& workspaceRoot,
                                  const QString& title);
    QCoro::Task<void> deleteProjectGroup(QString groupId);
    void selectProjectGroup(const QString& groupId);

    // The conversation list without the Jorv authoring conversations.
    QList<ProjectItem> conversationProjects() const;
    std::optional<DateTime> sidebarTimestampForProject(const QString& id) const;
    QString sidebarTimeLabelForProject(const ProjectItem& item) const;

    QList<MenuChoice> sidebarNotifications() const;
    void handleSidebarNotification(const QString& value);
    void toggleSidebarCollapsed();

private:
    QString newId(const char* prefix);
    void initialiseConversation(const QString& id);
    ProjectItem* entry(const QString& id);
    ProjectGroup* group(const QString& id);
    void archiveAfterExit(const QString& id, quint64 storeGeneration);
    // Activates the first conversation that is not archived (else the first).
    void activateFallback();

    ShellTurnContext& m_context;
    ShellNavigation& m_navigation;
    ShellActiveConversation& m_active;
    ConversationNeighbours m_neighbours;
    ConversationListHooks m_hooks;
    std::map<QString, Timer> m_exitTimers;
    bool m_renameFocusPending = false;
    Timer m_renameFocus;
    Timer m_renameFocusEnd;
};

}  // namespace kelto
