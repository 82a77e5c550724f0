/*
 * Stops voice input and tells whether a conversation is listening; a cancel clears the flags at
 * once and leaves the recorder's own cancel to the operation chain.
 */
#include "app/shell/shell_voice_input.h"

#include <exception>

namespace kelto {

ShellVoiceInput::ShellVoiceInput(Messenger* messenger) : m_recorder(messenger) {}

void ShellVoiceInput::cancelVoiceInput(const std::function<void()>& cancelTranscription) {
    // Raised before the idle return below, so older generation numbers go stale even when nothing
    // is marked busy or recording.
    ++m_generation;
    if (cancelTranscription) cancelTranscription();
    if (!busyProject && recording.isEmpty()) return;
    busyProject.reset();
    recording.clear();
    const AudioRecordingService recorder = m_recorder;
    m_operations.enqueue([recorder]() -> QCoro::Task<void> {
        try {
            QCoro::Task<void> cancelling = recorder.cancel();
            co_await cancelling;
        } catch (const std::exception&) {
            // A recorder that has nothing to cancel, or is gone, is no failure here.
        }
    });
}

bool ShellVoiceInput::activeVoiceListening(const QString& activeProjectId) const {
    return recording.contains(activeProjectId) || busyProject == activeProjectId;
}

}  // namespace kelto
