/*
 * Turns an image file into a PNG or JPEG small enough to send and stores it as a new private file.
 * The file is opened once and checked for type and byte size, and its header gives the pixel size
 * before any decoding. Then the edge lengths are tried from largest to smallest: each pass decodes
 * afresh and encodes as PNG, then as JPEG. The first encoding within the limit is written and ends
 * the search.
 */
#include "host/kelto_image_preparation.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "app/accounts/storage_paths.h"
#include "engine/atomic_write.h"

namespace kelto {

namespace {

const QString kEmptyOrTooLarge = QStringLiteral("图片为空或超过 128 MB");
const QString kUnusable = QStringLiteral("图片格式或尺寸不可用");
const QString kDecodeFailed = QStringLiteral("图片解码失败");
const QString kTooLargeToSend = QStringLiteral("图片无法缩减到发送限制以内");

// Qt refuses to decode more than 256 MiB by default; the largest accepted
// image (200,000,000 pixels at four bytes) must fit. The limit is the
// process's.
void allowLargestImage() {
    // Several workers may get here together; the first sets the limit and the others wait until it
    // is set.
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr qint64 bytes = KeltoImagePreparation::kMaxPixels * 4;
        // Rounds up to whole MiB, the unit Qt takes: 800,000,000 bytes are about 762.9 MiB, so the
        // limit becomes 763. Rounding down would refuse the largest image.
        QImageReader::setAllocationLimit(int((bytes + (1 << 20) - 1) >> 20));
    });
}

// Holds at most the encoding limit: an encoder that goes past it fails at
// once instead of finishing an encoding that cannot be sent.
class CappedBuffer final : public QIODevice {
public:
    QByteArray bytes;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        // An encoding of exactly the limit still passes. A chunk that would exceed it is refused
        // whole, which makes the encoder report failure.
        if (bytes.size() + size > KeltoImagePreparation::kMaxEncodedBytes) return -1;
        bytes.append(data, size);
        return size;
    }
};

// Empty both for an encoder error and for an encoding over the limit; the caller tries the next
// format either way.
std::optional<QByteArray> encode(const QImage& image, const char* format) {
    CappedBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(KeltoImagePreparation::kJpegQuality);
    if (!writer.write(image)) return std::nullopt;
    return std::move(buffer.bytes);
}

// Never enlarges. For 6000 × 4000 and edge 3072 the scale is 0.512, giving 3072 × 2048; a very
// thin image keeps at least one pixel on its shorter side.
QSize boundedSize(const QSize& size, int edge) {
    const int longer = std::max(size.width(), size.height());
    if (longer <= edge) return size;
    const double scale = double(edge) / longer;
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

}  // namespace

KeltoImagePreparationFailure::KeltoImagePreparationFailure(QString message)
    : Failure(QStringLiteral("image_preparation_failed"), std::move(message)) {}

Json KeltoImagePreparation::prepare(const QString& path, const std::optional<QString>& directory) {
    // One descriptor for the checks and the decoding alike; never blocks on a pipe.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw FileSystemError::fromErrno(QStringLiteral("Cannot open file"), path, errno);
    QFile file;
    // Once this succeeds the QFile owns the descriptor, so the throws further down close it; only
    // a failed open needs the explicit close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file.errorString());
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw FileSystemError::fromErrno(QStringLiteral("Cannot read file status"), path, errno);
    if (!S_ISREG(st.st_mode) || st.st_size < 1 || st.st_size > kMaxFileBytes) {
        throw KeltoImagePreparationFailure(kEmptyOrTooLarge);
    }

    QSize size;
    {
        QImageReader header(&file);
        size = header.size();
    }
    // The product is taken in 64 bits: 50,000 × 50,000 would overflow an int and could slip under
    // the limit.
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 ||
        qint64(size.width()) * qint64(size.height()) > kMaxPixels) {
        throw KeltoImagePreparationFailure(kUnusable);
    }

    const QString folder = directory ? *directory : appDataEntry(QStringLiteral("Prepared Attachments"));
    createPrivateFolders(folder);
    allowLargestImage();

    for (const int edge : kEdges) {
        // The header reader or the previous pass has moved the position, so each decode starts by
        // rewinding.
        file.seek(0);
        QImageReader reader(&file);
        reader.setAutoTransform(true);
        const QSize target = boundedSize(size, edge);
        if (target != size) reader.setScaledSize(target);
        const QImage image = reader.read();
        // A decoding failure ends the whole preparation; smaller edges are tried only when
        // encodings fail.
        if (image.isNull()) throw KeltoImagePreparationFailure(kDecodeFailed);
        // PNG comes first because it is lossless; JPEG is used only when the PNG fails or is too
        // large.
        for (const auto& [format, extension, mimeType] :
             {std::tuple{"png", ".png", "image/png"}, std::tuple{"jpeg", ".jpg", "image/jpeg"}}) {
            const std::optional<QByteArray> bytes = encode(image, format);
            if (!bytes) continue;
            // Private from creation, like every attachment of ours.
            const QString written = folder + QLatin1Char('/') +
                                    QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                    QLatin1String(extension);
            AtomicWriteOptions options;
            options.temporaryPath = uniqueTemporarySiblingPath(written);
            writeFileAtomically(written, *bytes, options);
            return Json{{"path", qStringToJson(written)}, {"mimeType", mimeType}};
        }
    }
    // Reached after all six attempts, two formats at three edges, gave no usable encoding.
    throw KeltoImagePreparationFailure(kTooLargeToSend);
}

}  // namespace kelto
