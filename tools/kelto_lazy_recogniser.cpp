#include "tools/kelto_lazy_recogniser.h"

#include <QCoreApplication>
#include <QLibrary>

#include "engine/failure.h"

namespace kelto {

KeltoLazyRecogniser::KeltoLazyRecogniser(QString modulePath) : m_modulePath(std::move(modulePath)) {}

KeltoLazyRecogniser::~KeltoLazyRecogniser() = default;

QString KeltoLazyRecogniser::defaultModulePath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libkelto_tesseract.so");
}

QString KeltoLazyRecogniser::recognise(const QByteArray& png) {
    if (!m_loaded) {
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
    return m_loaded->recognise(png);
}

}  // namespace kelto
