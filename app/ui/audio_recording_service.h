#pragma once

// The interface end of the recorder channel "wendrix/audio_recorder": the
// host records the microphone to a 16 kHz mono WAV file.

#include <QCoroTask>
#include <QString>

#include "engine/failure.h"
#include "engine/method_channel.h"

namespace kelto {

// A recording the host refused or lost; its text is the host's message (or
// its code when it sent none).
class AudioRecordingException : public Failure {
public:
    explicit AudioRecordingException(QString message);
    QString toString() const override { return message(); }
};

class AudioRecordingService {
public:
    static constexpr const char* kChannel = "wendrix/audio_recorder";

    explicit AudioRecordingService(Messenger* messenger);

    // The file the new recording is written to ("" when the host named none).
    QCoro::Task<QString> start() const;
    // The finished recording's file ("" when the host named none).
    QCoro::Task<QString> stop() const;
    // A pending start loses, a running recording stops; failures pass on.
    QCoro::Task<void> cancel() const;

private:
    QCoro::Task<QString> invokeForPath(QString method) const;
    MethodChannel m_channel;
};

}  // namespace kelto
