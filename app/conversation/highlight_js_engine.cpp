/*
 * Finds the highlighter module and turns it into a factory of engines. The library is opened by
 * the first call of a factory, and its entry point is then kept for all later calls.
 */
#include "app/conversation/highlight_js_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

#include "engine/diagnostics.h"

namespace kelto {

QString HighlightJsEngine::modulePath() {
    QString chosen = qEnvironmentVariable("KELTO_HIGHLIGHT_MODULE");
    if (!chosen.isEmpty()) return chosen;
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../lib/libkelto_highlight.so"));
}

HighlightJsEngine::Factory HighlightJsEngine::fromModule(const QString& path) {
    using Entry = HighlightJsEngine* (*)();
    struct Opened {
        QMutex mutex;  // engines are made on the highlighters' threads
        bool tried = false;
        // Its destructor leaves the code loaded (no unload()), so engines
        // made by it may outlive this factory.
        std::unique_ptr<QLibrary> library;
        Entry entry = nullptr;
    };
    // Shared, because copies of the std::function must use one library and one attempt.
    auto opened = std::make_shared<Opened>();
    return [path, opened]() -> std::unique_ptr<HighlightJsEngine> {
        Entry entry = nullptr;
        {
            QMutexLocker lock(&opened->mutex);
            if (!opened->tried) {
                // Set before the attempt, so a failure is final: later calls return null without
                // trying or reporting again.
                opened->tried = true;
                opened->library = std::make_unique<QLibrary>(path);
                opened->entry = reinterpret_cast<Entry>(opened->library->resolve("kelto_highlight_engine"));
                if (!opened->entry) {
                    diagnostic(QStringLiteral("highlighter module unavailable: ") + opened->library->errorString());
                    opened->library.reset();
                }
            }
            entry = opened->entry;
        }
        // The engine is built after the lock is released, so threads wait for each other only
        // while the module is opened.
        if (!entry) return nullptr;
        return std::unique_ptr<HighlightJsEngine>(entry());
    };
}

std::unique_ptr<HighlightJsEngine> HighlightJsEngine::make() {
    // The path is read once, so changing the environment variable later has no effect.
    static const Factory made = fromModule(modulePath());
    return made();
}

}  // namespace kelto
