#include "app/conversation/views/permission_approval_card.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

PermissionApprovalCard::PermissionApprovalCard(const PermissionApprovalState& state, Decision onDecision,
                                               QWidget* parent)
    : QWidget(parent), m_state(state), m_onDecision(std::move(onDecision)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    m_title = new KeltoTextBlock({}, KeltoTextStyle{13, 600, 1.35}, nullptr, this);
    m_message = new KeltoTextBlock(
        {}, KeltoTextStyle{12, 400, 1.38}, [] { return KeltoColors::inkMuted(); }, this);
    m_status = new KeltoTextBlock({}, KeltoTextStyle{12, 600, 1.35}, nullptr, this);
    column->addWidget(m_title);
    column->addWidget(m_message);
    column->addWidget(m_status);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    const std::pair<const char*, const char*> answers[] = {
        {"批准", "approved"}, {"拒绝", "denied"}, {"取消", "cancelled"}};
    for (const auto& [label, decision] : answers) {
        auto* button = new QPushButton(QString::fromUtf8(label), this);
        button->setAccessibleName(button->text());
        const QString value = QString::fromLatin1(decision);
        connect(button, &QPushButton::clicked, this, [this, value] {
            if (m_onDecision) m_onDecision(value);
        });
        row->addWidget(button);
        m_buttons.append(button);
    }
    row->addStretch(1);
    column->addLayout(row);
    refresh();
}

void PermissionApprovalCard::setState(const PermissionApprovalState& state) {
    m_state = state;
    refresh();
}

QString PermissionApprovalCard::statusText() const {
    if (m_state.error) return *m_state.error;
    if (m_state.resolved)
        return m_state.executed ? QString::fromUtf8("已批准并执行") : QString::fromUtf8("已处理，未执行");
    if (m_state.submitting) return QString::fromUtf8("提交中");
    return QString::fromUtf8("等待同进程审批");
}

void PermissionApprovalCard::refresh() {
    m_title->setText(QString::fromUtf8("需要权限确认"));
    m_message->setText(m_state.message);
    m_status->setText(statusText());
    const bool actionable = !m_state.submitting && !m_state.resolved;
    for (QWidget* button : m_buttons) button->setEnabled(actionable);
    setAccessibleName(m_title->text());
}

}  // namespace kelto
