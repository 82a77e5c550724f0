// "wendrix/pasteboard" on pasteboards the test fills and image files it
// writes, under a throwaway home.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

#include "host/kelto_image_preparation.h"
#include "host/kelto_pasteboard_attachments.h"
#include "host/kelto_pasteboard_channel.h"
#include "host/tests/channel_test_support.h"
#include "engine/testing/test_support.h"

using namespace kelto;
using namespace kelto::test;

namespace {

const QString kChannel = QStringLiteral("wendrix/pasteboard");

// Encodes in memory through a buffer. The default quality of -1 leaves the choice to the format's
// writer.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// Each pixel follows from its coordinates, so two calls of one size give equal images. Blue
// changes between 40 and 200 in blocks of 8: (0, 0) has 40 and (8, 0) has 200. Such regular
// content suits the test that expects a PNG to stay one.
QImage pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = qRgb(x % 256, y % 256, (x / 8 + y / 8) % 2 ? 200 : 40);
    }
    return image;
}

QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same pixels in each run. Random pixels hardly compress, which makes
    // the encoded photo large.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        random.fillRange(line, width);
        // fillRange writes random bits into the top byte too, and Format_RGB32 requires that byte
        // to be 0xFF.
        for (int x = 0; x < width; ++x) line[x] |= 0xFF000000u;
    }
    return image;
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        // One bit of the reflected CRC-32 that PNG uses. The subtraction gives a mask of all ones
        // if the low bit is set and zero otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lays out a PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data. The type must have four characters.
QByteArray chunk(const char* type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(body), crc.data());
    return out + body + crc;
}

// A PNG whose header names the size and whose pixels are missing: what a
// size check reads, without an image to decode.
QByteArray headerOnlyPng(quint32 width, quint32 height) {
    // Width takes bytes 0 to 3 and height bytes 4 to 7, both big-endian; the bytes not set below
    // stay zero.
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;  // bit depth
    header[9] = 2;  // truecolour
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", "not zlib data") +
           chunk("IEND", {});
}

// Names of prepared files: a UUID in capitals without the "pasted-" prefix that saved clipboard
// images carry.
const QRegularExpression kUuidName(
    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(png|jpg)$"));

class Pasteboard : public ::testing::Test {
protected:
    void SetUp() override {
        // The channel gets a function that returns the pasteboard instead of its content, so a
        // test can refill m_pasteboard between calls and the next read sees the change.
        MethodChannel(kChannel, &m_messenger, ChannelSide::Host)
            .setMethodCallHandler(KeltoPasteboardChannel::channelHandler([this] { return &m_pasteboard; }));
        m_data = m_home.path() + "/.local/share/WendrixFlutter";
    }
    ChannelAnswer read() { return callChannel(m_messenger, kChannel, "readAttachments"); }
    ChannelAnswer prepare(const QString& path) {
        return callChannel(m_messenger, kChannel, "prepareImage", Json{{"path", qStringToJson(path)}});
    }

    // Declared first, so the throwaway home exists before the other members and is removed after
    // them.
    TempHome m_home;
    QString m_data;
    QMimeData m_pasteboard;
    Messenger m_messenger;
};

}  // namespace

TEST_F(Pasteboard, FileAddressesInOrderWithTheirTypes) {
    m_pasteboard.setUrls({QUrl::fromLocalFile("/tmp/x/photo.JPG"), QUrl("https://example.com/a.png"),
                          QUrl::fromLocalFile("/tmp/x/notes"), QUrl::fromLocalFile("/tmp/x/deck.pptx")});
    // The web address is left out and the three files keep their order. The capital suffix of
    // "photo.JPG" still means JPEG, and a name without a suffix gets the general binary type.
    EXPECT_EQ(read().value, Json::parse(R"([{"path":"/tmp/x/photo.JPG","label":"photo.JPG","mimeType":"image/jpeg"},
                              {"path":"/tmp/x/notes","label":"notes","mimeType":"application/octet-stream"},
                              {"path":"/tmp/x/deck.pptx","label":"deck.pptx",
                               "mimeType":"application/vnd.openxmlformats-officedocument.presentationml.presentation"}])"));
    // A web address alone is nothing to attach; neither is text.
    m_pasteboard.clear();
    m_pasteboard.setUrls({QUrl("https://example.com/a.png")});
    m_pasteboard.setText("hello");
    EXPECT_EQ(read().value, Json::array());
    m_pasteboard.clear();
    EXPECT_EQ(read().value, Json::array());
    // Files are passed on by path, so none of these reads may have created the folder for pasted
    // images.
    EXPECT_FALSE(QFileInfo::exists(m_data + "/Pasted Attachments"));

    // Only the last suffix counts, so "a.tar.gz" is judged by "gz". A name that consists of the
    // suffix alone, with or without its dot, has no type of its own.
    const std::pair<const char*, const char*> types[] = {
        {"a.png", "image/png"},
        {"a.jpeg", "image/jpeg"},
        {"a.GIF", "image/gif"},
        {"a.webp", "image/webp"},
        {"a.pdf", "application/pdf"},
        {"a.ppt", "application/vnd.ms-powerpoint"},
        {"a.tar.gz", "application/octet-stream"},
        {".png", "application/octet-stream"},
        {"png", "application/octet-stream"},
    };
    for (const auto& [name, type] : types) EXPECT_EQ(KeltoPasteboardAttachments::mimeType(name), type) << name;
}

TEST_F(Pasteboard, AnImageIsSavedAsAPrivatePng) {
    const QImage image = pattern(40, 30);
    // The same picture arrives once as PNG bytes and once as a QImage; both ways must end in the
    // same kind of file.
    for (const bool asQtImage : {false, true}) {
        m_pasteboard.clear();
        if (asQtImage) {
            m_pasteboard.setImageData(image);
        } else {
            m_pasteboard.setData("image/png", encoded(image, "png"));
        }
        const ChannelAnswer answer = read();
        // The entry is used by index below, so the test has to stop unless there is exactly one.
        ASSERT_TRUE(answer.value && answer.value->size() == 1) << describe(answer);
        const Json& entry = (*answer.value)[0];
        const QString path = jsonToQString(entry.value("path", ""));
        const QString name = QFileInfo(path).fileName();
        EXPECT_TRUE(QRegularExpression("^pasted-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$")
                        .match(name)
                        .hasMatch())
            << name.toStdString();
        EXPECT_EQ(QFileInfo(path).path(), m_data + "/Pasted Attachments");
        EXPECT_EQ(entry.value("label", ""), name.toStdString());
        EXPECT_EQ(entry.value("mimeType", ""), "image/png");
        // The loader may pick another pixel format for the file; converting first makes the
        // comparison one of pixels.
        EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), image);
        // Pasted pictures can be private, so only the owner may read the file or open its folder.
        EXPECT_EQ(fileMode(path), 0600);
        EXPECT_EQ(fileMode(m_data + "/Pasted Attachments"), 0700);
    }
}

TEST_F(Pasteboard, FailuresNameTheirStage) {
    // The bytes are announced as PNG but cannot be decoded, so the failure comes before anything
    // is written.
    m_pasteboard.setData("image/png", "not an image");
    ChannelAnswer answer = read();
    EXPECT_EQ(answer.code, "clipboard_image_unavailable");
    EXPECT_EQ(answer.message, "无法读取或准备剪贴板图片。");
    EXPECT_EQ(answer.details, (Json{{"stage", "decode"}}));

    m_pasteboard.setData("image/png", encoded(pattern(4, 4), "png"));
    QDir().mkpath(m_data);
    // With a file of that name in the way, the folder cannot be created. The image itself is good
    // now, so the failure moves on to the "write" stage.
    writeFile(m_data + "/Pasted Attachments", "a file in the folder's place");
    answer = read();
    EXPECT_EQ(answer.code, "clipboard_image_unavailable");
    EXPECT_EQ(answer.details, (Json{{"stage", "write"}}));

    EXPECT_TRUE(callChannel(m_messenger, kChannel, "readText").notImplemented);
}

TEST_F(Pasteboard, PreparationRefusesWhatItCannotSend) {
    const QString folder = m_home.path() + "/inputs";
    QDir().mkpath(folder + "/a folder");
    writeFile(folder + "/empty.png", {});
    writeFile(folder + "/notes.txt", "just some text, no image at all");
    // 20000 times 10001 is 200,020,000 pixels, just above the limit; the next file has exactly
    // 200,000,000 and is still let through.
    writeFile(folder + "/wide.png", headerOnlyPng(20000, 10001));
    writeFile(folder + "/limit.png", headerOnlyPng(20000, 10000));
    // 128 MB is 128 × 1024 × 1024 = 134,217,728 bytes. One file has exactly that size and the
    // other a single byte more, which tests both sides of the limit.
    for (const auto& [name, bytes] :
         {std::pair{"huge.bin", qint64(134217729)}, std::pair{"largest.bin", qint64(134217728)}}) {
        const int fd = ::open(QFile::encodeName(folder + "/" + name).constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, bytes), 0);  // sparse: no disk
        ::close(fd);
    }
    // The messages show the order of the checks: bytes in the file first, then format and
    // dimensions, then decoding. A folder is refused by the first check, like an empty file.
    const std::pair<const char*, QString> cases[] = {
        {"empty.png", "图片为空或超过 128 MB"},
        {"a folder", "图片为空或超过 128 MB"},
        {"huge.bin", "图片为空或超过 128 MB"},
        // The largest size passes that check and is then no image.
        {"largest.bin", "图片格式或尺寸不可用"},
        {"notes.txt", "图片格式或尺寸不可用"},
        {"wide.png", "图片格式或尺寸不可用"},
        // 200,000,000 pixels pass the size check: only decoding fails.
        {"limit.png", "图片解码失败"},
    };
    for (const auto& [name, message] : cases) {
        const ChannelAnswer answer = prepare(folder + "/" + name);
        EXPECT_EQ(answer.code, "image_preparation_failed") << name;
        EXPECT_EQ(answer.message, message) << name;
    }
    // For a file that is not there the system's own error text is passed on under the general
    // failure code.
    const ChannelAnswer missing = prepare(folder + "/missing.png");
    EXPECT_EQ(missing.code, "image_preparation_failed");
    EXPECT_TRUE(missing.message.contains("No such file or directory")) << missing.message.toStdString();
    // Null arguments, an empty object, a path that is a number and a wrong key: they get a
    // different code, because no file was named that could have failed.
    for (const Json& arguments : {Json(), Json::object(), Json{{"path", 1}}, Json{{"file", "/x.png"}}}) {
        const ChannelAnswer answer = callChannel(m_messenger, kChannel, "prepareImage", arguments);
        EXPECT_EQ(answer.code, "invalid_image") << arguments.dump();
        EXPECT_EQ(answer.message, "缺少图片路径");
    }
}

TEST_F(Pasteboard, ASmallImageStaysAPngAndALargePhotoBecomesAJpeg) {
    const QString folder = m_home.path() + "/inputs";
    QDir().mkpath(folder);
    const QImage screenshot = pattern(1000, 800);
    writeFile(folder + "/screenshot.png", encoded(screenshot, "png"));
    writeFile(folder + "/photo.jpg", encoded(noise(6000, 4000), "jpeg", 95));

    const Json small = prepare(folder + "/screenshot.png").value.value_or(Json());
    const QString smallPath = jsonToQString(small.value("path", ""));
    EXPECT_EQ(small.value("mimeType", ""), "image/png");
    EXPECT_TRUE(kUuidName.match(QFileInfo(smallPath).fileName()).hasMatch()) << smallPath.toStdString();
    EXPECT_EQ(QFileInfo(smallPath).path(), m_data + "/Prepared Attachments");
    // An exact match of all pixels shows that the small image was not scaled or encoded with loss.
    EXPECT_EQ(QImage(smallPath).convertToFormat(QImage::Format_RGB32), screenshot);
    EXPECT_EQ(fileMode(smallPath), 0600);
    EXPECT_EQ(fileMode(m_data + "/Prepared Attachments"), 0700);

    const Json large = prepare(folder + "/photo.jpg").value.value_or(Json());
    const QString largePath = jsonToQString(large.value("path", ""));
    EXPECT_EQ(large.value("mimeType", ""), "image/jpeg");
    EXPECT_TRUE(largePath.endsWith(".jpg"));
    // The photo is reduced to a longer side of 3072 and keeps its shape: 3072 × 4000 / 6000 =
    // 2048.
    EXPECT_EQ(QImageReader(largePath).size(), QSize(3072, 2048));
    EXPECT_LE(QFileInfo(largePath).size(), KeltoImagePreparation::kMaxEncodedBytes);
    EXPECT_EQ(fileMode(largePath), 0600);
}
