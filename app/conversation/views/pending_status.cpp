/*
 * Builds a one-line status, a label with an optional live ring before it, and chooses what fills
 * the reasoning row. conversationReasoningRow() returns either this status or a ReasoningRow with
 * the stored text. The widget it returns has no parent yet, so the caller has to take it over.
 */
#include "app/conversation/views/pending_status.h"

#include <QHBoxLayout>

#include <optional>

#include "app/conversation/views/execution_live_ring.h"
#include "app/conversation/views/execution_process_style.h"
#include "app/conversation/views/reasoning_row.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_elided_text.h"

namespace kelto {

using namespace executionstyle;

PendingStatus::PendingStatus(const QString& label, bool ring, QWidget* parent) : QWidget(parent) {
    setMaximumWidth(kMaxWidth);
    setMinimumHeight(24);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (ring) {
        m_ring = new ExecutionLiveRing(this);
        row->addWidget(m_ring, 0, Qt::AlignVCenter);
        row->addSpacing(7);
    }
    // The line height goes in as a multiple of the font size, hence the division.
    m_label = new KeltoElidedText(
        label, textFont(), kTextLine / kText.pixelSize, [] { return KeltoColors::inkMuted(); }, this);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setAccessibleName(label);
}

QString PendingStatus::label() const { return m_label->text(); }

QSize PendingStatus::sizeHint() const {
    const QSize hint = QWidget::sizeHint();
    // The vertical policy is Fixed, so a layout takes this height as it is; the floor of 24 holds
    // when the label is lower.
    return {hint.width(), std::max(24, hint.height())};
}

QWidget* conversationReasoningRow(bool pending, std::optional<qint64> startedAtMs, const QString& reasoning,
                                  const QString& key, bool stopping) {
    const bool en = S::isEn();
    QWidget* out;
    // Stopping is tested first, so a run that is both stopping and pending says "Stopping".
    if (stopping)
        out = new PendingStatus(en ? QStringLiteral("Stopping") : QString::fromUtf8("正在停止"), true);
    else if (pending)
        out = new PendingStatus(en ? QStringLiteral("Thinking") : QString::fromUtf8("思考中"), false);
    else
        out = new ReasoningRow(reasoning, startedAtMs, false);
    if (!key.isEmpty()) out->setObjectName(key);
    return out;
}

}  // namespace kelto
