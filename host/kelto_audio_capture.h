#pragma once
// Where a recording's samples come from: the default audio input through Qt
// Multimedia (16 kHz, mono, 16-bit integers), or a source a test feeds.

#include <functional>
#include <memory>

class QIODevice;

namespace kelto {

class KeltoAudioCapture {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kChannels = 1;

    virtual ~KeltoAudioCapture();
    // Starts writing samples into `sink`; false when there is no input
    // device, it refuses the format, or it cannot start.
    virtual bool start(QIODevice* sink) = 0;
    virtual void stop() = 0;

    using Factory = std::function<std::unique_ptr<KeltoAudioCapture>()>;
    // The system's default audio input.
    static std::unique_ptr<KeltoAudioCapture> system();
};

}  // namespace kelto
