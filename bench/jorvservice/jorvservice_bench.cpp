// The Jorv service client against the real stand-in: "standin.echo" calls
// with 128 in flight (goal: at least 5,000 a second), and one reply of a
// 30 MiB text (goal: delivered within 600 ms, peak memory growth at most
// three times the line, the peak reset through /proc/self/clear_refs first).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/jorv/jorv_client.h"
#include "app/jorv/process_jorv_transport.h"

namespace {

using kelto::JorvClient;
using kelto::Json;

// Returns -1 when the file cannot be opened or no line starts with `field`. The field name must
// include its colon, since everything after it is taken as the value.
long statusKiB(const char* field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // For "VmHWM:    1234 kB" the prefix is cut, trimming leaves "1234 kB", and the part
        // before the space gives 1234.
        if (line.startsWith(field)) return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

bool resetPeak() {
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Writing 5 makes the kernel set the peak resident size back to the current one, so a VmHWM
    // read afterwards is a baseline for what follows.
    return file.write("5") == 1;
}

// Blocks between events as Kelto's own loop does: a loop that polls would
// take a processor from the service it waits for.
void spinUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Processor time of this process so far, in milliseconds.
double processorMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Drives a task to its end from ordinary code by turning the event loop. The inner coroutine
// refers to locals of this frame, so the function must not return before a result or an exception
// has arrived.
template <typename T>
T run(QCoro::Task<T> task) {
    std::optional<T> result;
    std::exception_ptr error;
    auto driver = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            result.emplace(co_await t);
        } catch (...) {
            // Kept here and rethrown after the loop, so a failure also ends the wait and reaches
            // the caller of `run`.
            error = std::current_exception();
        }
    };
    auto driving = driver(std::move(task));
    spinUntil([&] { return result.has_value() || error; });
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

// One of the calls in flight: calls until `remaining` runs out.
QCoro::Task<void> slot(JorvClient* client, int* remaining, int* failures, int* done) {
    while (*remaining > 0) {
        // Claimed before the await: the other slots run while this one is suspended, and would
        // otherwise start more calls than were asked for.
        --*remaining;
        try {
            auto calling = client->call(QStringLiteral("standin.echo"), Json{{"n", *remaining}});
            co_await calling;
        } catch (const std::exception&) {
            // A failed call still uses up its share of `remaining`; it is not repeated.
            ++*failures;
        }
    }
    // Counts finished slots, not calls, so the wait in `main` ends only when the last reply is in.
    ++*done;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir runtime;
    QDir().mkpath(runtime.path() + "/bin");
    QDir().mkpath(runtime.path() + "/JorvRuntime/jorv");
    QFile::link(QStandardPaths::findExecutable("node"), runtime.path() + "/bin/node");
    QFile::link(QStringLiteral(KELTO_SOURCE_DIR "/standins/jorv-service/service.mjs"),
                runtime.path() + "/JorvRuntime/jorv/service.mjs");
    auto client = std::make_unique<JorvClient>(run(kelto::ProcessJorvTransport::launch(runtime.path())));

    bool ok = true;
    {
        // Declared before `workers` because the slots hold pointers to these three. `failures` is
        // not reset after the warm-up, so a failure there fails the run too.
        int remaining = 2'000, failures = 0, done = 0;
        std::vector<QCoro::Task<void>> workers;
        workers.reserve(JorvClient::kMaxPending);
        for (int i = 0; i < JorvClient::kMaxPending; ++i)
            workers.push_back(slot(client.get(), &remaining, &failures, &done));
        spinUntil([&] { return done == JorvClient::kMaxPending; });  // warm-up
        workers.clear();
        const int calls = 40'000;
        // Must be set before the new slots are created, as a slot that finds zero ends without
        // calling.
        remaining = calls;
        done = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < JorvClient::kMaxPending; ++i)
            workers.push_back(slot(client.get(), &remaining, &failures, &done));
        spinUntil([&] { return done == JorvClient::kMaxPending; });
        const double perSecond = calls * 1000.0 / double(timer.elapsed());
        std::printf("calls: %d with 128 in flight in %lld ms: %.0f per second (goal >= 5000), %d failed\n", calls,
                    static_cast<long long>(timer.elapsed()), perSecond, failures);
        ok = ok && perSecond >= 5000 && failures == 0;
    }
    {
        const qint64 size = 30LL * 1024 * 1024;
        const bool reset = resetPeak();
        const long before = statusKiB("VmHWM:");
        QElapsedTimer timer;
        const double cpu = processorMs();
        timer.start();
        const Json reply = run(client->call(QStringLiteral("standin.blob"), Json{{"size", size}}));
        const qint64 ms = timer.elapsed();
        const double cpuMs = processorMs() - cpu;
        const long after = statusKiB("VmHWM:");
        const bool whole = reply.is_string() && qint64(reply.get_ref<const std::string&>().size()) == size;
        // VmHWM is in KiB: growth of 92160 KiB is 94371840 bytes, which over 31457280 gives 3.0,
        // the limit.
        const double growth = double(after - before) * 1024.0 / double(size);
        std::printf(
            "30 MiB reply: %lld ms (goal <= 600), %.0f ms of processor time here, peak growth %.2f x the line "
            "(goal <= 3, reset %s), %s\n",
            static_cast<long long>(ms), cpuMs, growth, reset ? "yes" : "no", whole ? "whole" : "WRONG");
        // Without the reset, the peak may date from the earlier calls, so the memory goal is then
        // not applied.
        ok = ok && whole && ms <= 600 && (!reset || growth <= 3.0);
    }
    auto closing = client->close();
    bool closed = false;
    auto waitClose = [&]() -> QCoro::Task<void> {
        co_await closing;
        closed = true;
    };
    auto waiting = waitClose();
    // Closing needs the event loop, so it is turned until the close completes, while `client`
    // still exists.
    spinUntil([&] { return closed; });
    return ok ? 0 : 1;
}
