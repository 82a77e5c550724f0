#include "host/kelto_audio_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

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
        Entry entry = nullptr;
    };
    auto opened = std::make_shared<Opened>();
    return [path, opened]() -> std::unique_ptr<KeltoAudioCapture> {
        if (!opened->tried) {
            opened->tried = true;
            // Kept for the process: its captures may live until exit.
            auto* library = new QLibrary(path);
            opened->entry = reinterpret_cast<Entry>(library->resolve("kelto_audio_capture"));
            if (!opened->entry) {
                diagnostic(QStringLiteral("audio module unavailable: ") + library->errorString());
                delete library;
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
