#pragma once
// The native end of "wendrix/audio_recorder": at most one voice recording
// at a time into "Voice Input/voice-<UUID>.wav" (16 kHz mono 16-bit PCM,
// private from creation). A start waits for microphone access and is
// overtaken by a cancel. Everything runs on the main thread.

#include <QString>

#include <memory>
#include <optional>

#include "engine/method_channel.h"
#include "host/kelto_audio_capture.h"

namespace kelto {

class KeltoMicrophoneAccess;
class KeltoWavWriter;

class KeltoAudioRecorder {
public:
    static constexpr const char* kChannel = "wendrix/audio_recorder";

    struct Options {
        std::shared_ptr<KeltoMicrophoneAccess> microphone;
        KeltoAudioCapture::Factory capture;
        // The recordings' folder; none: "<data>/Voice Input" at each start.
        std::optional<QString> folder;
    };
    static Options defaultOptions();

    explicit KeltoAudioRecorder(Options options);
    ~KeltoAudioRecorder();

    bool recording() const { return bool(m_capture); }

    // Holds the recorder weakly: once it is gone every method answers as
    // when nothing records ("startRecording" "recording_failed").
    static MethodHandler channelHandler(const std::shared_ptr<KeltoAudioRecorder>& recorder);

private:
    QCoro::Task<Json> start();
    Json stop();
    void cancel();
    // The running recording, stopped and its file finished.
    void endRecording();

    Options m_options;
    std::unique_ptr<KeltoAudioCapture> m_capture;
    std::unique_ptr<KeltoWavWriter> m_file;
    quint64 m_requestGeneration = 0;
    bool m_starting = false;
    std::optional<QString> m_recordingPath;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kelto
