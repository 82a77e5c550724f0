// Goals: load of 10,000 items ≤ 200 ms; trackFile of a known file, median
// ≤ 25 ms; 2,000 files recorded in a burst ≤ 5 s; a 5,000-folder watch set
// up ≤ 1 s; the interface thread never stalls longer than 8 ms.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/filespace/folder_watch.h"
#include "app/filespace/space_item.h"
#include "app/filespace/space_store.h"
#include "engine/json.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// The longest gap between turns of the interface thread's event loop, in
// wall time and in the thread's own processor time: on a loaded machine the
// wall gap also holds the time the thread waited for a processor.
class StallMeter {
public:
    StallMeter() {
        // A zero interval makes the timer fire once on each turn of the event loop, so the
        // distance between two ticks is the length of a turn. The loop has to be running for ticks
        // to come, which the waits in main see to.
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            // Zero stands for no earlier tick: the first tick after a reset only sets the starting
            // point, so fixture work done between two phases is not taken for a gap.
            if (m_last > 0) {
                m_longest = std::max(m_longest, now - m_last);
                m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            }
            m_last = now;
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_timer.start();
    }
    void reset() {
        // m_lastCpu may keep its old value, since the test on m_last guards both differences and
        // the next tick overwrites both.
        m_last = 0;
        m_longest = 0;
        m_longestCpu = 0;
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    double longestCpuMs() const { return double(m_longestCpu) / 1e6; }

private:
    static qint64 threadCpuNs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longest = 0;
    qint64 m_longestCpu = 0;
};

// Processor time of every thread but this one (the interface thread spins
// the stall meter), for figures that a loaded machine leaves readable.
double workerCpuMs() {
    // Both clocks count from the start of the process or thread, so callers subtract an earlier
    // reading from a later one, both taken on the interface thread. The nanosecond part may come
    // out negative and still adds up: 3.2 s less 1.5 s gives 2000 - 300 = 1700 ms.
    timespec process{};
    timespec thread{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
    return double(process.tv_sec - thread.tv_sec) * 1e3 + double(process.tv_nsec - thread.tv_nsec) / 1e6;
}

void writeIndex(const QString& root, const QString& files, int count) {
    Json items = Json::array();
    for (int i = 0; i < count; ++i) {
        SpaceItem item;
        // The padded index continues the digits of the creation time below: for i = 42 the id is
        // 1700000000000042-42 and the created time is 1700000000000042 microseconds. Each item
        // thus has an id and a time of its own.
        item.id = QStringLiteral("1700000000%1-%2").arg(i, 6, 10, QLatin1Char('0')).arg(i);
        item.name = QStringLiteral("file-%1.md").arg(i);
        item.source = QStringLiteral("读取过");
        item.created = DateTime::fromEpochMicros(1'700'000'000'000'000 + i);
        item.modified = item.created;
        item.opened = item.created;
        // The linked files are not created here; main later writes only the one that it tracks.
        item.linkedPath = files + QLatin1Char('/') + item.name;
        item.uses = {QStringLiteral("读取过")};
        item.projectIds = {QStringLiteral("p1")};
        items.push_back(item.toJson());
    }
    Json index = Json::object();
    index["version"] = 2;
    index["items"] = std::move(items);
    QDir().mkpath(root);
    test::writeFile(root + "/index.json", dumpJsonBytes(index));
}

}  // namespace

// The phases share one store and build on each other: the load gives 10,000 items, tracking a
// known file must leave that number alone, and the burst must bring it to 12,000. Changing the
// order or size of a phase changes the counts that later checks expect.
int main(int argc, char** argv) try {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path() + "/file-space";
    // The index and the later trackFile calls both build on this resolved path, so they spell a
    // file's path alike even where the temporary folder is reached through a symbolic link.
    const QString files = QDir(dir.path()).canonicalPath() + "/files";
    QDir().mkpath(files);
    writeIndex(root, files, 10'000);
    bool ok = true;
    StallMeter stalls;
    double worstStall = 0;
    double worstCpuStall = 0;
    QStringList stallParts;
    // Has to run at the end of a phase, before the next reset clears the meter. It keeps the worst
    // gap of all phases for the goal and adds a part such as "load 3.1/2.4", wall before processor
    // time.
    auto noteStall = [&](const char* phase) {
        worstStall = std::max(worstStall, stalls.longestMs());
        worstCpuStall = std::max(worstCpuStall, stalls.longestCpuMs());
        stallParts << QStringLiteral("%1 %2/%3")
                          .arg(QLatin1String(phase))
                          .arg(stalls.longestMs(), 0, 'f', 1)
                          .arg(stalls.longestCpuMs(), 0, 'f', 1);
    };

    SpaceStore store(root);
    QElapsedTimer timer;
    stalls.reset();
    double cpu = workerCpuMs();
    timer.start();
    test::await(store.load());
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;
    noteStall("load");
    std::printf("load of %lld items: %.1f ms (goal 200), %.1f ms of worker processor time\n",
                qlonglong(store.items().size()), loadMs, workerCpuMs() - cpu);
    ok = ok && loadMs <= 200 && store.items().size() == 10'000;

    // This is the path that item 42 of the index links to, so the file is already known to the
    // store when it is tracked.
    test::writeFile(files + "/file-42.md", "known");
    std::vector<double> tracks;
    stalls.reset();
    cpu = workerCpuMs();
    // With 21 runs the sorted element at index 10 is the true middle. The project id goes round
    // p0, p1 and p2, of which the item starts with p1 alone.
    for (int i = 0; i < 21; ++i) {
        timer.restart();
        test::await(store.trackFile(files + "/file-42.md", QStringLiteral("p%1").arg(i % 3), QStringLiteral("读取过")));
        tracks.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    noteStall("track");
    std::sort(tracks.begin(), tracks.end());
    std::printf("trackFile of a known file: median %.1f ms (goal 25), %.1f ms of worker processor time each\n",
                tracks[tracks.size() / 2], (workerCpuMs() - cpu) / double(tracks.size()));
    ok = ok && tracks[tracks.size() / 2] <= 25;

    // The files are written before the meter and the clock start, so creating them is not part of
    // the burst.
    for (int i = 0; i < 2'000; ++i) test::writeFile(files + QStringLiteral("/new-%1.md").arg(i), "x");
    const int writesBefore = store.indexWrites();
    stalls.reset();
    cpu = workerCpuMs();
    timer.restart();
    std::vector<QCoro::Task<std::optional<SpaceItem>>> burst;
    burst.reserve(2'000);
    for (int i = 0; i < 2'000; ++i) {
        // A QCoro task starts running when it is called, so all 2,000 trackings are under way
        // before the first one is awaited. Awaiting each inside this loop would measure single
        // trackings in a row instead.
        burst.push_back(
            store.trackFile(files + QStringLiteral("/new-%1.md").arg(i), "p1", QStringLiteral("项目文件更新")));
    }
    for (auto& task : burst) test::await(std::move(task));
    const double burstMs = double(timer.nsecsElapsed()) / 1e6;
    noteStall("burst");
    std::printf("2,000 files in a burst: %.0f ms, %d index writes (goal 5000 ms), %.0f ms of worker processor time\n",
                burstMs, store.indexWrites() - writesBefore, workerCpuMs() - cpu);
    ok = ok && burstMs <= 5'000 && store.items().size() == 12'000;

    const QString tree = dir.path() + "/tree";
    for (int i = 0; i < 50; ++i) {
        for (int j = 0; j < 99; ++j) QDir().mkpath(tree + QStringLiteral("/d%1/e%2").arg(i).arg(j));
    }
    stalls.reset();
    timer.restart();
    std::unique_ptr<FolderWatch> watch = makeSystemFolderWatch(tree, {});
    bool ready = false;
    bool failed = false;
    QObject::connect(watch.get(), &FolderWatch::ready, [&] { ready = true; });
    QObject::connect(watch.get(), &FolderWatch::failed, [&](const QString& message) {
        failed = true;
        std::printf("watch failed: %s\n", qPrintable(message));
    });
    // The wait looks at ready alone. After 30 seconds it gives up, ready stays false and the check
    // below fails.
    test::spinUntil([&] { return ready; }, 30'000);
    const double watchMs = double(timer.nsecsElapsed()) / 1e6;
    noteStall("watch");
    std::printf("watch of %d folders set up: %.0f ms (goal 1000)\n", watch->folderCount(), watchMs);
    // 50 folders with 99 subfolders each make 50 + 4,950 = 5,000, and the root of the tree is one
    // more.
    ok = ok && ready && !failed && watchMs <= 1'000 && watch->folderCount() == 5'001;

    std::printf("longest interface stall: %.1f ms, %.1f ms of processor time (goal 8; wall/processor by phase: %s)\n",
                worstStall, worstCpuStall, qPrintable(stallParts.join(", ")));
    // Only the wall time decides; the processor time is printed to help in reading a result from a
    // loaded machine.
    ok = ok && worstStall <= 8;
    return ok ? 0 : 1;
} catch (const std::exception& failure) {
    // A failure ends the benchmark with its message rather than an abort.
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
}
