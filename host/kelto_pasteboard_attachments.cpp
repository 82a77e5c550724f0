/*
 * Turns the pasteboard's contents into a JSON list of attachment descriptors. Local file addresses
 * win: they are described by name alone, and only when there are none does the code look for an
 * image, decode it, re-encode it as PNG and save it under a new name. Each step that can go wrong
 * throws a KeltoPasteboardFailure with its own stage.
 */
#include "host/kelto_pasteboard_attachments.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QUrl>
#include <QUuid>

#include <atomic>

#include "app/accounts/storage_paths.h"
#include "engine/atomic_write.h"

namespace kelto {

namespace {

// Qt's format name for an image held in memory, not an encoded file, so imageOf() never tries to
// decode its bytes.
const char* const kQtImage = "application/x-qt-image";

bool isImageFormat(const QString& format) {
    if (format.startsWith(QLatin1String("image/")) || format == QLatin1String(kQtImage)) return true;
    static const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    return readable.contains(format.toLatin1());
}

// Decodes the bytes of the chosen format first and falls back to the image Qt itself offers; the
// result is null when both fail.
QImage imageOf(const QMimeData& pasteboard, const QString& format) {
    QImage image;
    if (format != QLatin1String(kQtImage)) image = QImage::fromData(pasteboard.data(format));
    if (image.isNull() && pasteboard.hasImage()) image = qvariant_cast<QImage>(pasteboard.imageData());
    return image;
}

Json descriptor(const QString& path, const QString& mimeType) {
    return Json{{"path", qStringToJson(path)},
                {"label", qStringToJson(QFileInfo(path).fileName())},
                {"mimeType", qStringToJson(mimeType)}};
}

}  // namespace

KeltoPasteboardFailure::KeltoPasteboardFailure(QString stage)
    : Failure(QStringLiteral("clipboard_image_unavailable"), QStringLiteral("无法读取或准备剪贴板图片。")),
      m_stage(std::move(stage)) {}

QString KeltoPasteboardAttachments::mimeType(const QString& path) {
    static const QHash<QString, QString> types = {
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("ppt"), QStringLiteral("application/vnd.ms-powerpoint")},
        {QStringLiteral("pptx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
    };
    const QString name = QFileInfo(path).fileName();
    // The dot must have a name before it: ".png" gives 0 and "README" gives -1, so both get the
    // fallback type. "Photo.JPG" gives 5, and "JPG" in lower case finds image/jpeg.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return QStringLiteral("application/octet-stream");
    return types.value(name.mid(dot + 1).toLower(), QStringLiteral("application/octet-stream"));
}

Json KeltoPasteboardAttachments::read(const QMimeData& pasteboard, const std::optional<QString>& directory) {
    Json files = Json::array();
    for (const QUrl& url : pasteboard.urls()) {
        // Named only: files are not opened, copied or looked for.
        if (url.isLocalFile()) {
            const QString path = url.toLocalFile();
            files.push_back(descriptor(path, mimeType(path)));
        }
    }
    // Addresses that are not local files were skipped, so a pasteboard holding only a web address
    // and an image still reaches the image branch.
    if (!files.empty()) return files;

    const QStringList formats = pasteboard.formats();
    const auto format = std::find_if(formats.begin(), formats.end(), isImageFormat);
    // No image is an ordinary empty answer; an announced image that will not decode is a failure.
    if (format == formats.end()) return files;
    const QImage image = imageOf(pasteboard, *format);
    if (image.isNull()) throw KeltoPasteboardFailure(QStringLiteral("decode"));
    files.push_back(descriptor(saveImage(image, directory), QStringLiteral("image/png")));
    return files;
}

QString KeltoPasteboardAttachments::saveImage(const QImage& image, const std::optional<QString>& directory) {
    // Encoding happens in memory, so a failed conversion leaves no folder or file behind.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (image.isNull() || !writer.write(image) || png.isEmpty())
        throw KeltoPasteboardFailure(QStringLiteral("convert"));
    try {
        // Screenshots are private: the folder 0700 and the file 0600 from creation.
        const QString folder = directory ? *directory : appDataEntry(QStringLiteral("Pasted Attachments"));
        createPrivateFolders(folder);
        QString path = folder + QStringLiteral("/pasted-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
        AtomicWriteOptions options;
        options.temporaryPath = uniqueTemporarySiblingPath(path);
        writeFileAtomically(path, png, options);
        return path;
    } catch (const FileSystemError&) {
        // Only file system errors get the "write" stage; other exceptions pass through unchanged.
        throw KeltoPasteboardFailure(QStringLiteral("write"));
    }
}

}  // namespace kelto
