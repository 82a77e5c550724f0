/*
 * Keeps the composer, the runtime view and the navigation in step with the active conversation.
 * Selecting one saves the composer of the old conversation, then changes the id, draft,
 * attachments and runtime in one state change, and afterwards persists the choice and refreshes
 * the memory surface. Typing takes a separate path: each change stores the draft at once, while
 * the context usage is recalculated on the next frame.
 */
#include "app/shell/shell_active_conversation.h"

#include "app/shell/shell_timelines.h"
#include "app/shell/shell_turn_context.h"
#include "engine/detach.h"

namespace kelto {

ShellActiveConversation::ShellActiveConversation(ShellTurnContext& context, ShellNavigation& navigation,
                                                 ShellTimelines& timelines, ActiveConversationHooks hooks,
                                                 QObject* parent)
    : QObject(parent), m_context(context), m_navigation(navigation), m_timelines(timelines), m_hooks(std::move(hooks)) {
    connect(&m_context.conversations.composer, &ComposerTextController::changed, this,
            &ShellActiveConversation::handleComposerTextForContext);
}

ProjectItem ShellActiveConversation::activeProject() const {
    return projectForId(m_context.conversations.activeProjectId);
}

ProjectItem ShellActiveConversation::projectForId(const QString& id) const {
    const ShellConversations& conversations = m_context.conversations;
    // An unknown id yields the first conversation rather than an error, so callers that must tell
    // the difference use findProject() themselves, as selectProject() does.
    if (const ProjectItem* item = conversations.findProject(id)) return *item;
    return conversations.projects.isEmpty() ? ProjectItem{} : conversations.projects.first();
}

bool ShellActiveConversation::isJorvAuthoringProject(const QString& id) const {
    return id.startsWith(QLatin1String("kuv-")) || registeredAuthoringProjects.contains(id);
}

void ShellActiveConversation::selectProject(const QString& id, AppSection section) {
    if (isJorvAuthoringProject(id)) {
        m_context.stateChange([&] {
            m_navigation.sidebarDrawerOpen = false;
            // The apps section is the fallback, used when the hook is absent or returns false. The
            // active conversation and its draft stay as they are.
            if (!(m_hooks.showJorvHome && m_hooks.showJorvHome())) m_navigation.section = AppSection::apps;
        });
        return;
    }
    ShellConversations& conversations = m_context.conversations;
    // A stale notification row may name a conversation that is gone; making
    // it active would store the next message where no list shows it.
    const ProjectItem* item = conversations.findProject(id);
    if (!item) return;
    // A conversation without a group belongs to the built-in one. The value is copied here, before
    // the conversation state changes, so the pointer is not needed later.
    const QString groupId = item->groupId.value_or(QString::fromLatin1(ProjectGroup::kBuiltInId));
    // Must run before activeProjectId changes, or the old conversation's text would be saved under
    // the new id.
    conversations.saveActiveComposerState();
    m_context.stateChange([&] {
        m_navigation.sidebarDrawerOpen = false;
        conversations.activeProjectId = id;
        conversations.attention.remove(id);
        m_navigation.section = section;
        conversations.activeGroupId = groupId;
        conversations.messagesForProject(id);
        // The new id is already active here, because the composer's change listener files its text
        // under activeProjectId.
        restoreComposerState(id);
        // A conversation without a stored runtime view gets an idle one, so the previous
        // conversation's run state does not remain on show.
        conversations.activeRuntime = conversations.runtimeViews.contains(id) ? conversations.runtimeViews.value(id)
                                                                              : conversations.idleRuntimeForProject(id);
    });
    conversations.persistActiveProject();
    detach(m_context.neighbours.skills->refreshMemorySurface(), QStringLiteral("memory refresh"));
}

void ShellActiveConversation::restoreComposerState(const QString& id) {
    ShellConversations& conversations = m_context.conversations;
    conversations.composer.setText(conversations.drafts.value(id));
    conversations.composerAttachments = conversations.attachments.value(id);
}

void ShellActiveConversation::handleComposerTextForContext() {
    ShellConversations& conversations = m_context.conversations;
    // Stored on every change, ahead of the early return, so no keystroke waits for the frame.
    // Three changes before the next tick store the draft three times but schedule one update.
    conversations.drafts.insert(conversations.activeProjectId, conversations.composer.text());
    if (m_contextUpdateScheduled) return;
    m_contextUpdateScheduled = true;
    m_contextFrame = Clock::current().frameTicks(
        [this](qint64) {
            // Ticks that arrive before the cancellation find the flag cleared and do nothing.
            if (!m_contextUpdateScheduled) return;
            m_contextUpdateScheduled = false;
            // The ticker runs only while someone listens: stop after this frame.
            m_contextFrameEnd = Clock::current().singleShot(
                0, [this] { m_contextFrame.cancel(); }, this);
            if (!m_context.mounted()) return;
            // Reads the active id when the frame comes, so after a quick change of conversation
            // the update goes to the one now shown.
            m_timelines.updateRealtimeContextUsage(m_context.conversations.activeProjectId);
        },
        this);
}

void ShellActiveConversation::returnToChat() {
    // Emitted even when the chat is already shown, so the call still moves the focus.
    emit composerFocusRequested();
    if (!m_context.mounted() || m_navigation.section == AppSection::chat) return;
    m_context.stateChange([&] { m_navigation.section = AppSection::chat; });
}

void ShellActiveConversation::selectSection(AppSection section) {
    if (section == AppSection::automation || !m_context.mounted()) return;
    m_context.stateChange([&] { m_navigation.section = section; });
    // Runs after the state change, and also when skills was already the selected section.
    if (section == AppSection::skills) m_context.neighbours.skills->loadLocalSkills();
}

void ShellActiveConversation::returnToPlace(const QString& projectId, AppSection section) {
    if (section == AppSection::chat) {
        selectProject(projectId);
        return;
    }
    selectSection(section);
}

bool ShellActiveConversation::placeStillExists(const QString& projectId, AppSection section) const {
    if (section != AppSection::chat) return true;
    // Uses findProject() because projectForId() would put the first conversation in place of a
    // missing one and make a dead place look alive.
    const ProjectItem* item = m_context.conversations.findProject(projectId);
    return item && !item->archived;
}

}  // namespace kelto
