#pragma once

// The active conversation: how a conversation becomes active, the composer's
// draft and attachments saved and restored per conversation, the look-ups
// every shell operation uses, and the context gauge's live update that
// follows typing (one per frame).

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

#include "app/shell/shell_navigation.h"
#include "app/ui/project_item.h"
#include "app/ui/shell_enums.h"
#include "engine/clock.h"

namespace kelto {

class ShellTimelines;
class ShellTurnContext;

struct ActiveConversationHooks {
    // Shows the Jorv window center's home; false when there is none.
    std::function<bool()> showJorvHome;
};

class ShellActiveConversation : public QObject {
    Q_OBJECT
public:
    ShellActiveConversation(ShellTurnContext& context, ShellNavigation& navigation, ShellTimelines& timelines,
                            ActiveConversationHooks hooks, QObject* parent = nullptr);

    // The entry of the active id, else the first entry (the list is never empty).
    ProjectItem activeProject() const;
    ProjectItem projectForId(const QString& id) const;

    // Makes `id` active. An id that names no conversation changes nothing;
    // a Jorv authoring conversation only shows the apps.
    void selectProject(const QString& id, AppSection section = AppSection::chat);
    void restoreComposerState(const QString& id);
    // The composer's listener: keeps the draft and schedules one context
    // update for the next frame.
    void handleComposerTextForContext();
    // Focuses the composer and shows the chat.
    void returnToChat();
    // Selecting automation changes nothing; selecting skills reloads the
    // local skills.
    void selectSection(AppSection section);
    // Goes to a place of the history (the caller skips "no place"): a chat
    // place selects its conversation, any other its section.
    void returnToPlace(const QString& projectId, AppSection section);
    // Every section but chat stays; a chat place while its conversation is
    // there and not archived.
    bool placeStillExists(const QString& projectId, AppSection section) const;

    // "kuv-" ids and the conversations registered as Jorv authoring ones.
    bool isJorvAuthoringProject(const QString& id) const;
    QSet<QString> registeredAuthoringProjects;

    bool contextUpdateScheduled() const { return m_contextUpdateScheduled; }

signals:
    void composerFocusRequested();

private:
    ShellTurnContext& m_context;
    ShellNavigation& m_navigation;
    ShellTimelines& m_timelines;
    ActiveConversationHooks m_hooks;
    bool m_contextUpdateScheduled = false;
    Timer m_contextFrame;
    Timer m_contextFrameEnd;
};

}  // namespace kelto
