// The one-shot command runner's own cost: the median of 20 "memory_summary"
// commands through the controller minus the median of 20 bare starts of the
// stand-in fed the same request line (start, write, close, read, exit),
// taken in turns.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

#include "app/runtime/runtime_session_controller.h"

namespace {

using kelto::Json;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

const char kLine[] =
    R"({"command":"memory_summary","workspaceRoot":"/tmp","sessionId":"bench","model":"auto","limit":80,)"
    R"("focusLimit":8,"protocol_version":1})"
    "\n";

// `likeRunner`: with the runner's own set-up of the child (its own process
// group, killed with us), which forces fork() over Qt's faster start.
double bareStart(bool likeRunner = false) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    if (likeRunner) {
        process.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
    }
    process.setWorkingDirectory(QStringLiteral(KELTO_STANDIN_ROOT));
    process.start(QStringLiteral("node"), {QStringLiteral(KELTO_STANDIN_ROOT "/runtime/cli.js"),
                                           QStringLiteral("bridge"), QStringLiteral("--stdin")});
    process.waitForStarted();
    process.write(kLine);
    process.closeWriteChannel();
    process.waitForFinished(15000);
    const QByteArray output = process.readAllStandardOutput();
    if (!output.contains("memory_summary")) std::fprintf(stderr, "a bare start gave no answer\n");
    return double(timer.nsecsElapsed()) / 1e6;
}

double command(kelto::RuntimeSessionController& controller) {
    bool done = false;
    bool answered = false;
    QEventLoop loop;  // sleeps until the answer: a busy loop would take CPU from the runtime
    QElapsedTimer timer;
    timer.start();
    auto body = [&]() -> QCoro::Task<void> {
        auto loading =
            controller.loadMemorySummary(QStringLiteral("/tmp"), QStringLiteral("bench"), QStringLiteral("auto"));
        answered = (co_await loading).has_value();
        done = true;
        loop.quit();
    };
    auto task = body();
    if (!done) loop.exec();
    if (!answered) std::fprintf(stderr, "a command gave no answer\n");
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = 20;
    kelto::RuntimeSessionOptions options;
    options.bridgeRoot = QStringLiteral(KELTO_STANDIN_ROOT);
    options.prewarmEnabled = false;
    kelto::RuntimeSessionController controller(std::move(options));
    (void)bareStart();  // warm the file cache
    (void)command(controller);
    // Interleaved, so a change in the machine's load reaches both alike.
    std::vector<double> bares, commands, grouped;
    for (int i = 0; i < count; ++i) {
        bares.push_back(bareStart());
        commands.push_back(command(controller));
        grouped.push_back(bareStart(true));
    }
    const double bare = median(bares);
    const double commandMedian = median(commands);
    const double overhead = commandMedian - bare;
    std::printf("memory_summary median over %d: command %.1f ms, bare start %.1f ms, runner overhead %.1f ms\n", count,
                commandMedian, bare, overhead);
    std::printf("bare start with the runner's child set-up: %.1f ms\n", median(grouped));
    const bool met = overhead < 15.0;
    std::printf("goal: runner overhead under 15 ms — %s\n", met ? "met" : "missed");
    return met ? 0 : 1;
}
