#pragma once

// The classic layout of the conversation sidebar: the brand words, a new
// chat button, the navigation rows with an always-open search, the list
// (pinned first, never cut), the quota notice and the account row.

#include <QWidget>

#include "app/workbench/views/project_sidebar_inputs.h"

namespace kelto {

class ClassicSidebarAccount;
class ProjectSidebar;
class SidebarConversations;
class SidebarList;
class SidebarNavItem;
class SidebarQuotaSlot;
class SidebarSearchBox;

class ClassicProjectSidebar : public QWidget {
    Q_OBJECT
public:
    explicit ClassicProjectSidebar(const ProjectSidebarInputs& inputs, QWidget* parent = nullptr);
    ~ClassicProjectSidebar() override;

    void setInputs(const ProjectSidebarInputs& inputs);
    const ProjectSidebarInputs& inputs() const { return m_in; }
    SidebarConversations* conversations() const { return m_conversations; }
    SidebarList* list() const;
    SidebarSearchBox* searchBox() const { return m_search; }
    SidebarQuotaSlot* quotaSlot() const { return m_quota; }
    ClassicSidebarAccount* account() const { return m_account; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    ProjectSidebarInputs m_in;
    SidebarNavItem* m_newChat;
    SidebarNavItem* m_apps;
    SidebarNavItem* m_plugins;
    SidebarNavItem* m_overview;
    SidebarSearchBox* m_search;
    SidebarConversations* m_conversations;
    SidebarQuotaSlot* m_quota;
    ClassicSidebarAccount* m_account;
};

// The inputs of the standard sidebar as the classic one takes them: the
// same values without the footer, the bell and its notifications.
ProjectSidebarInputs classicInputsFrom(const ProjectSidebarInputs& standard);
// A classic sidebar built from a standard one's inputs (its key included).
ClassicProjectSidebar* classicSidebarFrom(const ProjectSidebar& standard, QWidget* parent = nullptr);

}  // namespace kelto
