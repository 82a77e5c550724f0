// The audio module: capture from the default input through Qt Multimedia,
// kept out of the program so that its libraries load with the first
// recording, not at start.

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

#include "host/kelto_audio_capture.h"

namespace kelto {
namespace {

class QtAudioCapture final : public KeltoAudioCapture {
public:
    ~QtAudioCapture() override { QtAudioCapture::stop(); }

    bool start(QIODevice* sink) override {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) return false;
        QAudioFormat format;
        format.setSampleRate(kSampleRate);
        format.setChannelCount(kChannels);
        // Native byte order, little-endian on every machine Kelto runs on (the WAV file's own).
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) return false;
        m_source = std::make_unique<QAudioSource>(device, format);
        m_source->start(sink);
        if (m_source->error() != QAudio::NoError) {
            m_source.reset();
            return false;
        }
        return true;
    }

    void stop() override {
        if (!m_source) return;
        m_source->stop();
        m_source.reset();
    }

private:
    std::unique_ptr<QAudioSource> m_source;
};

}  // namespace
}  // namespace kelto

extern "C" Q_DECL_EXPORT kelto::KeltoAudioCapture* kelto_audio_capture() { return new kelto::QtAudioCapture(); }
