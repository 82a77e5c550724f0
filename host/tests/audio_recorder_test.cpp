// "wendrix/audio_recorder" with a microphone answer and a sample source the
// test controls.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include "engine/detach.h"
#include "engine/testing/test_support.h"
#include "host/kelto_audio_recorder.h"
#include "host/kelto_microphone_access.h"
#include "host/tests/channel_test_support.h"

using namespace kelto;
using namespace kelto::test;

namespace {

const QString kChannel = QStringLiteral("wendrix/audio_recorder");

// Answers only when the test says.
class HeldMicrophone final : public KeltoMicrophoneAccess {
public:
    // Requests still waiting for an answer, oldest first; the tests wait on its size to know that
    // a start has got this far.
    std::vector<std::function<void(bool)>> pending;
    int asked = 0;
    void request(std::function<void(bool)> answer) override {
        ++asked;
        pending.push_back(std::move(answer));
    }
    // Answers the oldest request, and needs at least one pending. The callback leaves the list
    // before it runs, so a new request made from inside it cannot disturb the removal.
    void answer(bool granted) {
        auto first = pending.front();
        pending.erase(pending.begin());
        first(granted);
    }
};

// Samples written by the test into the recorder's sink.
struct FedSource {
    // Set between a successful start and the stop; null otherwise, so a test can tell whether
    // samples have anywhere to go.
    QIODevice* sink = nullptr;
    bool refuses = false;
    int starts = 0;
    int stops = 0;
};

// The recorder owns the capture it is given, so the counters and the sink live in a shared
// FedSource that the test can still read once the capture is gone.
class FedCapture final : public KeltoAudioCapture {
public:
    explicit FedCapture(std::shared_ptr<FedSource> source) : m_source(std::move(source)) {}
    bool start(QIODevice* sink) override {
        ++m_source->starts;
        // A refused start is counted but leaves the sink unset, as if no device were there.
        if (m_source->refuses) return false;
        m_source->sink = sink;
        return true;
    }
    void stop() override {
        ++m_source->stops;
        m_source->sink = nullptr;
    }

private:
    std::shared_ptr<FedSource> m_source;
};

// WAV header numbers are little-endian whatever the machine; `at` must leave the whole number
// inside the bytes.
quint32 u32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 u16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

// Puts a real recorder behind the host side of an in-process messenger, and makes its calls from
// the interface side, so the tests see the answers and error codes the interface would get.
class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        KeltoAudioRecorder::Options options;
        options.microphone = m_microphone;
        options.capture = [source = m_source] { return std::make_unique<FedCapture>(source); };
        m_recorder = std::make_shared<KeltoAudioRecorder>(options);
        // The channel object ends with this statement; later calls rely on the messenger keeping
        // the handler.
        MethodChannel(kChannel, &m_messenger, ChannelSide::Host)
            .setMethodCallHandler(KeltoAudioRecorder::channelHandler(m_recorder));
        m_folder = m_home.path() + "/.local/share/WendrixFlutter/Voice Input";
    }

    // Starts a call without waiting for it; its answer lands in `into`.
    void startCall(const QString& method, std::optional<ChannelAnswer>* into) {
        // A coroutine without captures: its arguments are copied into its frame, whereas captures
        // would be lost with the lambda when startCall() returns. `into` must live until the
        // answer arrives.
        auto run = [](Messenger* messenger, QString method, std::optional<ChannelAnswer>* into) -> QCoro::Task<void> {
            ChannelAnswer answer;
            try {
                auto call = messenger->send(ChannelSide::Interface, kChannel, method, nullptr);
                answer.value = co_await call;
            } catch (const ChannelError& e) {
                // On an error `value` stays empty, which is how callers tell a failure from a null
                // answer.
                answer.code = e.code();
                answer.message = e.message();
            }
            *into = answer;
        };
        detach(run(&m_messenger, method, into), "test call");
    }
    ChannelAnswer call(const QString& method) { return callChannel(m_messenger, kChannel, method); }

    // A start through to its answer, the microphone answering `granted`.
    ChannelAnswer answeredStart(bool granted) {
        std::optional<ChannelAnswer> answer;
        startCall("startRecording", &answer);
        // The start has to reach the microphone before it can be answered, as answer() needs a
        // pending request.
        EXPECT_TRUE(spinUntil([&] { return !m_microphone->pending.empty(); }));
        m_microphone->answer(granted);
        EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }));
        // If the wait ran out, an empty answer goes back and the caller's own checks fail, instead
        // of an empty optional being read.
        return answer.value_or(ChannelAnswer{});
    }
    // An empty path stands for a failed start.
    QString started() {
        const ChannelAnswer answer = answeredStart(true);
        return answer.value ? jsonToQString(answer.value->value("path", "")) : QString();
    }

    // Declared first and so destroyed last: the temporary home outlasts the recorder and the
    // messenger.
    TempHome m_home;
    QString m_folder;
    std::shared_ptr<HeldMicrophone> m_microphone = std::make_shared<HeldMicrophone>();
    std::shared_ptr<FedSource> m_source = std::make_shared<FedSource>();
    std::shared_ptr<KeltoAudioRecorder> m_recorder;
    Messenger m_messenger;
};

}  // namespace

TEST_F(Recorder, ARecordingIsAPrivateSixteenKilohertzMonoWav) {
    const QString path = started();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).path(), m_folder);
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("voice-"));
    EXPECT_TRUE(path.endsWith(".wav"));
    // Private from its first byte, folder and file.
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(fileMode(m_folder), 0700);
    // The refused second start leaves the running recording alone; the stop below still returns
    // the first path.
    EXPECT_EQ(call("startRecording").code, "recording_busy");
    EXPECT_EQ(call("startRecording").message, "已有录音正在启动或进行中。");

    ASSERT_TRUE(m_source->sink);
    QByteArray samples;
    // 1600 samples are 3200 bytes, a tenth of a second at 16 kHz. The values run from -8000 to
    // 1599 * 17 - 8000 = 19183, so both signs occur and none overflows 16 bits.
    for (int i = 0; i < 1600; ++i) {
        char sample[2];
        qToLittleEndian(qint16(i * 17 - 8000), sample);
        samples.append(sample, 2);
    }
    // Two writes of 1000 and 2200 bytes must end up as one unbroken data block.
    m_source->sink->write(samples.left(1000));
    m_source->sink->write(samples.mid(1000));
    EXPECT_EQ(call("stopRecording").value, (Json{{"path", qStringToJson(path)}}));
    EXPECT_EQ(m_source->stops, 1);

    const QByteArray wav = readFile(path);
    ASSERT_EQ(wav.size(), 44 + samples.size());
    EXPECT_EQ(wav.left(4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 + 3200 - 8 = 3236, which is 36 + 3200.
    EXPECT_EQ(u32(wav, 4), quint32(36 + samples.size()));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(wav, 16), 16u);
    EXPECT_EQ(u16(wav, 20), 1);  // linear PCM
    EXPECT_EQ(u16(wav, 22), 1);  // mono
    EXPECT_EQ(u32(wav, 24), 16000u);
    // Bytes per second: 16000 samples of 2 bytes on one channel.
    EXPECT_EQ(u32(wav, 28), 32000u);
    EXPECT_EQ(u16(wav, 32), 2);
    EXPECT_EQ(u16(wav, 34), 16);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(u32(wav, 40), quint32(samples.size()));
    EXPECT_EQ(wav.mid(44), samples);

    const ChannelAnswer again = call("stopRecording");
    EXPECT_EQ(again.code, "not_recording");
    EXPECT_EQ(again.message, "当前没有正在录制的语音。");
}

TEST_F(Recorder, ACancelOvertakesAStartThatWaitsForTheMicrophone) {
    std::optional<ChannelAnswer> first;
    startCall("startRecording", &first);
    ASSERT_TRUE(spinUntil([&] { return !m_microphone->pending.empty(); }));
    // A start that still waits for the microphone already counts as busy.
    EXPECT_EQ(call("startRecording").code, "recording_busy");
    // Waiting for the answer is not recording.
    EXPECT_EQ(call("stopRecording").code, "not_recording");
    EXPECT_EQ(call("cancelRecording").value, Json());
    // A newer start is accepted while the older answer is still out.
    std::optional<ChannelAnswer> second;
    startCall("startRecording", &second);
    ASSERT_TRUE(spinUntil([&] { return m_microphone->pending.size() == 2; }));
    // This goes to the older, cancelled start. The late grant must neither revive it nor open the
    // capture, hence no starts, and must not touch the newer request.
    m_microphone->answer(true);
    ASSERT_TRUE(spinUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first->code, "recording_cancelled");
    EXPECT_EQ(first->message, "录音请求已取消。");
    EXPECT_EQ(m_source->starts, 0);
    m_microphone->answer(true);
    ASSERT_TRUE(spinUntil([&] { return second.has_value(); }));
    ASSERT_TRUE(second->value) << describe(*second);
    EXPECT_TRUE(m_recorder->recording());
}

TEST_F(Recorder, CancelStopsARecordingAndKeepsItsFile) {
    const QString path = started();
    ASSERT_TRUE(m_source->sink);
    m_source->sink->write(QByteArray(320, '\x01'));
    EXPECT_EQ(call("cancelRecording").value, Json());
    EXPECT_FALSE(m_recorder->recording());
    EXPECT_EQ(call("stopRecording").code, "not_recording");
    // The file stays, finished.
    const QByteArray wav = readFile(path);
    // The data size in the header matches the 320 bytes written, so a cancel completes the header
    // just as a stop does.
    EXPECT_EQ(wav.size(), 44 + 320);
    EXPECT_EQ(u32(wav, 40), 320u);
    // Cancel always succeeds.
    EXPECT_EQ(call("cancelRecording").value, Json());
}

TEST_F(Recorder, DeniedMicrophoneAndMissingDevice) {
    const ChannelAnswer denied = answeredStart(false);
    EXPECT_EQ(denied.code, "microphone_denied");
    EXPECT_EQ(denied.message, "麦克风权限未授权。");
    // No folder yet: it is made after the microphone is granted, so a refusal leaves no trace on
    // disk.
    EXPECT_FALSE(QFileInfo::exists(m_folder));

    // A later start asks again; without a device it fails and stores nothing.
    m_source->refuses = true;
    const ChannelAnswer failed = answeredStart(true);
    EXPECT_EQ(m_microphone->asked, 2);
    EXPECT_EQ(failed.code, "recording_failed");
    EXPECT_EQ(failed.message, "无法启动录音，请检查麦克风设备。");
    EXPECT_FALSE(m_recorder->recording());
    EXPECT_EQ(call("stopRecording").code, "not_recording");

    // A folder that cannot be made answers the system's words.
    m_source->refuses = false;
    // A plain file under the folder's name makes creating the folder fail. Whatever an earlier
    // start left there has to go first, or the file could not be written.
    QDir(m_folder).removeRecursively();
    writeFile(m_folder, "a file in the folder's place");
    const ChannelAnswer noFolder = answeredStart(true);
    EXPECT_EQ(noFolder.code, "recording_failed");
    EXPECT_TRUE(noFolder.message.startsWith("Cannot create")) << noFolder.message.toStdString();
    EXPECT_TRUE(callChannel(m_messenger, kChannel, "pauseRecording").notImplemented);
}
