/*
 * Loads the audio module when a capture is first asked for and makes captures through the C
 * function it exports. The factory keeps the library and the entry point in state shared by its
 * copies, so one attempt serves them all, and system() keeps one such factory for the process.
 */
#include "host/kelto_audio_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <memory>

#include "engine/diagnostics.h"

namespace kelto {

QString KeltoAudioCapture::modulePath() {
    QString chosen = qEnvironmentVariable("KELTO_AUDIO_MODULE");
    if (!chosen.isEmpty()) return chosen;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../lib/libkelto_audio.so"));
}

KeltoAudioCapture::Factory KeltoAudioCapture::fromModule(const QString& path) {
    using Entry = KeltoAudioCapture* (*)();
    struct Opened {
        bool tried = false;
        // Its destructor leaves the code loaded (no unload()), so engines
        // made by it may outlive this factory.
        std::unique_ptr<QLibrary> library;
        Entry entry = nullptr;
    };
    auto opened = std::make_shared<Opened>();
    return [path, opened]() -> std::unique_ptr<KeltoAudioCapture> {
        if (!opened->tried) {
            // Set before the attempt, so a failed load is not tried or reported again.
            opened->tried = true;
            opened->library = std::make_unique<QLibrary>(path);
            // The module exports this name with C linkage, so it can be looked up unmangled.
            opened->entry = reinterpret_cast<Entry>(opened->library->resolve("kelto_audio_capture"));
            if (!opened->entry) {
                diagnostic(QStringLiteral("audio module unavailable: ") + opened->library->errorString());
                opened->library.reset();
            }
        }
        if (!opened->entry) return nullptr;
        return std::unique_ptr<KeltoAudioCapture>(opened->entry());
    };
}

std::unique_ptr<KeltoAudioCapture> KeltoAudioCapture::system() {
    static const Factory make = fromModule(modulePath());
    return make();
}

}  // namespace kelto
