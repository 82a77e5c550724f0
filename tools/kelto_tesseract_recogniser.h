#pragma once

// Text recognition with Tesseract 5: simplified Chinese and English, the LSTM
// engine, automatic page layout. Its own messages are silenced.

#include <future>
#include <memory>

#include "tools/kelto_window_source.h"

namespace tesseract {
class TessBaseAPI;
}

namespace kelto {

class KeltoTesseractRecogniser final : public KeltoTextRecogniser {
public:
    static constexpr const char* kLanguages = "chi_sim+eng";
    KeltoTesseractRecogniser();
    ~KeltoTesseractRecogniser() override;
    // One engine, set up once, reads every image.
    QString recognise(const QByteArray& png) override;
    // Loads the models on a thread of its own.
    void prepare() override;

private:
    void setUp();

    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    std::future<void> m_setUp;
    bool m_ready = false;
};

}  // namespace kelto
