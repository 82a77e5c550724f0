#pragma once

// Text recognition loaded only when a capture needs it: Tesseract brings
// some fifty libraries (curl, Kerberos, TLS, image codecs) whose loading
// would otherwise slow every listing and validation.

#include <QString>

#include <future>
#include <memory>

#include "tools/kelto_window_source.h"

namespace kelto {

class KeltoLazyRecogniser : public KeltoTextRecogniser {
public:
    // `modulePath`: the recognition module; by default
    // <program folder>/../lib/libkelto_tesseract.so.
    explicit KeltoLazyRecogniser(QString modulePath = defaultModulePath());
    ~KeltoLazyRecogniser() override;

    static QString defaultModulePath();
    // Throws a Failure when the module cannot be loaded; the module's own
    // failures pass through.
    QString recognise(const QByteArray& png) override;
    // Loads the module and starts its set-up on a thread of its own.
    void prepare() override;

private:
    void load();

    QString m_modulePath;
    std::unique_ptr<KeltoTextRecogniser> m_loaded;
    std::future<void> m_loading;
};

}  // namespace kelto
