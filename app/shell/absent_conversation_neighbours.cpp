/*
 * Fills the gaps in a set of conversation ports with an object that declines everything. Its
 * coroutines finish without waiting, with the value a caller would get from a dismissed dialog.
 */
#include "app/shell/absent_conversation_neighbours.h"

namespace kelto {

ConversationNeighbours AbsentConversationNeighbours::fill(ConversationNeighbours ports) {
    // One object, kept until the program ends, serves every call and all four ports; this works
    // because the class declares no fields.
    static const auto absent = std::make_shared<AbsentConversationNeighbours>();
    if (!ports.dialogs) ports.dialogs = absent;
    if (!ports.updates) ports.updates = absent;
    if (!ports.capture) ports.capture = absent;
    if (!ports.space) ports.space = absent;
    return ports;
}

QCoro::Task<bool> AbsentConversationNeighbours::confirm(ShellConfirmation) { co_return false; }

QCoro::Task<std::optional<QHash<QString, QString>>> AbsentConversationNeighbours::assistantFeedback() {
    co_return std::nullopt;
}

QCoro::Task<std::optional<ProjectGroupDialogResult>> AbsentConversationNeighbours::projectGroupName(
    std::optional<QString>, std::optional<QString>) {
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AbsentConversationNeighbours::directoryPath(QString) { co_return std::nullopt; }

// No choice is an empty list here, not an absent optional.
QCoro::Task<QStringList> AbsentConversationNeighbours::openFiles() { co_return QStringList(); }

QCoro::Task<std::optional<AttachmentItem>> AbsentConversationNeighbours::captureApplication() {
    co_return std::nullopt;
}

}  // namespace kelto
