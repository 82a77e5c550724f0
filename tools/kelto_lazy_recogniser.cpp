#include "tools/kelto_lazy_recogniser.h"

#include <QCoreApplication>
#include <QLibrary>

#include "engine/failure.h"

namespace kelto {

KeltoLazyRecogniser::KeltoLazyRecogniser(QString modulePath) : m_modulePath(std::move(modulePath)) {}

// A set-up still running is waited for: the module's code must stay.
KeltoLazyRecogniser::~KeltoLazyRecogniser() {
    if (m_loading.valid()) m_loading.wait();
}

QString KeltoLazyRecogniser::defaultModulePath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libkelto_tesseract.so");
}

void KeltoLazyRecogniser::load() {
    if (m_loaded) return;
    // Kept loaded until the process ends: the recogniser's code lives there.
    QLibrary module(m_modulePath);
    using Create = KeltoTextRecogniser* (*)();
    const auto create = reinterpret_cast<Create>(module.resolve("keltoCreateTesseractRecogniser"));
    if (!create) {
        throw Failure(QStringLiteral("ocr_failed"),
                      QStringLiteral("Text recognition cannot be loaded: %1").arg(module.errorString()));
    }
    m_loaded.reset(create());
}

void KeltoLazyRecogniser::prepare() {
    if (m_loading.valid() || m_loaded) return;
    // Loading some fifty libraries is worth doing beside the grab too.
    m_loading = std::async(std::launch::async, [this] {
        load();
        m_loaded->prepare();
    });
}

QString KeltoLazyRecogniser::recognise(const QByteArray& png) {
    if (m_loading.valid()) {
        std::future<void> loading = std::move(m_loading);
        loading.get();  // a failure to load is this call's failure
    }
    load();
    return m_loaded->recognise(png);
}

}  // namespace kelto
