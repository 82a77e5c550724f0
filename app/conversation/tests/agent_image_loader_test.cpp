#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/conversation/agent_image_loader.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

TEST(AgentImageLoader, ReadsOnlyRegularImagesWithinTheCap) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    QImage source(800, 400, QImage::Format_RGB32);
    source.fill(Qt::red);
    ASSERT_TRUE(source.save(png));
    test::writeFile(dir.filePath(QStringLiteral("notes.png")), "not an image at all");
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString big = dir.filePath(QStringLiteral("big.png"));
    {
        const int fd = ::open(big.toLocal8Bit().constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kMaxAgentImageBytes + 1), 0);
        ::close(fd);
    }
    const std::pair<QString, const char*> failures[] = {
        {dir.filePath(QStringLiteral("missing.png")), "missing"},
        {QString(), "missing"},
        {dir.filePath(QStringLiteral("notes.png")), "not_an_image"},
        {fifo, "not_a_file"},  // and no wait for a writer
        {dir.path(), "not_a_file"},
        {big, "too_large"},
    };
    for (const auto& [path, code] : failures) {
        const AgentImage image = test::await(loadAgentImage(path, {200, 200}));
        EXPECT_EQ(image.error, QLatin1String(code)) << path.toStdString();
        EXPECT_TRUE(image.image.isNull());
    }

    // Decoded at the size it is shown at, aspect kept.
    AgentImage image = test::await(loadAgentImage(png, {200, 200}));
    ASSERT_TRUE(image.ok()) << image.error.toStdString();
    EXPECT_EQ(image.image.size(), QSize(200, 100));
    EXPECT_EQ(image.sourceSize, QSize(800, 400));
    // Smaller than the shown size: as it is.
    image = readAgentImage(png, {2000, 2000});
    EXPECT_EQ(image.image.size(), QSize(800, 400));
    // A file of exactly the cap is still read (and here refused as no image).
    ASSERT_EQ(::truncate(big.toLocal8Bit().constData(), kMaxAgentImageBytes), 0);
    EXPECT_EQ(readAgentImage(big).error, QStringLiteral("not_an_image"));
}

}  // namespace
}  // namespace kelto
