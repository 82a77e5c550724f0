// kelto-foreground-control: one request as the only argument, JSON lines on
// standard output, exit status 0 whatever the outcome. An acquisition holds
// the foreground lease until the caller writes its "complete" line.

#include <QCoreApplication>

#include "tools/kelto_desktop_session.h"
#include "tools/kelto_driver_install.h"
#include "tools/kelto_foreground_lease.h"
#include "tools/kelto_foreground_protocol.h"

using namespace kelto;

int main(int argc, char** argv) {
    // Any other number of arguments is an empty, and so invalid, request.
    const QByteArray request = argc == 2 ? QByteArray(argv[1]) : QByteArray();
    // The session check speaks D-Bus, which wants an application object.
    QCoreApplication app(argc, argv);

    KeltoForegroundProtocol::Callbacks callbacks;
    callbacks.directory = [] { return KeltoForegroundLease::defaultDirectory(); };
    callbacks.sessionReady = [] { return KeltoDesktopSession::current().state() == KeltoDesktopSession::State::Ready; };
    callbacks.driverRunning = [] { return KeltoDriverInstall::isRunning(KeltoDriverInstall::defaultApplication()); };
    callbacks.receive = [] { return KeltoForegroundProtocol::receiveLine(); };
    callbacks.output = [](const Json& line) { KeltoForegroundProtocol::emitLine(line); };
    KeltoForegroundProtocol::run(request, callbacks);
    return 0;
}
