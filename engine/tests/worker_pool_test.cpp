#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/testing/test_support.h"
#include "engine/worker.h"

namespace kelto {
namespace {

// Background work holding every worker never holds a paint: Qt's raster
// engine blends a large translucent fill in pieces on its global pool and
// waits for them, so workers running there made the interface thread wait.
TEST(WorkerPool, PaintsNeverWaitForBackgroundWork) {
    QThreadPool* workers = workerPool();
    ASSERT_NE(workers, QThreadPool::globalInstance());
    EXPECT_EQ(workerPool(), workers) << "one pool";
    QSemaphore started;
    QSemaphore hold;
    const int threads = workers->maxThreadCount();
    std::vector<QCoro::Task<int>> running;
    running.reserve(std::size_t(threads));
    for (int i = 0; i < threads; ++i) {
        running.push_back(runOnWorker([&] {
            started.release();
            hold.acquire();
            return 1;
        }));
    }
    ASSERT_TRUE(started.tryAcquire(threads, 5000));
    std::atomic<bool> released = false;
    // In case the paint does wait, the workers are let go.
    std::thread watchdog([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        released = true;
        hold.release(threads);
    });
    QImage image(600, 1200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, 600, 1200), QColor(20, 40, 60, 128));
    }
    EXPECT_FALSE(released) << "the fill waited for the workers";
    watchdog.join();
    for (auto& task : running) EXPECT_EQ(test::await(std::move(task)), 1);
}

}  // namespace
}  // namespace kelto
