#pragma once
// An image file re-encoded for sending: a PNG or JPEG of at most 8 MiB,
// downscaled to 3072, 2048 or 1536 pixels on its longer side when needed,
// under "Prepared Attachments". Sizes are read before anything is decoded;
// each attempt decodes straight to its size. Pure work for a worker thread:
// several may run at once.

#include <QString>

#include <optional>

#include "engine/failure.h"
#include "engine/json.h"

namespace kelto {

// One of the four refusals, its message the one the user sees.
class KeltoImagePreparationFailure : public Failure {
public:
    explicit KeltoImagePreparationFailure(QString message);
};

class KeltoImagePreparation {
public:
    static constexpr qint64 kMaxFileBytes = 134217728;
    static constexpr qint64 kMaxPixels = 200000000;
    static constexpr qint64 kMaxEncodedBytes = 8388608;
    static constexpr int kJpegQuality = 86;
    static constexpr int kEdges[] = {3072, 2048, 1536};

    // {"path", "mimeType"}. Throws KeltoImagePreparationFailure, or
    // FileSystemError for the file, the folder or the write. `directory`
    // defaults to "<data>/Prepared Attachments".
    static Json prepare(const QString& path, const std::optional<QString>& directory = std::nullopt);
};

}  // namespace kelto
