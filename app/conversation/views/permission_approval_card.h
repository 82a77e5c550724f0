#pragma once

// The card at the tail of the message list that records a permission the
// agent asked for during a run and what became of it, with the answer
// buttons while it can still be answered.

#include <QWidget>

#include <functional>

#include "app/runtime/permission_approval_state.h"

namespace kelto {

class KeltoTextBlock;

class PermissionApprovalCard : public QWidget {
    Q_OBJECT
public:
    // `onDecision` receives "approved", "denied" or "cancelled".
    using Decision = std::function<void(const QString& decision)>;

    PermissionApprovalCard(const PermissionApprovalState& state, Decision onDecision, QWidget* parent = nullptr);

    // The shell updates the state as the request moves on.
    void setState(const PermissionApprovalState& state);
    const PermissionApprovalState& state() const { return m_state; }

    // The status line under the pills.
    QString statusText() const;

private:
    void refresh();

    PermissionApprovalState m_state;
    Decision m_onDecision;
    KeltoTextBlock* m_title;
    KeltoTextBlock* m_message;
    KeltoTextBlock* m_status;
    QList<QWidget*> m_buttons;
};

}  // namespace kelto
