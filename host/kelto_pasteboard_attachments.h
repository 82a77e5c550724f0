#pragma once
// What the user pastes, as attachment files: the pasteboard's file
// addresses, or its one image saved as a PNG under "Pasted Attachments".
// Runs on the main thread (the pasteboard lives there).

#include <QString>

#include <optional>

#include "engine/failure.h"
#include "engine/json.h"

class QImage;
class QMimeData;

namespace kelto {

// Always "无法读取或准备剪贴板图片。"; the stage says which step failed:
// "decode", "convert" or "write".
class KeltoPasteboardFailure : public Failure {
public:
    explicit KeltoPasteboardFailure(QString stage);
    const QString& stage() const { return m_stage; }

private:
    QString m_stage;
};

class KeltoPasteboardAttachments {
public:
    // By the extension, in lower case; "application/octet-stream" otherwise.
    static QString mimeType(const QString& path);

    // [{"path", "label", "mimeType"}]: one per file address in pasteboard
    // order, else one for the saved image, else none. `directory` defaults
    // to "<data>/Pasted Attachments".
    static Json read(const QMimeData& pasteboard, const std::optional<QString>& directory = std::nullopt);
    // The PNG's path: "pasted-<UUID>.png", private from creation.
    static QString saveImage(const QImage& image, const std::optional<QString>& directory = std::nullopt);
};

}  // namespace kelto
