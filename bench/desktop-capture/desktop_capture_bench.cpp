// capture_window of a 1280×800 window with 20 lines of text, split into the
// grab, the PNG and the recognition, and end to end through the tool; then
// list_windows with 40 windows on the screen. Goals: capture ≤ 3 s median,
// listing ≤ 150 ms median.

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <sys/resource.h>
#include <cstdlib>
#include <unistd.h>

#include "tools/kelto_desktop_capture.h"
#include "tools/kelto_lazy_recogniser.h"
#include "tools/kelto_x11_window_source.h"
#include "tools/tests/tool_test_support.h"

using namespace kelto;
using namespace kelto::test;

namespace {

// Takes a copy, since sorting reorders it. With an even count it returns the upper of the two
// middle values: for 10 runs that is v[5], the sixth smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The callable's own result is dropped, so callers pass lambdas that store what they need through
// reference captures.
template <typename F>
double timeMs(F&& fn) {
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e6;
}

// Waits for the app's first line of output, drops its first word and leaves the rest in ids.
// Returns null if the line does not come in time. The caller must hold the returned pointer for as
// long as it needs the windows.
std::unique_ptr<Child> startApp(const QStringList& arguments, QList<QByteArray>* ids) {
    ChildOptions options;
    options.keepInputOpen = true;
    options.environment = QProcessEnvironment::systemEnvironment();
    // Overrides any platform inherited from the environment, so the app opens real X11 windows
    // that the window source can find.
    options.environment->insert("QT_QPA_PLATFORM", "xcb");
    auto app = std::make_unique<Child>(program(QStringLiteral("kelto-desktop-test-app")), arguments, options);
    if (!app->waitForLines(1, 30000)) return nullptr;
    *ids = app->output().trimmed().split(' ');
    ids->removeFirst();
    return app;
}

// RUSAGE_CHILDREN counts only children that have ended and been waited for, so a test app still
// running adds nothing. Seconds and microseconds both become milliseconds: 1 s and 500,000 µs give
// 1500.
double childCpuMs() {
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The tool's answer; `cpuMs` gets the processor time it used (user and system).
Json runTool(const Json& request, double* cpuMs) {
    // The difference belongs to the tool alone only if no other child is reaped between the two
    // readings; main therefore keeps its test app alive across these calls.
    const double before = childCpuMs();
    const ChildResult result =
        runChild(program(QStringLiteral("kelto-desktop-capture")), {dumpJsonString(request)}, 60000);
    *cpuMs = childCpuMs() - before;
    const auto lines = jsonLines(result.out);
    // The empty object returned here has no "ok" member, so the callers' check treats silence as a
    // failed run.
    if (lines.empty()) {
        std::fprintf(stderr, "the tool answered nothing (%s, exit %d): %s\n", result.finished ? "finished" : "killed",
                     result.exitCode, result.err.constData());
        return Json::object();
    }
    return lines.value(0);
}

// getloadavg returns how many samples it filled in; -1 stands for no figure.
double loadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) try {
    QApplication app(argc, argv);
    if (qEnvironmentVariable("DISPLAY").isEmpty()) {
        std::fprintf(stderr, "desktop_capture_bench: run it under an X server (xvfb-run)\n");
        return 2;
    }
    const int runs = 5;
    TempHome home;
    LogindStandin logind;
    if (!logind.started()) {
        std::fprintf(stderr, "desktop_capture_bench: the logind stand-in did not start\n");
        return 2;
    }

    QList<QByteArray> ids;
    auto big = startApp({"--size", "1280x800", "--lines", "20", "--title", "Bench"}, &ids);
    if (!big) return 2;
    const quint32 windowId = ids.value(0).toUInt();

    KeltoX11WindowSource source;
    KeltoLazyRecogniser recogniser;
    DesktopWindow target;
    // Matched by the id the app printed, since the source may list other windows on the screen
    // too.
    for (const auto& w : source.windows()) {
        if (w.windowId == windowId) target = w;
    }
    const QSize size = KeltoDesktopCapture::captureSize(target.bounds.width(), target.bounds.height());
    std::vector<double> grab, png, ocr, whole, wholeCpu;
    QByteArray encoded;
    QString text;
    // Each stage feeds the next within a run: the image is encoded, and the encoded bytes are
    // recognised. The recogniser is shared by all runs, so any cost of its first use falls on one
    // sample, which a median of five absorbs.
    for (int i = 0; i < runs; ++i) {
        QImage image;
        grab.push_back(timeMs(
            [&] { image = source.capture(target).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }));
        png.push_back(timeMs([&] {
            encoded.clear();
            QBuffer buffer(&encoded);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            writer.setCompression(20);  // as the tool writes it
            writer.write(image);
        }));
        ocr.push_back(timeMs([&] { text = recogniser.recognise(encoded); }));
    }
    // The path is left out here because it changes with each run.
    Json request{{"operation", "capture_window"},
                 {"window_id", windowId},
                 {"pid", big->processId()},
                 {"bundle_id", "ai.zemtrel.kelto.desktop-test"}};
    int lines = 0;
    QString firstLines;
    // Every run starts the tool as a new process, so unlike the stages above these times include
    // its start-up.
    for (int i = 0; i < runs; ++i) {
        request["path"] = home.file(QStringLiteral("bench/%1.png").arg(i)).toStdString();
        Json answer;
        double cpu = 0;
        whole.push_back(timeMs([&] { answer = runTool(request, &cpu); }));
        wholeCpu.push_back(cpu);
        // A missing "ok" counts as false.
        if (answer.value("ok", false) != true) {
            std::fprintf(stderr, "capture failed: %s\n", dumpJson(answer).c_str());
            return 1;
        }
        const QString text = QString::fromStdString(answer.at("target").at("visible_text").get<std::string>());
        // Newlines plus one: text with 19 newlines counts as 20 lines. Only the last run's count
        // and opening lines are printed.
        lines = int(text.count('\n')) + 1;
        firstLines = text.section(QLatin1Char('\n'), 0, 2);
    }
    std::printf("capture_window 1280x800 (%dx%d px, %d lines read, %d runs, median ms):\n", size.width(), size.height(),
                lines, runs);
    std::printf("  grab and scale   %8.1f\n", median(grab));
    std::printf("  PNG encode       %8.1f  (%lld bytes)\n", median(png), static_cast<long long>(encoded.size()));
    std::printf("  recognition      %8.1f\n", median(ocr));
    std::printf("  tool end to end  %8.1f  (goal <= 3000; %.1f ms of processor time)\n", median(whole),
                median(wholeCpu));
    std::printf("  first lines read: %s\n", firstLines.toUtf8().replace('\n', " | ").constData());
    // Releases the first app before the listing part, so its window is not meant to be among those
    // listed and its processor time falls outside the tool's readings.
    big.reset();

    QList<QByteArray> many;
    // The ids go unused, but forty must stay in scope until the loop below is done.
    auto forty = startApp({"--windows", "40", "--size", "320x200"}, &many);
    if (!forty) return 2;
    std::vector<double> listing, listingTool, listingCpu;
    std::size_t listed = 0;
    for (int i = 0; i < 10; ++i) {
        // The in-process listing is timed beside the tool's, so the gap between the two medians
        // shows what the separate process costs.
        listing.push_back(timeMs([&] { listed = source.windows().size(); }));
        Json answer;
        double cpu = 0;
        listingTool.push_back(timeMs([&] { answer = runTool(Json{{"operation", "list_windows"}}, &cpu); }));
        listingCpu.push_back(cpu);
        if (answer.value("ok", false) != true) {
            std::fprintf(stderr, "list_windows failed: %s\n", dumpJson(answer).c_str());
            return 1;
        }
    }
    std::printf("list_windows with %zu windows (10 runs, median ms):\n", listed);
    std::printf("  window list      %8.1f\n", median(listing));
    std::printf("  tool end to end  %8.1f  (goal <= 150; %.1f ms of processor time)\n", median(listingTool),
                median(listingCpu));
    // Context for reading the times on a busy machine; it has no part in the result.
    std::printf("load average %.1f on %d processors\n", loadAverage(), int(::sysconf(_SC_NPROCESSORS_ONLN)));
    // Only the two end-to-end medians decide; the stage times are informative.
    const bool met = median(whole) <= 3000 && median(listingTool) <= 150;
    return met ? 0 : 1;
} catch (const std::exception& failure) {
    // A failure ends the benchmark with its message rather than an abort.
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
}
