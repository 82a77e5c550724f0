#pragma once

// The approval card's record of one pending permission: read from the
// runtime's events, updated by the decision's live answer or a later event.

#include <QString>

#include <optional>

#include "engine/clock.h"
#include "engine/json.h"

namespace kelto {

struct PermissionLiveResumeResult {
    bool ok = false;
    std::optional<Json> result;  // an object
    std::optional<QString> error;
    std::optional<QString> message;

    static PermissionLiveResumeResult unavailable();
    static PermissionLiveResumeResult timedOut();
};

struct PermissionApprovalState {
    QString pendingId;
    QString taskId;
    QString requestId;
    std::optional<QString> stepId;
    QString action = QStringLiteral("workspace_action");
    std::optional<QString> target;
    QString risk = QStringLiteral("unknown");
    QString policyDecision = QStringLiteral("unknown_review");
    QString message = QStringLiteral("Action requires permission confirmation before execution.");
    std::optional<QString> reason;
    std::optional<QString> resumeTokenHash;
    std::optional<qint64> expiresAt;  // ms since the epoch
    bool wouldBlock = false;
    bool wouldRequireConfirmation = true;
    bool submitting = false;
    bool resolved = false;
    bool executed = false;
    QString status = QStringLiteral("permission_pending");
    std::optional<QString> error;

    // Now is the clock's wall time (Clock::current() when none is given).
    bool isExpired(const Clock* clock = nullptr) const;
    Json toJson(const Clock* clock = nullptr) const;

    struct Changes {
        std::optional<bool> submitting;
        std::optional<bool> resolved;
        std::optional<bool> executed;
        std::optional<QString> status;
        std::optional<QString> error;
        bool clearError = false;
    };
    PermissionApprovalState copyWith(const Changes& changes) const;
};

bool isTerminalPermissionStatus(const QString& status);

std::optional<PermissionApprovalState> permissionApprovalStateFromEvent(const Json& event);
PermissionApprovalState applyPermissionResumeEvent(const PermissionApprovalState& state, const Json& event);
PermissionApprovalState applyPermissionLiveResumeResult(const PermissionApprovalState& state,
                                                        const PermissionLiveResumeResult& live);

}  // namespace kelto
