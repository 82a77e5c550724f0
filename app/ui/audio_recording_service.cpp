/*
 * Sends start, stop and cancel requests over a method channel and turns the replies to the first
 * two into file paths. start() and stop() share invokeForPath(), which converts channel errors
 * into AudioRecordingException, while cancel() lets them through unchanged.
 */
#include "app/ui/audio_recording_service.h"

namespace kelto {

AudioRecordingException::AudioRecordingException(QString message)
    : Failure(QStringLiteral("audio_recording"), std::move(message)) {}

AudioRecordingService::AudioRecordingService(Messenger* messenger)
    : m_channel(QString::fromLatin1(kChannel), messenger, ChannelSide::Interface) {}

QCoro::Task<QString> AudioRecordingService::invokeForPath(QString method) const {
    Json reply;
    try {
        auto call = m_channel.invokeMethod(method);
        reply = co_await call;
    } catch (const ChannelError& error) {
        throw AudioRecordingException(error.message().isEmpty() ? error.code() : error.message());
    }
    QString path;
    // A successful reply that is not an object, or has no path, does not throw, so callers have to
    // test for an empty path.
    if (reply.is_object()) {
        auto it = reply.find("path");
        if (it != reply.end()) path = jsonTextForm(*it);
    }
    co_return path;
}

QCoro::Task<QString> AudioRecordingService::start() const {
    auto call = invokeForPath(QStringLiteral("startRecording"));
    co_return co_await call;
}

QCoro::Task<QString> AudioRecordingService::stop() const {
    auto call = invokeForPath(QStringLiteral("stopRecording"));
    co_return co_await call;
}

QCoro::Task<void> AudioRecordingService::cancel() const {
    auto call = m_channel.invokeMethod(QStringLiteral("cancelRecording"));
    co_await call;
}

}  // namespace kelto
