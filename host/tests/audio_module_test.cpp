// The audio module: opened by the first capture, or missing.

#include <gtest/gtest.h>

#include <QBuffer>

#include "host/kelto_audio_capture.h"

using namespace kelto;

TEST(AudioModule, TheBuiltModuleMakesCapturesAndAMissingOneNone) {
    const KeltoAudioCapture::Factory built = KeltoAudioCapture::fromModule(KeltoAudioCapture::modulePath());
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<KeltoAudioCapture> capture = built();
        ASSERT_TRUE(capture) << i;
        // Without an input device it refuses to start; either way it stops.
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        capture->start(&sink);
        capture->stop();
    }
    const KeltoAudioCapture::Factory missing =
        KeltoAudioCapture::fromModule(QStringLiteral("/nonexistent/libkelto_audio.so"));
    EXPECT_FALSE(missing());
    EXPECT_FALSE(missing());
}
