#include "engine/worker.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <mutex>

namespace kelto {

namespace {

QThreadPool* g_pool = nullptr;
QThreadPool* g_framePool = nullptr;

void finishPool() { g_pool->waitForDone(); }
void finishFramePool() { g_framePool->waitForDone(); }

}  // namespace

QThreadPool* workerPool() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept for the process; its threads end once idle, and the
        // application waits for its work before it goes.
        g_pool = new QThreadPool;
        g_pool->setObjectName(QStringLiteral("Kelto workers"));
        qAddPostRoutine(finishPool);
    });
    return g_pool;
}

QThreadPool* framePool() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_framePool = new QThreadPool;
        g_framePool->setObjectName(QStringLiteral("Kelto frames"));
        // A frame has a few jobs in flight at a time (the mark, the ghost,
        // the bands of a cross-fade).
        g_framePool->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 6));
        qAddPostRoutine(finishFramePool);
    });
    return g_framePool;
}

}  // namespace kelto
