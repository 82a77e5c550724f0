#include "tools/kelto_tesseract_recogniser.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>
#include <memory>

#include "engine/failure.h"

namespace kelto {

namespace {

[[noreturn]] void recognitionFailure(const QString& message) { throw Failure(QStringLiteral("ocr_failed"), message); }

// Debian's Tesseract runs its network on OpenMP teams of up to four busy
// threads; beside other work on the machine that made one page take 44 s
// instead of 2 s. One thread it is, when the OpenMP runtime is loaded. The
// setting belongs to the calling thread, so every thread that runs the
// engine makes it. The runtime came in with Tesseract, possibly into a local
// scope (this module is opened on demand), so it is looked up by name.
void runSingleThreaded() {
    using SetLevels = void (*)(int);
    void* runtime = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!runtime) return;
    if (auto set = reinterpret_cast<SetLevels>(::dlsym(runtime, "omp_set_max_active_levels"))) set(0);
    ::dlclose(runtime);
}

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};

}  // namespace

KeltoTesseractRecogniser::KeltoTesseractRecogniser() = default;

KeltoTesseractRecogniser::~KeltoTesseractRecogniser() {
    if (m_setUp.valid()) m_setUp.wait();
    if (m_api) m_api->End();
}

void KeltoTesseractRecogniser::setUp() {
    setMsgSeverity(L_SEVERITY_NONE);
    runSingleThreaded();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Tesseract prints warnings and progress through its debug file.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(nullptr, kLanguages, tesseract::OEM_LSTM_ONLY) != 0) {
        recognitionFailure(
            QStringLiteral("Text recognition could not load the languages %1.").arg(QLatin1String(kLanguages)));
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    // Chinese text has no spaces between its characters.
    api->SetVariable("preserve_interword_spaces", "1");
    m_api = std::move(api);
}

void KeltoTesseractRecogniser::prepare() {
    if (m_ready || m_setUp.valid()) return;
    m_setUp = std::async(std::launch::async, [this] { setUp(); });
}

QString KeltoTesseractRecogniser::recognise(const QByteArray& png) {
    if (!m_ready) {
        if (m_setUp.valid()) {
            std::future<void> pending = std::move(m_setUp);
            pending.get();  // its failure is this call's failure
        } else {
            setUp();
        }
        m_ready = true;
    }
    runSingleThreaded();
    std::unique_ptr<Pix, PixDeleter> pix(
        pixReadMem(reinterpret_cast<const l_uint8*>(png.constData()), size_t(png.size())));
    if (!pix) recognitionFailure(QStringLiteral("The captured image cannot be decoded for text recognition."));
    m_api->SetImage(pix.get());
    if (m_api->Recognize(nullptr) != 0) {
        m_api->Clear();
        recognitionFailure(QStringLiteral("Text recognition failed."));
    }

    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text) continue;
            const QString line = QString::fromUtf8(text.get()).trimmed();
            if (!line.isEmpty()) lines << line;
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    m_api->Clear();  // drops this image's results; the models stay
    return lines.join(QLatin1Char('\n'));
}

}  // namespace kelto

// The module's one entry point, found by KeltoLazyRecogniser.
extern "C" __attribute__((visibility("default"))) kelto::KeltoTextRecogniser* keltoCreateTesseractRecogniser() {
    return new kelto::KeltoTesseractRecogniser();
}
