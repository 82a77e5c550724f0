#pragma once
// Where a recording's samples come from: the default audio input through Qt
// Multimedia (16 kHz, mono, 16-bit integers), or a source a test feeds.

#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace kelto {

class KeltoAudioCapture {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kChannels = 1;

    // Inline, so that the audio module needs nothing of the host.
    virtual ~KeltoAudioCapture() = default;
    // Starts writing samples into `sink`; false when there is no input
    // device, it refuses the format, or it cannot start.
    virtual bool start(QIODevice* sink) = 0;
    virtual void stop() = 0;

    using Factory = std::function<std::unique_ptr<KeltoAudioCapture>()>;
    // The system's default audio input, made by the audio module
    // (libkelto_audio.so, opened on the first call so that Qt Multimedia is
    // not loaded at start; `KELTO_AUDIO_MODULE` names another file). None
    // when the module cannot be opened.
    static std::unique_ptr<KeltoAudioCapture> system();
    static QString modulePath();
    // Captures made by the module at `path`, opened by the first call; none
    // (and one diagnostic) when it cannot be opened.
    static Factory fromModule(const QString& path);
};

}  // namespace kelto
