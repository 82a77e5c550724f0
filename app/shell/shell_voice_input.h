#pragma once

// The shell's voice-input state: the conversations recording, the one whose
// start or transcription is under way, the voice generation that makes late
// results stale, and the chain that keeps recorder operations in order.

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

#include "app/shell/session_write_chain.h"
#include "app/ui/audio_recording_service.h"

namespace kelto {

class Messenger;

class ShellVoiceInput {
public:
    explicit ShellVoiceInput(Messenger* messenger);

    // Every voice operation under way stops at its next check; a running
    // transcription is cancelled (`cancelTranscription`) and a recording
    // the recorder holds is cancelled after the operations before it.
    void cancelVoiceInput(const std::function<void()>& cancelTranscription);
    // The active conversation is recording or has its voice operation under way.
    bool activeVoiceListening(const QString& activeProjectId) const;

    QSet<QString> recording;
    std::optional<QString> busyProject;
    quint64 generation() const { return m_generation; }
    // A new voice operation begins: the ones before it are stale.
    quint64 raiseGeneration() { return ++m_generation; }
    const AudioRecordingService& recorder() const { return m_recorder; }
    // Completes when the recorder operations queued so far have ended.
    SessionWriteChain& operations() { return m_operations; }

private:
    AudioRecordingService m_recorder;
    quint64 m_generation = 0;
    SessionWriteChain m_operations{QStringLiteral("voice input")};
};

}  // namespace kelto
