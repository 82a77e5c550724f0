#pragma once

// What stands in for the reasoning before any arrives: "Thinking" /
// "思考中", or "Stopping" / "正在停止" behind the live ring.

#include <QWidget>

#include <optional>

namespace kelto {

class ExecutionLiveRing;
class KeltoElidedText;

class PendingStatus : public QWidget {
    Q_OBJECT
public:
    PendingStatus(const QString& label, bool ring, QWidget* parent = nullptr);

    QString label() const;
    ExecutionLiveRing* ring() const { return m_ring; }

    QSize sizeHint() const override;

private:
    ExecutionLiveRing* m_ring = nullptr;
    KeltoElidedText* m_label;
};

// The reasoning row of the message list: stopping, pending or the stored
// reasoning (`startedAtMs` since the epoch); `key` becomes its object name.
QWidget* conversationReasoningRow(bool pending, std::optional<qint64> startedAtMs, const QString& reasoning,
                                  const QString& key = {}, bool stopping = false);

}  // namespace kelto
