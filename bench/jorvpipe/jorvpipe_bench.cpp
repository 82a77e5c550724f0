// "state" round trips between our parent end of the pipe and a real runner,
// one request at a time (goal: at least 5,000 per second), and one 30 MiB
// line through a real pipe (goal: delivered within 400 ms, peak memory
// growth at most twice the line, the peak reset through
// /proc/self/clear_refs before it).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/json_stream.h"
#include "runner/jorv_app_pipe.h"

// Measures a pipe connection in two ways, small requests to a spawned runner and one very long
// line written by a thread of this process, and then times the JSON parser alone. In both pipe
// tests messages arrive through the onMessage callback while spinUntil turns the main thread's
// event loop, so nothing is received unless that loop runs. Each measurement is taken three times
// and its median reported; the parser's figure is for comparison and does not affect the exit
// status.
extern char** environ;

namespace {

using kelto::JorvAppPipe;
using kelto::Json;

// The list must not be empty, since the middle element is read without a check.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The field name includes its colon. A line such as "VmRSS:   51200 kB" is cut after the name,
// trimmed and split at the space, which gives 51200; -1 means that the field could not be read.
long statusKiB(const char* field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

bool resetPeak() {
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Writing 5 sets the peak resident size, VmHWM, back to the current resident size, so a later
    // reading shows only what was reached since.
    return file.write("5") == 1;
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

// Round trips of "state" with a real runner, `count` one after another.
double roundTrips(int count) {
    int toChild[2];
    int fromChild[2];
    // The close-on-exec flag keeps the child from inheriting all four ends. The copies made onto
    // descriptors 0 and 1 lose the flag and are the ones it keeps.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const std::string program = KELTO_BINARY_DIR "/bin/kelto-jorv-app";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. While it held the writing end of fromChild, its own
    // reading end would never see the end of the stream.
    close(toChild[0]);
    close(fromChild[1]);

    auto pipe = JorvAppPipe::create(fromChild[0], toChild[1]);
    int answered = 0;
    bool ready = false;
    std::int64_t next = 0;
    QElapsedTimer timer;
    // Each reply triggers the next request, so there is only ever one on its way. "initialized"
    // starts the chain, other messages are ignored, and after the last counted reply nothing more
    // is sent.
    pipe->onMessage = [&](Json message) {
        if (message["type"] == "initialized") {
            ready = true;
        } else if (message["type"] == "reply") {
            ++answered;
        } else {
            return;
        }
        if (answered < count) pipe->send(Json{{"type", "state"}, {"id", ++next}});
    };
    pipe->start();
    pipe->send(Json{{"type", "initialize"}, {"arguments", {{"windowId", 1}, {"title", "Bench"}}}});
    if (!spinUntil([&] { return ready; }, 20000)) return -1;
    timer.start();
    // Replies handled in the same loop pass as "initialized" came before the clock started and
    // must not count. The request still on its way carries the chain on.
    answered = 0;
    if (!spinUntil([&] { return answered >= count; }, 120000)) return -1;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // The runner is asked to close and the request is drained before waitpid, which blocks until
    // the process has ended and collects its status.
    pipe->send(Json{{"type", "close"}, {"id", ++next}});
    pipe->drain(1000);
    int status = 0;
    waitpid(pid, &status, 0);
    pipe.reset();
    return count / seconds;
}

struct LargeLine {
    double ms = -1;
    double growthMiB = -1;
};

LargeLine largeLine(std::size_t bytes) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    // An "initialize" whose package carries one large asset.
    std::string line = R"({"type":"initialize","arguments":{"windowId":1,"package":{"assets":{"big.bin":")";
    const std::string tail = "\"}}}}\n";
    // The tail's newline is not counted in the size, hence the + 1: prefix, filler and tail
    // together make bytes + 1 characters. The size has to be larger than prefix and tail together.
    line.append(bytes - line.size() - tail.size() + 1, 'A');
    line += tail;

    auto pipe = JorvAppPipe::create(fds[0], open("/dev/null", O_WRONLY | O_CLOEXEC));
    bool delivered = false;
    std::size_t length = 0;
    pipe->onMessage = [&](Json message) {
        // Taking a reference avoids a second 30 MiB string, which would show up in the memory
        // growth being measured.
        length = message["arguments"]["package"]["assets"]["big.bin"].get_ref<const std::string&>().size();
        delivered = true;
    };
    pipe->start();
    QThread::msleep(50);
    // The line is already built here, so its own memory is in both the starting value and the peak
    // and cancels out in the difference.
    resetPeak();
    const long before = statusKiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    // A pipe holds far less than 30 MiB, so write blocks until the other end has read. Writing
    // from this thread would stop the event loop that does the reading.
    std::thread writer([&] {
        std::size_t offset = 0;
        while (offset < line.size()) {
            const ssize_t n = write(fds[1], line.data() + offset, line.size() - offset);
            if (n <= 0) break;
            offset += std::size_t(n);
        }
    });
    spinUntil([&] { return delivered; }, 60000);
    LargeLine result;
    result.ms = double(timer.nsecsElapsed()) / 1e6;
    const long peak = statusKiB("VmHWM:");
    // The thread uses the line and the descriptor, so it has to finish before the descriptor is
    // closed and the line goes out of scope.
    writer.join();
    close(fds[1]);
    result.growthMiB = double(peak - before) / 1024.0;
    if (length == 0) result.ms = -1;
    return result;
}

// The parse alone, from memory in 64 KiB pieces, for comparison.
double parseOnly(std::size_t bytes) {
    std::string text = "{\"a\":\"" + std::string(bytes, 'A') + "\"}";
    struct Source : kelto::JsonByteSource {
        std::string_view rest;
        std::string_view nextPiece() override {
            // substr shortens the last piece to what is left, and once everything has been handed
            // out the piece is empty. The pieces are views into text, which has to outlive the
            // parse.
            const std::string_view piece = rest.substr(0, 65536);
            rest.remove_prefix(piece.size());
            return piece;
        }
    } source;
    source.rest = text;
    QElapsedTimer timer;
    timer.start();
    const Json value = kelto::parseJsonStream(source);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    return value["a"].get_ref<const std::string&>().size() == bytes ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr std::size_t kLine = 30u << 20;
    std::vector<double> rates;
    rates.reserve(3);
    for (int i = 0; i < 3; ++i) rates.push_back(roundTrips(10000));
    std::vector<double> times;
    std::vector<double> growths;
    for (int i = 0; i < 3; ++i) {
        const LargeLine run = largeLine(kLine);
        times.push_back(run.ms);
        growths.push_back(run.growthMiB);
    }
    std::vector<double> parses;
    parses.reserve(3);
    for (int i = 0; i < 3; ++i) parses.push_back(parseOnly(kLine));
    std::printf("state round trips with a real runner: %.0f/s median of 3 x 10000 (goal >= 5000/s)\n", median(rates));
    std::printf("30 MiB line delivered: %.0f ms median of 3 (goal <= 400 ms)\n", median(times));
    std::printf("  of which parsing it from memory: %.0f ms median of 3\n", median(parses));
    std::printf("peak memory growth for it: %.1f MiB median, %.2f x the line (goal <= 2 x)\n", median(growths),
                median(growths) / 30.0);
    // The growth in MiB is divided by the line's 30 MiB, so a growth of 45 counts as 1.5 times the
    // line.
    const bool met = median(rates) >= 5000 && median(times) <= 400 && median(growths) / 30.0 <= 2;
    std::printf("goal: %s\n", met ? "met" : "missed");
    return met ? 0 : 1;
}
