/*
 * Logs the requests the conversation operations make of their neighbours and answers them from
 * fields a test sets. Feedback entries become files whose paths wait in pendingFiles until a flush
 * removes them.
 */
#include "app/shell/testing/recording_conversation_neighbours.h"

#include <QFile>

namespace kelto::test {

// The ports share ownership of the one object, so their calls land in a single log in the order
// they were made.
ConversationNeighbours RecordingConversationNeighbours::ports(
    const std::shared_ptr<RecordingConversationNeighbours>& self, std::shared_ptr<ShellDialogs> dialogs,
    bool withFeedback) {
    ConversationNeighbours ports;
    ports.dialogs = std::move(dialogs);
    if (withFeedback) ports.feedback = self;
    ports.updates = self;
    ports.capture = self;
    ports.space = self;
    return ports;
}

Json RecordingConversationNeighbours::snapshot(const Json& payload) {
    Json record = Json::object();
    record["payload"] = payload;
    return record;
}

QCoro::Task<QString> RecordingConversationNeighbours::enqueue(QString storageKey, Json record) {
    log.append("feedback.enqueue " + storageKey + " " + dumpJsonString(record));
    // The name is the number of entries waiting: the first is 0.json, the next 1.json, and after a
    // sending flush the count starts at 0 again.
    const QString file = outboxDir.filePath(QString::number(pendingFiles.size()) + ".json");
    QFile out(file);
    if (out.open(QIODevice::WriteOnly)) out.write(dumpJsonBytes(record));
    pendingFiles.append(file);
    co_return file;
}

QCoro::Task<void> RecordingConversationNeighbours::flush() {
    log.append("feedback.flush");
    // With sending off, files and list stay as they are for a later flush.
    if (sendOnFlush) {
        for (const QString& file : pendingFiles) QFile::remove(file);
        pendingFiles.clear();
    }
    co_return;
}

QCoro::Task<std::optional<AttachmentItem>> RecordingConversationNeighbours::captureApplication() {
    log.append("capture");
    // Runs before the answer is read, so the callback can still change captureAnswer or alter the
    // shell's state in mid-capture.
    if (whileCapturing) whileCapturing();
    auto answer = captureAnswer;  // co_return moves from what it is given
    co_return answer;
}

void RecordingConversationNeighbours::rememberSpaceFile(const QString& projectId, const QString& path,
                                                        const QString& reason) {
    log.append("space.remember " + projectId + " " + path + " " + reason);
}

}  // namespace kelto::test
