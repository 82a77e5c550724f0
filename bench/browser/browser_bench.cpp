// The in-app browser: the pointer router's cost per mouse move over a page
// (median of 10,000, goal ≤ 20 µs), the latency of a warm "navigate" of a
// local page (median of 20, goal ≤ 300 ms), a "snapshot" of a page of 5,000
// elements (median of 20, goal ≤ 150 ms) and an office page's largest
// "state" report from its post to the host's event (median of 20, goal
// ≤ 30 ms). Needs an X display.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "engine/method_channel.h"
#include "host/kelto_browser_host.h"
#include "host/kelto_glass_container_view.h"
#include "host/kelto_web_view.h"

using namespace kelto;

namespace {

// Takes a copy, so the caller's samples keep their order. With an even count it returns the upper
// of the two middle values: for 20 samples, index 10, the eleventh smallest. The list must not be
// empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs `task` to its end on a nested loop; false when it failed.
bool run(QCoro::Task<Json> task) {
    bool ok = false;
    bool done = false;
    QEventLoop loop;
    // The wrapper turns a thrown Failure into a false result and ends the loop on either path. It
    // refers to locals of run, which stay alive because run does not return before done is set.
    auto driver = [&](QCoro::Task<Json> t) -> QCoro::Task<> {
        try {
            co_await t;
            ok = true;
        } catch (const Failure& failure) {
            std::fprintf(stderr, "call failed: %s\n", qPrintable(failure.message()));
        }
        done = true;
        loop.quit();
    };
    auto driving = driver(std::move(task));
    // A task that finishes without suspending has already called quit, which has no effect on a
    // loop not yet running; entering exec then would wait forever.
    if (!done) loop.exec();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Both this attribute and the platform choice below must be set before QApplication is
    // constructed, as they are read while it starts up.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);

    // Each web site prints its port first.
    auto serve = [](QProcess& process, const char* script) {
        // Returns the port, or 0 when the process does not start, stays silent for ten seconds or
        // prints a first line that is not a number.
        process.setProgram(QStringLiteral("node"));
        process.setArguments({QStringLiteral(KELTO_SOURCE_DIR) + QLatin1Char('/') + QLatin1String(script)});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted(10'000)) return 0;
        // Output can arrive in pieces, so this waits for a whole line; reading earlier could cut
        // the port short.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10'000)) return 0;
        }
        return process.readLine().trimmed().toInt();
    };
    QProcess site;
    QProcess office;
    const int port = serve(site, "host/tests/pages/site.js");
    const int officePort = serve(office, "standins/office-page/server.js");
    // Exit code 2 means the measurement could not be made, as opposed to 1 for a missed goal.
    if (!port || !officePort) return 2;
    auto page = [port](const QString& path) { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); };

    QWidget window;
    window.resize(1000, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* container = new KeltoGlassContainerView(QRect(0, 0, 1000, 700), &window);
    layout->addWidget(container);
    auto* ui = new QWidget;
    KeltoGlassViewController glass(ui, container);
    glass.viewDidLoad();
    Messenger messenger;
    QElapsedTimer clock;
    std::optional<qint64> stateArrived;
    messenger.setHandler(ChannelSide::Interface, QStringLiteral("kelto/browser_host"),
                         [&](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
                             // The time is read on arrival, relative to the latest clock.start(),
                             // so each round has to restart the clock before it posts its report.
                             if (method == QLatin1String("officeEvent") && arguments.is_object() &&
                                 arguments.value("type", "") == "state") {
                                 stateArrived = clock.nsecsElapsed();
                             }
                             co_return Json();
                         });
    KeltoBrowserHost host(&messenger, container, ui);
    window.show();
    auto call = [&](const char* method, Json arguments) {
        return run(messenger.send(ChannelSide::Interface, QStringLiteral("kelto/browser_host"),
                                  QString::fromLatin1(method), std::move(arguments)));
    };
    call("create", Json{{"id", "b"}});
    call("layout", Json{{"x", 0}, {"y", 0}, {"w", 1000}, {"h", 700}, {"visible", true}});
    call("activate", Json{{"id", "b"}});
    call("input", Json{{"enabled", true}});
    // This untimed load does the first-time work, so that the navigations measured later are warm
    // ones.
    if (!call("navigate", Json{{"id", "b"}, {"url", page("/title?t=warm").toStdString()}})) return 2;

    // Mouse moves as Qt hands them to the interface on top.
    std::vector<double> moveMicros;
    moveMicros.reserve(10'000);
    for (int i = 0; i < 10'000; ++i) {
        // The two periods differ, so the moves sweep the page instead of repeating one diagonal: i
        // = 500 gives (600, 100) and i = 700 gives (100, 300). Every point stays inside the 1000
        // by 700 window.
        const QPointF local(100 + (i % 700), 100 + (i % 500));
        QMouseEvent move(QEvent::MouseMove, local, local, ui->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        clock.start();
        // sendEvent delivers synchronously, so the reading below covers the complete handling of
        // the move and no queueing.
        QCoreApplication::sendEvent(ui, &move);
        moveMicros.push_back(double(clock.nsecsElapsed()) / 1000.0);
        // Lets queued work run now and then, after the sample has been taken, so it is not counted
        // in a move.
        if (i % 500 == 0) QCoreApplication::processEvents();
    }

    std::vector<double> navigateMillis;
    for (int i = 0; i < 20; ++i) {
        clock.start();
        // The changing t gives each round a different address from the one before. The time runs
        // from sending the call until its reply.
        if (!call("navigate", Json{{"id", "b"}, {"url", page(QStringLiteral("/title?t=%1").arg(i)).toStdString()}})) {
            return 2;
        }
        navigateMillis.push_back(double(clock.nsecsElapsed()) / 1e6);
    }

    // The large page is loaded before the timing starts, so the samples hold the snapshot alone.
    if (!call("navigate", Json{{"id", "b"}, {"url", page("/buttons.html?n=5000").toStdString()}})) return 2;
    std::vector<double> snapshotMillis;
    for (int i = 0; i < 20; ++i) {
        clock.start();
        if (!call("snapshot", Json{{"id", "b"}})) return 2;
        snapshotMillis.push_back(double(clock.nsecsElapsed()) / 1e6);
    }

    // The state report: 262,144 two-byte characters, the bound in UTF-8.
    call("create", Json{{"id", "o"}});
    // The same origin string is given to officeConfigure and used to build the address, so the two
    // cannot drift apart.
    const QString officeOrigin = QStringLiteral("http://127.0.0.1:%1").arg(officePort);
    if (!call("officeConfigure", Json{{"id", "o"}, {"origin", officeOrigin.toStdString()}})) return 2;
    if (!call("navigate", Json{{"id", "o"}, {"url", (officeOrigin + "/kelto-office-host.html").toStdString()}})) {
        return 2;
    }
    QWebEnginePage* officePage = host.tab(QStringLiteral("o"))->page();
    // The string is built once and kept in the page, which leaves its construction out of the
    // timings. The closing 1 makes the script's result a small number instead of the long string.
    officePage->runJavaScript(QStringLiteral("window.__state = '\u00e9'.repeat(262144); 1"));
    std::vector<double> stateMillis;
    for (int i = 0; i < 21; ++i) {
        // Clears the previous round's arrival; otherwise the wait below would end at once with an
        // old time.
        stateArrived.reset();
        clock.start();
        // runJavaScript returns before the script has run, so the sample also includes handing
        // this short script to the page.
        officePage->runJavaScript(QStringLiteral("window.keltoStandIn.report('state', {state: window.__state}); 1"));
        // A separate timer limits the wait to ten seconds. The sample itself comes from the
        // handler, so the time this loop takes to notice the arrival is not added to it.
        QElapsedTimer wait;
        wait.start();
        while (!stateArrived && wait.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (!stateArrived) return 2;
        // The first warms the page's and the host's paths.
        if (i > 0) stateMillis.push_back(double(*stateArrived) / 1e6);
    }

    // Each list is full here, since a failed call or a missing report has already returned 2:
    // 10,000 moves and 20 samples for each of the others.
    const double moveMedian = median(moveMicros);
    const double navigateMedian = median(navigateMillis);
    const double snapshotMedian = median(snapshotMillis);
    const double stateMedian = median(stateMillis);
    std::printf("router: median %.2f µs per mouse move over a page (10,000; goal ≤ 20 µs)\n", moveMedian);
    std::printf("navigate: median %.1f ms for a warm local page (20; goal ≤ 300 ms)\n", navigateMedian);
    std::printf("snapshot: median %.1f ms for a page of 5,000 elements (20; goal ≤ 150 ms)\n", snapshotMedian);
    std::printf("state report: median %.1f ms from post to event for 524,288 bytes (20; goal ≤ 30 ms)\n", stateMedian);
    for (QProcess* process : {&site, &office}) {
        // Closes the process's standard input and gives it up to three seconds to exit; one still
        // running after that is killed when its QProcess is destroyed.
        process->closeWriteChannel();
        process->waitForFinished(3'000);
    }
    // A median exactly on its goal passes, and a single miss makes the exit code 1.
    return moveMedian <= 20.0 && navigateMedian <= 300.0 && snapshotMedian <= 150.0 && stateMedian <= 30.0 ? 0 : 1;
}
