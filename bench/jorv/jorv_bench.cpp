// The Jorv window host with the fake runner on the real pipe: "app.open"
// until its nil answer, ten times with the same instance (its bundle kept,
// as a reopened app finds it; goal: median at most 150 ms), and a guest
// request relayed from the runner to the interface and back, 1,000 one after
// another, timed in the runner (goal: median at most 1 ms).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "engine/method_channel.h"
#include "host/kelto_jorv_runner_process.h"
#include "host/kelto_jorv_window_host.h"

namespace {

using kelto::Json;

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// One call from the interface side, waited for; none when it failed.
std::optional<Json> call(kelto::Messenger& messenger, const QString& channel, const QString& method,
                         const Json& arguments) {
    std::optional<Json> answer;
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            auto sending = messenger.send(kelto::ChannelSide::Interface, channel, method, arguments);
            answer = co_await sending;
        } catch (const kelto::Failure& failure) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(method), qPrintable(failure.toString()));
        }
        done = true;
    };
    auto task = run();
    spinUntil([&] { return done; }, 30000);
    return answer;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Json openArguments(qint64 windowId) {
    Json arguments = Json::object();
    arguments["windowId"] = windowId;
    arguments["sessionId"] = "s";
    arguments["instanceId"] = "bench";
    arguments["title"] = "日历";
    arguments["package"] = Json::object();
    return arguments;
}

Json windowIdOnly(qint64 id) {
    Json arguments = Json::object();
    arguments["windowId"] = id;
    return arguments;
}

}  // namespace

int main(int argc, char** argv) try {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    kelto::KeltoJorvRemoteApp::Folders folders;
    folders.resources = dir.path() + QStringLiteral("/Resources");
    folders.applicationSupport = dir.path() + QStringLiteral("/Application Support");
    folders.bundleIdentifier = QStringLiteral("bench.kelto.host");
    QDir().mkpath(folders.resources + QStringLiteral("/KeltoRuntime/bin"));
    QFile::link(QStringLiteral(KELTO_BINARY_DIR "/bin/jorv-fake-runner"),
                folders.resources + QStringLiteral("/KeltoRuntime/bin/kelto-jorv-app"));

    kelto::Messenger messenger;
    kelto::KeltoJorvWindowHost::Options options;
    options.folders = folders;
    auto host = std::make_unique<kelto::KeltoJorvWindowHost>(&messenger, options);
    const QString windows = QStringLiteral("kelto/jorv_windows");

    // The first open writes the bundle; the measured ones find it.
    if (!call(messenger, windows, QStringLiteral("app.open"), openArguments(1))) return 1;
    call(messenger, windows, QStringLiteral("app.close"), windowIdOnly(1));
    std::vector<double> opens;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!call(messenger, windows, QStringLiteral("app.open"), openArguments(2))) return 1;
        opens.push_back(double(timer.nsecsElapsed()) / 1e6);
        call(messenger, windows, QStringLiteral("app.close"), windowIdOnly(2));
    }
    const double openMs = median(opens);

    // The relayed guest requests: the interface answers at once.
    if (!call(messenger, windows, QStringLiteral("app.open"), openArguments(3))) return 1;
    kelto::MethodChannel(QStringLiteral("kelto/kuv/3"), &messenger, kelto::ChannelSide::Interface)
        .setMethodCallHandler([](const QString&, const Json&) -> QCoro::Task<Json> { co_return Json(true); });
    Json count = Json::object();
    count["count"] = 1000;
    const auto measured = call(messenger, QStringLiteral("kelto/kuv/3"), QStringLiteral("pingpong"), count);
    if (!measured || !measured->is_object()) return 1;
    const double relayMs = double((*measured)["medianMicros"].get<qint64>()) / 1000.0;
    call(messenger, windows, QStringLiteral("closeAll"), nullptr);
    host.reset();
    spinUntil([] { return kelto::KeltoJorvRunnerProcess::unreaped() == 0; }, 10000);

    std::printf("app.open to nil: median %.1f ms over 10 (goal <= 150 ms)\n", openMs);
    std::printf("relayed guest request: median %.3f ms over 1000 (goal <= 1 ms)\n", relayMs);
    return openMs <= 150 && relayMs <= 1.0 ? 0 : 1;
} catch (const std::exception& failure) {
    // A failure ends the benchmark with its message rather than an abort.
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
}
