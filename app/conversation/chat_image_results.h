#pragma once

// The image generations of a run as the answer shows them: which entries
// get a slot, the files they produced, each slot's painting seed, and the
// line reporting the remaining image allowance.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "app/runtime/execution_timeline.h"

namespace kelto {

namespace chatimages {

// The requested operation, normalised; "generate" without a "params" map.
QString imageGenOp(const ExecutionEntry& entry);
// An image generation proper, not a quota query.
bool isImageGenerateAction(const ExecutionEntry& entry);
// The image-generation entries to show (a running one only while no
// permission request is pending).
QList<ExecutionEntry> imageResults(const QList<ExecutionEntry>& entries, bool permissionPending = false);
// The distinct paths of completed generations, in order.
QStringList generatedImagePaths(const ExecutionTimeline* timeline);
// FNV-1a over the id's UTF-16 units, 31 bits; never 0.
quint32 slotSeed(const QString& entryId);
// The allowance line under the slots; none when no request has finished.
std::optional<QString> allowanceLine(const QList<ExecutionEntry>& entries, bool english);

struct Slot {
    QString entryId;
    qint64 startedAtMs = 0;
    bool running = false;
    bool stopping = false;
    bool failed = false;
    QString imagePath;  // empty while there is none
    QString message;
    friend bool operator==(const Slot&, const Slot&) = default;
};

// A file path → the image file it stands for, or none (artifactForChatLink).
using ImageResolver = std::function<std::optional<QString>(const QString& path)>;
// One slot per running request, one per image a finished one produced (its
// "generated_image" and its listed "artifacts"), one for a request that
// ended without an image.
QList<Slot> slotsFor(const QList<ExecutionEntry>& shown, const ImageResolver& resolve);

}  // namespace chatimages

}  // namespace kelto
