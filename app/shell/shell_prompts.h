#pragma once

// What a run asks of the user and how the shell answers it: the open
// permission and clarification prompts of the active conversation with
// their defaults, the answers to a permission request (over the run's
// control channel) and to a live approval (a live resume of the same
// runtime process), the safety warnings a run reports, and the pursuit goal
// a conversation's runs carry. The prompts themselves are raised by the
// event application; the fields are the turn records'.

#include <QObject>
#include <QString>

#include <optional>

#include <QCoroTask>

#include "app/runtime/permission_approval_state.h"
#include "app/shell/interfaces/pursuit_goal_port.h"
#include "app/ui/runtime_trace_item.h"
#include "app/ui/shell_enums.h"

namespace kelto {

class ConversationQueue;
class ShellTimelines;
class ShellTurn;
class ShellTurnContext;

class ShellPrompts final : public QObject, public PursuitGoalPort {
    Q_OBJECT
public:
    static constexpr const char* kDefaultPermissionTitle = "权限请求";
    static constexpr const char* kDefaultPermissionBody =
        "Kelto 请求访问工作区外资源。默认拒绝；你可以允许一次、拒绝，或补充更精确的访问边界。";
    static constexpr const char* kDefaultClarificationTitle = "需要补充信息";
    static constexpr const char* kDefaultClarificationBody = "Kelto 需要你补充信息后才能继续。";
    // Sent for "provide_context" when the composer is empty.
    static constexpr const char* kDefaultPermissionContext =
        "用户补充：请改用权限更小的方法；如需访问工作区外路径，只读取必要文件，不要修改。";
    static constexpr const char* kPursuitOffReason = "用户关闭追求目标。";

    ShellPrompts(ShellTurnContext& context, ShellTimelines& timelines, ShellTurn& turn, ConversationQueue& queue,
                 QObject* parent = nullptr);

    // The active conversation's prompts, each with its default.
    bool activePermissionRequest() const;
    QString activeProjectPermissionTitle() const;
    QString activeProjectPermissionBody() const;
    PermissionState activeProjectPermissionState() const;
    std::optional<PermissionApprovalState> activeProjectPermissionApproval() const;
    bool activeClarificationRequest() const;
    QString activeProjectClarificationTitle() const;
    QString activeProjectClarificationBody() const;
    // Only while the active conversation is busy: its newest safety warning
    // (or failure) with a detail.
    std::optional<RuntimeTraceItem> activeSafetyWarning() const;

    // "approve", "deny" or "provide_context" for the active conversation's
    // prompt; any other word is ignored. The prompt clears whether or not
    // the run could still be told.
    void respondToPermission(const QString& decision, const std::optional<QString>& context = std::nullopt);
    // The composer's context action: its trimmed text, or the built-in
    // context when it is empty, then the composer is cleared.
    void provideContextFromComposer();
    // "approved", "denied" or "cancelled" for the conversation's live approval.
    QCoro::Task<void> submitPermissionApprovalDecision(QString projectId, QString decision);
    void settleSafetyWarningsForProject(const QString& projectId);

    // Only with a valid account session; the answer is not used.
    QCoro::Task<void> controlPursuitGoal(QString action, QString projectId, QString reason) override;
    void setPursuitGoalForProject(const QString& projectId, bool enabled);
    bool pursuitGoalEnabled(const QString& projectId) const;

    // The safety bar's stop: this conversation's run.
    void stopRunFor(const QString& projectId);
    bool stopping(const QString& projectId) const;

private:
    // Inside a state change; true when a warning was settled.
    bool settleSafetyWarnings(const QString& projectId);

    ShellTurnContext& m_context;
    ShellTimelines& m_timelines;
    ShellTurn& m_turn;
    ConversationQueue& m_queue;
};

}  // namespace kelto
