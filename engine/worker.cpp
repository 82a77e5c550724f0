#include "engine/worker.h"

#include <QCoreApplication>

#include <mutex>

namespace kelto {

namespace {

QThreadPool* g_pool = nullptr;

void finishPool() { g_pool->waitForDone(); }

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

}  // namespace kelto
