// The main program: one window that hosts the interface library.

#include <QApplication>

#include "host/kelto_admission.h"
#include "host/kelto_lifecycle.h"
#include "host/kelto_platform_host.h"
#include "host/main_flutter_window.h"
#include "host/startup_fonts.h"

int main(int argc, char** argv) {
    // The web engine, and the GL context its pages share, come with the
    // first page.
    kelto::KeltoPlatformHost::prepareProcess();
    QApplication app(argc, argv);
    // On a thread of its own while the window is made and the interface loaded.
    kelto::startupfonts::prepare();
    QApplication::setApplicationName(QStringLiteral("Kelto"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kelto"));
    QApplication::setDesktopFileName(QStringLiteral(KELTO_BUNDLE_IDENTIFIER));
    // Closing the main window quits, as Linux desktops expect.
    QApplication::setQuitOnLastWindowClosed(true);

    kelto::MainFlutterWindow window(kelto::InterfaceLibrary::defaultPath(), kelto::keltoStartupSteps());
    QObject::connect(&window, &kelto::MainFlutterWindow::interfaceFailed, &app, [] { QApplication::exit(1); });
    // SIGTERM and SIGINT end the interface's work as a quit does, then exit 0.
    window.lifecycle()->installSignalHandlers();
    window.awakeFromNib();
    window.show();
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) kelto::MainFlutterWindow::scheduleUsableWindowFrameEnforcement();
    });
    kelto::MainFlutterWindow::scheduleUsableWindowFrameEnforcement();
    return app.exec();
}
