#pragma once

// Text recognition with Tesseract 5: simplified Chinese and English, the LSTM
// engine, automatic page layout. Its own messages are silenced.

#include "tools/kelto_window_source.h"

namespace kelto {

class KeltoTesseractRecogniser : public KeltoTextRecogniser {
public:
    static constexpr const char* kLanguages = "chi_sim+eng";
    QString recognise(const QByteArray& png) override;
};

}  // namespace kelto
