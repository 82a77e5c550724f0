/*
 * Records the microphone into a WAV file, one recording at a time. A start is a coroutine: it asks
 * for access, waits, creates the file, then starts a capture that writes into it. stop() finishes
 * the file and answers its path, while a cancel finishes it without an answer. The generation
 * counter lets a start that was waiting notice a cancel, and m_starting keeps a second start out
 * during the wait.
 */
#include "host/kelto_audio_recorder.h"

#include <QUuid>

#include <coroutine>

#include "app/accounts/storage_paths.h"
#include "engine/diagnostics.h"
#include "engine/failure.h"
#include "host/kelto_microphone_access.h"
#include "host/kelto_wav_writer.h"

namespace kelto {

namespace {

const QString kDeviceMessage = QStringLiteral("无法启动录音，请检查麦克风设备。");

ChannelError failure(const char* code, const QString& message) {
    return ChannelError(QString::fromLatin1(code), message);
}

QString describe(const FileSystemError& error) {
    return error.osError().isEmpty() ? error.message() : error.message() + QStringLiteral(": ") + error.osError();
}

// The microphone's answer, awaited.
struct AccessAnswer {
    std::optional<bool> granted;
    std::coroutine_handle<> waiter;

    // The handle is taken out before resuming, so it is resumed once. An answer that comes before
    // the wait finds no handle and is just stored; await_ready then skips the suspension.
    void settle(bool value) {
        granted = value;
        if (auto handle = std::exchange(waiter, {})) handle.resume();
    }
    struct Awaiter {
        std::shared_ptr<AccessAnswer> answer;
        bool await_ready() const noexcept { return answer->granted.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { answer->waiter = handle; }
        bool await_resume() const noexcept { return *answer->granted; }
    };
};

// A recording's file with its sizes filled in; a failure is only reported,
// since nothing waits for that file.
void finishQuietly(KeltoWavWriter& file) {
    try {
        file.finish();
    } catch (const FileSystemError& error) {
        diagnostic(QStringLiteral("voice recording could not be finished: ") + describe(error));
    }
}

}  // namespace

KeltoAudioRecorder::Options KeltoAudioRecorder::defaultOptions() {
    return {KeltoMicrophoneAccess::system(), [] { return KeltoAudioCapture::system(); }, std::nullopt};
}

KeltoAudioRecorder::KeltoAudioRecorder(Options options) : m_options(std::move(options)) {}

KeltoAudioRecorder::~KeltoAudioRecorder() { endRecording(); }

void KeltoAudioRecorder::endRecording() {
    // The capture writes into the file, so it must stop before the file is finished and freed.
    if (m_capture) m_capture->stop();
    m_capture.reset();
    if (m_file) finishQuietly(*m_file);
    m_file.reset();
    m_recordingPath.reset();
}

QCoro::Task<Json> KeltoAudioRecorder::start() {
    if (m_starting || m_capture) throw failure("recording_busy", QStringLiteral("已有录音正在启动或进行中。"));
    m_starting = true;
    // With the counter at 4 this start holds 5; a cancel makes it 6, and the check after the wait
    // sees the difference.
    const quint64 token = ++m_requestGeneration;

    auto answer = std::make_shared<AccessAnswer>();
    // The callback holds the answer, not the recorder, so it may run late.
    m_options.microphone->request([answer](bool granted) { answer->settle(granted); });
    // The answer may come after this recorder is gone.
    const std::weak_ptr<bool> alive = m_alive;
    AccessAnswer::Awaiter waiting{answer};
    const bool granted = co_await waiting;
    // Overtaken by a cancel (and perhaps a newer start): change nothing.
    if (alive.expired() || token != m_requestGeneration) {
        // m_starting stays as it is: the cancel has cleared it, and a newer start may have set it
        // again.
        throw failure("recording_cancelled", QStringLiteral("录音请求已取消。"));
    }
    if (!granted) {
        m_starting = false;
        throw failure("microphone_denied", QStringLiteral("麦克风权限未授权。"));
    }

    auto file = std::make_unique<KeltoWavWriter>(KeltoAudioCapture::kSampleRate, KeltoAudioCapture::kChannels);
    try {
        // Private from creation: the folder 0700, the file 0600.
        const QString folder = m_options.folder ? *m_options.folder : appDataEntry(QStringLiteral("Voice Input"));
        createPrivateFolders(folder);
        file->create(folder + QStringLiteral("/voice-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                     QStringLiteral(".wav"));
    } catch (const FileSystemError& error) {
        // Left set, it would make later starts fail as busy.
        m_starting = false;
        throw failure("recording_failed", describe(error));
    }
    // Declared after the file, so on a throw it is destroyed before its sink.
    std::unique_ptr<KeltoAudioCapture> capture = m_options.capture ? m_options.capture() : nullptr;
    if (!capture || !capture->start(file.get())) {
        if (capture) capture->stop();
        m_starting = false;
        // The file made so far stays, as a recording that never ran.
        finishQuietly(*file);
        throw failure("recording_failed", kDeviceMessage);
    }
    // Moving the pointers leaves the writer where it is, so the sink the capture holds stays
    // valid.
    m_capture = std::move(capture);
    m_file = std::move(file);
    m_recordingPath = m_file->path();
    m_starting = false;
    co_return Json{{"path", qStringToJson(*m_recordingPath)}};
}

Json KeltoAudioRecorder::stop() {
    if (!m_capture || !m_recordingPath) {
        throw failure("not_recording", QStringLiteral("当前没有正在录制的语音。"));
    }
    const QString path = *m_recordingPath;
    m_capture->stop();
    m_capture.reset();
    m_recordingPath.reset();
    // Taken out of the member first, so a failing finish still leaves the recorder ready for a new
    // start.
    const std::unique_ptr<KeltoWavWriter> file = std::move(m_file);
    try {
        file->finish();
    } catch (const FileSystemError& error) {
        // Never answered as a finished file when its sizes could not be written.
        throw failure("recording_failed", describe(error));
    }
    return Json{{"path", qStringToJson(path)}};
}

void KeltoAudioRecorder::cancel() {
    // Makes a start that is still waiting throw recording_cancelled when its answer comes.
    ++m_requestGeneration;
    m_starting = false;
    // The file stays on disk, finished, and is not answered.
    endRecording();
}

MethodHandler KeltoAudioRecorder::channelHandler(const std::shared_ptr<KeltoAudioRecorder>& recorder) {
    const std::weak_ptr<KeltoAudioRecorder> weak = recorder;
    return [weak](const QString& method, const Json&) -> QCoro::Task<Json> {
        // The strong reference lives in the coroutine frame and keeps the recorder alive while a
        // start waits.
        const auto self = weak.lock();
        if (method == QLatin1String("startRecording")) {
            if (!self) throw failure("recording_failed", kDeviceMessage);
            auto starting = self->start();
            Json value = co_await starting;
            co_return value;
        }
        if (method == QLatin1String("stopRecording")) {
            if (!self) throw failure("not_recording", QStringLiteral("当前没有正在录制的语音。"));
            co_return self->stop();
        }
        if (method == QLatin1String("cancelRecording")) {
            if (self) self->cancel();
            co_return Json();
        }
        throw MethodNotImplemented(QString::fromLatin1(kChannel), method);
    };
}

}  // namespace kelto
