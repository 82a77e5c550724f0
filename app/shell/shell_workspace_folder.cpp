/*
 * Runs the folder picker for the active conversation and applies its answer. The conversation and
 * the account generation are noted before the picker opens and compared after it closes, since
 * both can change during the wait. An accepted folder enters the runtime state in one state change
 * and is then persisted, and a memory refresh is started without waiting for it.
 */
#include "app/shell/shell_workspace_folder.h"

#include <QPointer>

#include "app/shell/conversation_queue.h"
#include "app/shell/shell_turn.h"
#include "app/shell/shell_turn_context.h"
#include "app/ui/string_table.h"
#include "engine/detach.h"

namespace kelto {

ShellWorkspaceFolder::ShellWorkspaceFolder(ShellTurnContext& context, ConversationNeighbours neighbours,
                                           QObject* parent)
    : QObject(parent), m_context(context), m_neighbours(std::move(neighbours)) {}

// Either pointer may be null: without a turn a refusal shows no notice, and without a queue busy
// falls back to the set of running conversations.
void ShellWorkspaceFolder::setTurn(ShellTurn* turn, ConversationQueue* queue) {
    m_turn = turn;
    m_queue = queue;
}

bool ShellWorkspaceFolder::busy(const QString& projectId) const {
    return m_queue ? m_queue->conversationBusy(projectId) : m_context.conversations.running.contains(projectId);
}

QCoro::Task<void> ShellWorkspaceFolder::chooseWorkspace() {
    ShellConversations& conversations = m_context.conversations;
    const QString projectId = conversations.activeProjectId;
    const qint64 generation = m_context.accounts.generation();
    if (busy(projectId)) {
        if (m_turn) {
            m_turn->showComposerNotice(QStringLiteral("请结束当前任务后切换工作文件夹。"),
                                       QStringLiteral("当前任务正在执行"), KeltoNoticeTone::info);
        }
        co_return;
    }
    // The picker can outlast this object, so the guard is tested before any member is touched
    // again.
    QPointer<ShellWorkspaceFolder> self(this);
    QCoro::Task<std::optional<QString>> picking =
        m_neighbours.dialogs->directoryPath(conversations.activeRuntime.workspaceRoot);
    const std::optional<QString> picked = co_await picking;
    if (!self) co_return;
    const std::optional<QString> root = ShellConversations::savedWorkspaceRoot(picked);
    // busy is asked again because a task may have started while the picker was open.
    if (!root || !m_context.mounted() || m_context.accounts.generation() != generation ||
        conversations.activeProjectId != projectId || busy(projectId)) {
        co_return;
    }
    m_context.stateChange([&] {
        RuntimeUiState::Changes changes;
        changes.workspaceRoot = *root;
        changes.contextSummary = S::noContextData();
        changes.contextProgress = 0.0;
        changes.contextEstimatedTokens = 0;
        changes.contextUsageSource = ContextUsageSource::none;
        changes.taskSummary = S::workspaceSwitched();
        changes.status = QStringLiteral("ready");
        conversations.setRuntimeForProject(projectId, conversations.activeRuntime.copyWith(changes));
    });
    conversations.persistWorkspaceRoot();
    detach(m_context.neighbours.skills->refreshMemorySurface(), QStringLiteral("memory refresh"));
}

}  // namespace kelto
