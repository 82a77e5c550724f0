#pragma once

// The image slots under an answer, one per generation request (or per image
// a request produced), each an ink-painting stage, and the allowance line.

#include <QList>
#include <QWidget>

#include "app/conversation/chat_image_results.h"
#include "app/conversation/views/chat_list_pieces.h"

namespace kelto {

class KeltoTextBlock;

class ChatImageResults : public QWidget {
    Q_OBJECT
public:
    ChatImageResults(QList<ExecutionEntry> entries, bool permissionPending, const ChatListPieces& pieces,
                     QWidget* parent = nullptr);

    void setEntries(QList<ExecutionEntry> entries, bool permissionPending);
    const QList<chatimages::Slot>& imageSlots() const { return m_slots; }
    QList<QWidget*> stages() const { return m_stages; }
    QString allowanceText() const;

private:
    void rebuild();

    QList<ExecutionEntry> m_entries;
    bool m_permissionPending;
    ChatListPieces m_pieces;
    QList<chatimages::Slot> m_slots;
    QList<QWidget*> m_stages;
    KeltoTextBlock* m_allowance = nullptr;
};

}  // namespace kelto
