// The in-app browser: the pointer router's cost per mouse move over a page
// (median of 10,000, goal ≤ 20 µs), the latency of a warm "navigate" of a
// local page (median of 20, goal ≤ 300 ms) and a "snapshot" of a page of
// 5,000 elements (median of 20, goal ≤ 150 ms). Needs an X display.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "engine/method_channel.h"
#include "host/kelto_browser_host.h"
#include "host/kelto_glass_container_view.h"

using namespace kelto;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs `task` to its end on a nested loop; false when it failed.
bool run(QCoro::Task<Json> task) {
    bool ok = false;
    bool done = false;
    QEventLoop loop;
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
    if (!done) loop.exec();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);

    QProcess site;
    site.setProgram(QStringLiteral("node"));
    site.setArguments({QStringLiteral(KELTO_SOURCE_DIR "/host/tests/pages/site.js")});
    site.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    site.start();
    if (!site.waitForStarted(10'000)) return 2;
    while (!site.canReadLine()) {
        if (!site.waitForReadyRead(10'000)) return 2;
    }
    const int port = site.readLine().trimmed().toInt();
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
    messenger.setHandler(ChannelSide::Interface, QStringLiteral("kelto/browser_host"),
                         [](const QString&, const Json&) -> QCoro::Task<Json> { co_return Json(); });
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
    if (!call("navigate", Json{{"id", "b"}, {"url", page("/title?t=warm").toStdString()}})) return 2;

    // Mouse moves as Qt hands them to the interface on top.
    std::vector<double> moveMicros;
    moveMicros.reserve(10'000);
    QElapsedTimer clock;
    for (int i = 0; i < 10'000; ++i) {
        const QPointF local(100 + (i % 700), 100 + (i % 500));
        QMouseEvent move(QEvent::MouseMove, local, local, ui->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        clock.start();
        QCoreApplication::sendEvent(ui, &move);
        moveMicros.push_back(double(clock.nsecsElapsed()) / 1000.0);
        if (i % 500 == 0) QCoreApplication::processEvents();
    }

    std::vector<double> navigateMillis;
    for (int i = 0; i < 20; ++i) {
        clock.start();
        if (!call("navigate", Json{{"id", "b"}, {"url", page(QStringLiteral("/title?t=%1").arg(i)).toStdString()}})) {
            return 2;
        }
        navigateMillis.push_back(double(clock.nsecsElapsed()) / 1e6);
    }

    if (!call("navigate", Json{{"id", "b"}, {"url", page("/buttons.html?n=5000").toStdString()}})) return 2;
    std::vector<double> snapshotMillis;
    for (int i = 0; i < 20; ++i) {
        clock.start();
        if (!call("snapshot", Json{{"id", "b"}})) return 2;
        snapshotMillis.push_back(double(clock.nsecsElapsed()) / 1e6);
    }

    const double moveMedian = median(moveMicros);
    const double navigateMedian = median(navigateMillis);
    const double snapshotMedian = median(snapshotMillis);
    std::printf("router: median %.2f µs per mouse move over a page (10,000; goal ≤ 20 µs)\n", moveMedian);
    std::printf("navigate: median %.1f ms for a warm local page (20; goal ≤ 300 ms)\n", navigateMedian);
    std::printf("snapshot: median %.1f ms for a page of 5,000 elements (20; goal ≤ 150 ms)\n", snapshotMedian);
    site.closeWriteChannel();
    site.waitForFinished(3'000);
    return moveMedian <= 20.0 && navigateMedian <= 300.0 && snapshotMedian <= 150.0 ? 0 : 1;
}
