#pragma once

// The card at the tail of the message list that records a permission the
// agent asked for during a run and what became of it: a badge, the title
// (the browser hand-off has its own), the message, pills for the action,
// target, risk, policy and expiry, the status line and the answer buttons,
// usable only while the request can still be answered.

#include <QStringList>
#include <QWidget>

#include <functional>

#include "app/runtime/permission_approval_state.h"

namespace kelto {

class KeltoButtonBase;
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
    // The first rule that applies; now is the clock's (Clock::current()
    // when none is given).
    static QString statusTextFor(const PermissionApprovalState& state, const Clock* clock = nullptr);
    // The danger colour with an error, else the amber of the status.
    QColor statusColor() const;
    static bool isHandoff(const PermissionApprovalState& state);
    static bool isActionable(const PermissionApprovalState& state);
    QString title() const;
    // "<label>: <value>" of each pill, in order.
    QStringList pillTexts() const;
    // Approve (or hand back), deny (or end the hand-off), cancel.
    QList<KeltoButtonBase*> buttons() const { return m_buttons; }
    bool showsProgress() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    PermissionApprovalState m_state;
    Decision m_onDecision;
    KeltoTextBlock* m_title;
    KeltoTextBlock* m_message;
    KeltoTextBlock* m_status;
    QWidget* m_pills;
    QWidget* m_progress;
    QList<KeltoButtonBase*> m_buttons;
};

}  // namespace kelto
