// Web guest figures: the page's own clock around 1,000 requests answered at
// once by the host (goal: median at most 5 ms), and a 24 MiB package
// accepted and its index served (goal: median at most 150 ms).

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "runner/kelto_kuv_view.h"
#include "runner/kuv_package_resources.h"

namespace {

using kelto::Json;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

const char* kRoundTrips = R"JS(
const post = (id, input) => window.webkit.messageHandlers.jorv.postMessage({id, method: 'query', input});
(async () => {
  const times = [];
  for (let i = 1; i <= 1000; ++i) {
    const start = performance.now();
    await post(i, {i});
    times.push(performance.now() - start);
  }
  await post(0, {times});
})();
)JS";

// Median milliseconds of the page's round trips, or a negative number.
double roundTrips() {
    std::optional<Json> times;
    auto bridge = kelto::JorvKuvBridge::create(
        [&](const QString& method, std::optional<Json> arguments, const kelto::JorvKuvReplyCallback& reply) {
            if (method != QLatin1String("request")) return;
            const Json& input = (*arguments)["request"]["input"];
            if (input.contains("times")) times = input["times"];
            reply(Json{{"ok", true}, {"value", nullptr}});
        });
    const Json package{{"assets", Json{{"ui.js", kRoundTrips}}}};
    kelto::KeltoKuvView view(bridge, Json{{"sessionId", "bench"}, {"package", package}});
    view.resize(400, 300);
    view.show();
    bridge->receive(QStringLiteral("start"), std::nullopt, [](const kelto::JorvKuvReply&) {});
    if (!spinUntil([&] { return times.has_value(); }, 120000)) return -1;
    std::vector<double> values;
    for (const auto& t : *times) values.push_back(t.get<double>());
    return values.size() == 1000 ? median(values) : -1;
}

// Median milliseconds to accept a package of 24 MiB in 1 KiB assets and serve its index.
double largePackage() {
    Json assets = Json::object();
    const std::string text(1024, 'x');
    for (int i = 0; i < 24 * 1024; ++i) assets["a/" + std::to_string(i) + ".js"] = text;
    const Json package{{"title", "大"}, {"assets", std::move(assets)}};
    std::vector<double> values;
    for (int run = 0; run < 9; ++run) {
        QElapsedTimer timer;
        timer.start();
        const kelto::KuvPackageResources resources(package);
        const auto index = resources.serve(resources.indexUrl());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!index || resources.paths().size() != 24 * 1024 + 1) return -1;
        values.push_back(ms);
    }
    return median(values);
}

}  // namespace

int main(int argc, char** argv) try {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    kelto::registerJorvKuvScheme();
    std::vector<char*> arguments(argv, argv + argc);
    for (const char* extra : kelto::KeltoKuvView::engineSwitches()) arguments.push_back(const_cast<char*>(extra));
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    QApplication app(count, arguments.data());

    const double trip = roundTrips();
    const double package = largePackage();
    std::printf(
        "jorvguest: page round trip median %.3f ms (goal <= 5), 24 MiB package accepted and index served "
        "median %.1f ms (goal <= 150)\n",
        trip, package);
    return trip >= 0 && trip <= 5 && package >= 0 && package <= 150 ? 0 : 1;
} catch (const std::exception& failure) {
    // A failure ends the benchmark with its message rather than an abort.
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
}
