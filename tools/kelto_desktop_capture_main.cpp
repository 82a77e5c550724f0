// kelto-desktop-capture: one request as the only argument, one JSON answer on
// standard output; exit status 0 after a success, 1 after a failure.

#include <QCoreApplication>

#include "tools/kelto_desktop_capture.h"
#include "tools/kelto_logind_session_source.h"
#include "tools/kelto_lazy_recogniser.h"
#include "tools/kelto_tool_paths.h"
#include "tools/kelto_x11_window_source.h"

using namespace kelto;

int main(int argc, char** argv) {
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i) arguments << QByteArray(argv[i]);
    // Nothing here shows a window: the application object only carries D-Bus.
    QCoreApplication app(argc, argv);

    KeltoLogindSessionSource session;
    KeltoX11WindowSource windows;
    KeltoLazyRecogniser recogniser;
    KeltoDesktopCapture capture(session, windows, recogniser, toolpaths::bundleIdentifier());
    const auto answer = capture.handle(arguments);
    KeltoDesktopCapture::emitAnswer(answer.object);
    return answer.exitCode;
}
