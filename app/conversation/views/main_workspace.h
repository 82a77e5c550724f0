#pragma once

// The central column's frame: the page of the current section, keyed so
// that a page change goes through the page entrance, and the conversation
// header above a conversation when the shell's layout leaves it to us.

#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/ui/project_item.h"
#include "app/ui/shell_enums.h"

namespace kelto {

class KeltoPageEntrance;

// The section pages and the header, made by the shell's wiring. Each call
// returns a new widget that the frame owns.
struct WorkspacePageFactory {
    // The conversation list, its widget key "chat-" + the conversation id.
    std::function<QWidget*(const ProjectItem&)> chat;
    std::function<QWidget*(const QString& category)> skills;
    // The shell's tool-connections page.
    std::function<QWidget*()> toolConnections;
    // Keyed "copilot-workspace".
    std::function<QWidget*()> copilot;
    std::function<QWidget*(const QString& page)> settings;
    // The conversation header; `onAction` takes the chosen action word.
    std::function<QWidget*(const ProjectItem&, std::function<void(const QString&)> onAction)> header;
    // Wraps a page in the message list's link scope; none: the page as it is.
    std::function<QWidget*(QWidget* page)> chatLinkScope;
    // Whether the conversation still shows its history loader.
    std::function<bool(const ProjectItem&)> needsHistoryLoader;
};

// The shell's actions on a conversation, reached from the header's menu.
struct ConversationActions {
    std::function<void(const QString& conversationId, const QString& groupId)> moveToGroup;
    std::function<void(const QString& conversationId)> togglePin;
    std::function<void(const QString& conversationId)> rename;
    std::function<void(const QString& conversationId)> archive;
    // Asks for confirmation (showKeltoConfirm) before it deletes.
    std::function<void(const QString& conversationId)> confirmAndDelete;
};

struct MainWorkspaceInputs {
    AppSection section = AppSection::chat;
    ProjectItem conversation;
    QString skillsCategory;
    QString settingsPage;
};

class MainWorkspace : public QWidget {
    Q_OBJECT
public:
    MainWorkspace(WorkspacePageFactory pages, ConversationActions actions, MainWorkspaceInputs inputs,
                  QWidget* parent = nullptr);

    // The widget update: a new page key changes the page through the entrance.
    void setInputs(MainWorkspaceInputs inputs);
    const MainWorkspaceInputs& inputs() const { return m_inputs; }

    // "apps", "chat-<id>", "skills-<category>", "copilot", "settings-<page>".
    static QString pageKeyFor(const MainWorkspaceInputs& inputs);
    // Whether the tool-connections page stands for the skills category.
    static bool isToolConnectionsCategory(const QString& category);

    KeltoPageEntrance* entrance() const { return m_entrance; }
    // The header of the page now built, null without one.
    QWidget* header() const { return m_header; }
    // Maps an action word of the header to the shell's call-backs.
    void handleConversationAction(const QString& action);

protected:
    bool event(QEvent* event) override;

private:
    void rebuild(bool force);
    QWidget* buildPage();
    void followScope();

    WorkspacePageFactory m_pages;
    ConversationActions m_actions;
    MainWorkspaceInputs m_inputs;
    KeltoPageEntrance* m_entrance;
    QString m_builtKey;
    bool m_builtHeader = false;
    QPointer<QWidget> m_header;
    QMetaObject::Connection m_scopeConnection;
};

}  // namespace kelto
