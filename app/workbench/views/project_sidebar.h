#pragma once

// The conversation sidebar of the workbench layout: the brand menu, the bell
// and the search, new-conversation and new-project actions, the list of
// projects, conversations and pinned ones, the quota notice and a footer.
// It keeps no data of its own; the shell sets its inputs on every change.

#include <QWidget>

#include "app/workbench/views/project_sidebar_inputs.h"

namespace kelto {

class KeltoMenuButton;
class SidebarConversations;
class SidebarGlyphButton;
class SidebarList;
class SidebarNavItem;
class SidebarQuotaSlot;
class SidebarSearchBox;

class ProjectSidebar : public QWidget {
    Q_OBJECT
public:
    explicit ProjectSidebar(ProjectSidebarInputs inputs, QWidget* parent = nullptr);
    ~ProjectSidebar() override;

    void setInputs(ProjectSidebarInputs inputs);
    const ProjectSidebarInputs& inputs() const { return m_in; }

    bool searchOpen() const { return m_searchOpen; }
    void openSearch();
    void closeSearch();

    SidebarConversations* conversations() const { return m_conversations; }
    SidebarList* list() const;
    SidebarQuotaSlot* quotaSlot() const { return m_quota; }
    SidebarSearchBox* searchBox() const { return m_search; }
    KeltoMenuButton* brandMenu() const { return m_brand; }
    KeltoMenuButton* bellMenu() const { return m_bell; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    ProjectSidebarInputs m_in;
    bool m_searchOpen = false;
    KeltoMenuButton* m_brand;
    KeltoMenuButton* m_bell;
    QWidget* m_bellFace;
    SidebarGlyphButton* m_searchButton;
    SidebarSearchBox* m_search;
    SidebarNavItem* m_newChat;
    SidebarNavItem* m_newProject;
    SidebarConversations* m_conversations;
    SidebarQuotaSlot* m_quota;
    QWidget* m_footerSlot;
};

}  // namespace kelto
