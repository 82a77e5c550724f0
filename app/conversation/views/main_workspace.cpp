/*
 * Shows one page for the current section and replaces it when its page key or header flag changes.
 * The constructor and rebuild() both derive that pair from the inputs, store it in m_builtKey and
 * m_builtHeader, let buildPage() assemble the column and hand the result to the page entrance. New
 * inputs, a new parent and a changed layout scope all lead to rebuild(), which returns early while
 * the pair is the same. Words chosen in the header come back through handleConversationAction().
 */
#include "app/conversation/views/main_workspace.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/conversation/views/shell_layout_scope.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_page_entrance.h"

namespace kelto {

namespace {

// The 1 px line under the conversation header.
class HeaderDivider final : public QWidget {
public:
    explicit HeaderDivider(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("workspace-header-divider"));
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), colormath::withAlpha(KeltoColors::inkFaint(), 0.12));
    }
};

// Serves the apps section and also fills in when no factory supplies a page, so the object name
// does not tell the two cases apart.
QWidget* emptyBox() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("apps-page"));
    return box;
}

}  // namespace

MainWorkspace::MainWorkspace(WorkspacePageFactory pages, ConversationActions actions, MainWorkspaceInputs inputs,
                             QWidget* parent)
    : QWidget(parent), m_pages(std::move(pages)), m_actions(std::move(actions)), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("main-workspace"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both fields are set before buildPage(), which reads them for the column's name and for the
    // header.
    m_builtKey = pageKeyFor(m_inputs);
    m_builtHeader = m_inputs.section == AppSection::chat && !ShellLayoutScope::of(this);
    QWidget* page = buildPage();
    // Can be true only in the chat section; automation shows the same conversation page but does
    // not ask about the history loader.
    const bool instant = m_inputs.section == AppSection::chat && m_pages.needsHistoryLoader &&
                         m_pages.needsHistoryLoader(m_inputs.conversation);
    m_entrance = new KeltoPageEntrance(m_builtKey, page, instant, this);
    m_entrance->setObjectName(QStringLiteral("workspace-page-entrance"));
    layout->addWidget(m_entrance);
    // Comes last, as a scope signal runs rebuild(), which needs m_entrance.
    followScope();
}

bool MainWorkspace::isToolConnectionsCategory(const QString& category) {
    return category == QStringLiteral("工具连接") || category == QStringLiteral("Tool connections");
}

QString MainWorkspace::pageKeyFor(const MainWorkspaceInputs& inputs) {
    switch (inputs.section) {
        case AppSection::apps: return QStringLiteral("apps");
        case AppSection::chat:
        // Chat and automation share a key: conversation "42" gives "chat-42" in both, so going
        // from one to the other rebuilds only if the header flag differs.
        case AppSection::automation: return QStringLiteral("chat-") + inputs.conversation.id;
        case AppSection::skills: return QStringLiteral("skills-") + inputs.skillsCategory;
        case AppSection::copilot: return QStringLiteral("copilot");
        case AppSection::settings: return QStringLiteral("settings-") + inputs.settingsPage;
    }
    return QString();
}

void MainWorkspace::setInputs(MainWorkspaceInputs inputs) {
    // Stored even when the page stays, so later header actions use the new conversation.
    m_inputs = std::move(inputs);
    rebuild(false);
}

void MainWorkspace::rebuild(bool force) {
    const QString key = pageKeyFor(m_inputs);
    const bool header = m_inputs.section == AppSection::chat && !ShellLayoutScope::of(this);
    // The same key keeps the page that is there, as a keyed subtree keeps its state.
    if (!force && key == m_builtKey && header == m_builtHeader) return;
    m_builtKey = key;
    m_builtHeader = header;
    const bool instant = m_inputs.section == AppSection::chat && m_pages.needsHistoryLoader &&
                         m_pages.needsHistoryLoader(m_inputs.conversation);
    m_entrance->setPage(key, buildPage(), instant);
}

QWidget* MainWorkspace::buildPage() {
    QWidget* page = nullptr;
    const ProjectItem& conversation = m_inputs.conversation;
    switch (m_inputs.section) {
        case AppSection::apps: page = emptyBox(); break;
        case AppSection::chat:
        case AppSection::automation: page = m_pages.chat ? m_pages.chat(conversation) : nullptr; break;
        case AppSection::skills:
            page = isToolConnectionsCategory(m_inputs.skillsCategory)
                       ? (m_pages.toolConnections ? m_pages.toolConnections() : nullptr)
                       : (m_pages.skills ? m_pages.skills(m_inputs.skillsCategory) : nullptr);
            break;
        case AppSection::copilot: page = m_pages.copilot ? m_pages.copilot() : nullptr; break;
        case AppSection::settings: page = m_pages.settings ? m_pages.settings(m_inputs.settingsPage) : nullptr; break;
    }
    // Covers an unset factory as well as one that answers null, so the column has a page in it.
    if (!page) page = emptyBox();

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("workspace-page-") + m_builtKey);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = nullptr;
    if (m_builtHeader && m_pages.header) {
        m_header = m_pages.header(conversation, [this](const QString& action) { handleConversationAction(action); });
        if (m_header) {
            layout->addWidget(m_header);
            layout->addWidget(new HeaderDivider(column));
        }
    }
    QWidget* scoped = m_pages.chatLinkScope ? m_pages.chatLinkScope(page) : page;
    layout->addWidget(scoped, 1);
    return column;
}

void MainWorkspace::handleConversationAction(const QString& action) {
    // A copy, so a callback that ends in setInputs() cannot change the id while it is in use.
    const QString id = m_inputs.conversation.id;
    if (action.startsWith(QStringLiteral("move:"))) {
        // "move:g7" passes on "g7", the text after the five characters of the prefix. A word not
        // listed here, or one whose callback is unset, does nothing.
        if (m_actions.moveToGroup) m_actions.moveToGroup(id, action.mid(5));
    } else if (action == QStringLiteral("pin")) {
        if (m_actions.togglePin) m_actions.togglePin(id);
    } else if (action == QStringLiteral("rename")) {
        if (m_actions.rename) m_actions.rename(id);
    } else if (action == QStringLiteral("archive")) {
        if (m_actions.archive) m_actions.archive(id);
    } else if (action == QStringLiteral("delete")) {
        if (m_actions.confirmAndDelete) m_actions.confirmAndDelete(id);
    }
}

bool MainWorkspace::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // The connection moves to the new scope before rebuild() works out the header flag again
        // under the new parent.
        followScope();
        rebuild(false);
    }
    return QWidget::event(event);
}

void MainWorkspace::followScope() {
    // Without this the widget would still rebuild on signals of a scope it has left. With no scope
    // around it, nothing is connected.
    disconnect(m_scopeConnection);
    if (auto* scope = ShellLayoutScope::nearest(parentWidget())) {
        m_scopeConnection = connect(scope, &ShellLayoutScope::valueChanged, this, [this] { rebuild(false); });
    }
}

}  // namespace kelto
