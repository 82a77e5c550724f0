/*
 * Compares fills and image draws made through rowbands with the same calls made straight on
 * QPainter, pixel for pixel, and checks that banded blends do not wait for the global thread pool.
 * For the comparisons, painted() starts from an identical background, applies one entry of kSetups
 * and runs the draw it is given, so two results differ only if the draws do. The pool test
 * occupies the pool's threads and runs its blends against a watchdog that frees them later.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <thread>

#include "app/ui/views/row_bands.h"

namespace kelto {
namespace {

// A background every blend shows on: no two neighbouring pixels alike.
QImage background(QSize size, double ratio = 1) {
    // The image is allocated in device pixels: 480 by 1000 at ratio 2 gives 960 by 2000. The loops
    // cover that full size, and the ratio is set only afterwards.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] = qRgb((x * 7 + y) % 256, (y * 5) % 256, (x * y) % 256);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

// An image with every alpha: a shadow's kind.
QImage shade(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int a = (x * 3 + y * 2) % 256;
            // The format stores colours already multiplied by alpha, so at alpha 0 the pixel
            // becomes 0 and at 255 it keeps 20, 40, 60.
            image.setPixel(x, y, qPremultiply(qRgba(20, 40, 60, a)));
        }
    }
    return image;
}

struct PainterSetup {
    const char* name;
    double ratio;
    std::function<void(QPainter&)> prepare;
};

const PainterSetup kSetups[] = {
    {"plain", 1, [](QPainter&) {}},
    {"translated", 1, [](QPainter& p) { p.translate(13, 7); }},
    {"clipped to a region", 1,
     [](QPainter& p) { p.setClipRegion(QRegion(0, 0, 300, 500) + QRegion(100, 400, 350, 500)); }},
    {"with opacity", 1, [](QPainter& p) { p.setOpacity(0.6); }},
    {"at twice the resolution", 2, [](QPainter& p) { p.translate(3, 5); }},
    {"fractionally scaled", 1, [](QPainter& p) { p.scale(1.25, 1.25); }},
    {"turned", 1, [](QPainter& p) { p.rotate(3); }},
};

QImage painted(const PainterSetup& setup, const std::function<void(QPainter&)>& draw) {
    // Scaled by 1.25, a 900-row fill from row 20 ends at 1150, past the image's 1000 rows, so
    // cutting at the edge is compared too.
    QImage image = background(QSize(480, 1000), setup.ratio);
    QPainter painter(&image);
    setup.prepare(painter);
    draw(painter);
    return image;
}

// Banded or whole, the same pixels: every height around a band's edge and
// the thread pool's threshold, translucent and opaque, every painter setup.
TEST(RowBands, FillsAsOneFill) {
    const QColor colors[] = {QColor(250, 248, 244), QColor(250, 248, 244, 224), QColor(0, 0, 0, 26)};
    for (const PainterSetup& setup : kSetups) {
        for (const int height : {1, 31, 32, 33, 63, 64, 65, 95, 96, 97, 900}) {
            for (const QColor& color : colors) {
                SCOPED_TRACE(testing::Message() << setup.name << " " << height << " " << color.alpha());
                const QRect rect(11, 20, 420, height);
                const QImage whole = painted(setup, [&](QPainter& p) { p.fillRect(rect, color); });
                const QImage banded = painted(setup, [&](QPainter& p) { rowbands::fillRect(p, rect, color); });
                ASSERT_EQ(banded, whole);
            }
        }
    }
}

TEST(RowBands, DrawsImagesAsOneDraw) {
    for (const PainterSetup& setup : kSetups) {
        for (const int height : {1, 63, 64, 65, 96, 97, 300, 900}) {
            SCOPED_TRACE(testing::Message() << setup.name << " " << height);
            const QImage image = shade(QSize(300, height));
            const QPoint at(9, 40);
            const QImage whole = painted(setup, [&](QPainter& p) { p.drawImage(at, image); });
            const QImage banded = painted(setup, [&](QPainter& p) { rowbands::drawImage(p, at, image); });
            ASSERT_EQ(banded, whole);
        }
    }
}

// Every thread of the global pool held: a banded blend of 900 rows still
// ends, while Qt's own waits for a thread (the measure of this test).
TEST(RowBands, BlendsWithoutThePool) {
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore started;
    QSemaphore hold;
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            started.release();
            hold.acquire();
        });
    }
    // Taking the permits proves that the tasks hold their threads, and brings the count back to
    // zero for the second round.
    ASSERT_TRUE(started.tryAcquire(threads, 5000));
    std::atomic<bool> released = false;
    // The flag is set before the permits are given back, so a blend that had to wait for a pool
    // thread finds it true on return.
    const auto releaseLater = [&] {
        return std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            released = true;
            hold.release(threads);
        });
    };

    QImage image = background(QSize(480, 1000));
    const QColor translucent(250, 248, 244, 224);
    {
        // In case it does wait, it is let go.
        std::thread watchdog = releaseLater();
        {
            QPainter painter(&image);
            rowbands::fillRect(painter, QRect(0, 0, 420, 900), translucent);
            rowbands::drawImage(painter, QPoint(0, 0), shade(QSize(300, 900)));
        }
        // Still false means both blends ended within the watchdog's 300 ms, while the pool was
        // held.
        EXPECT_FALSE(released);
        watchdog.join();
    }

    ASSERT_TRUE(started.tryAcquire(0));
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            started.release();
            hold.acquire();
        });
    }
    ASSERT_TRUE(started.tryAcquire(threads, 5000));
    released = false;
    std::thread watchdog = releaseLater();
    {
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, 420, 900), translucent);
    }
    EXPECT_TRUE(released) << "Qt's raster engine blended 900 rows without its thread pool";
    watchdog.join();
    // The tasks refer to the local semaphores, so they must end before this function returns.
    pool->waitForDone();
}

}  // namespace
}  // namespace kelto
