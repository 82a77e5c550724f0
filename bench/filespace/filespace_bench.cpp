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
#include <vector>

#include "app/filespace/folder_watch.h"
#include "app/filespace/space_item.h"
#include "app/filespace/space_store.h"
#include "engine/json.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// The longest gap between turns of the interface thread's event loop.
class StallMeter {
public:
    StallMeter() {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last > 0) m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    void reset() {
        m_last = 0;
        m_longest = 0;
    }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

void writeIndex(const QString& root, const QString& files, int count) {
    Json items = Json::array();
    for (int i = 0; i < count; ++i) {
        SpaceItem item;
        item.id = QStringLiteral("1700000000%1-%2").arg(i, 6, 10, QLatin1Char('0')).arg(i);
        item.name = QStringLiteral("file-%1.md").arg(i);
        item.source = QStringLiteral("读取过");
        item.created = DateTime::fromEpochMicros(1'700'000'000'000'000 + i);
        item.modified = item.created;
        item.opened = item.created;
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

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path() + "/file-space";
    const QString files = QDir(dir.path()).canonicalPath() + "/files";
    QDir().mkpath(files);
    writeIndex(root, files, 10'000);
    bool ok = true;
    StallMeter stalls;
    double worstStall = 0;

    SpaceStore store(root);
    QElapsedTimer timer;
    stalls.reset();
    timer.start();
    test::await(store.load());
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;
    worstStall = std::max(worstStall, stalls.longestMs());
    std::printf("load of %lld items: %.1f ms (goal 200)\n", qlonglong(store.items().size()), loadMs);
    ok = ok && loadMs <= 200 && store.items().size() == 10'000;

    test::writeFile(files + "/file-42.md", "known");
    std::vector<double> tracks;
    stalls.reset();
    for (int i = 0; i < 21; ++i) {
        timer.restart();
        test::await(store.trackFile(files + "/file-42.md", QStringLiteral("p%1").arg(i % 3), QStringLiteral("读取过")));
        tracks.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    worstStall = std::max(worstStall, stalls.longestMs());
    std::sort(tracks.begin(), tracks.end());
    std::printf("trackFile of a known file: median %.1f ms (goal 25)\n", tracks[tracks.size() / 2]);
    ok = ok && tracks[tracks.size() / 2] <= 25;

    for (int i = 0; i < 2'000; ++i) test::writeFile(files + QStringLiteral("/new-%1.md").arg(i), "x");
    const int writesBefore = store.indexWrites();
    stalls.reset();
    timer.restart();
    std::vector<QCoro::Task<std::optional<SpaceItem>>> burst;
    for (int i = 0; i < 2'000; ++i) {
        burst.push_back(
            store.trackFile(files + QStringLiteral("/new-%1.md").arg(i), "p1", QStringLiteral("项目文件更新")));
    }
    for (auto& task : burst) test::await(std::move(task));
    const double burstMs = double(timer.nsecsElapsed()) / 1e6;
    worstStall = std::max(worstStall, stalls.longestMs());
    std::printf("2,000 files in a burst: %.0f ms, %d index writes (goal 5000 ms)\n", burstMs,
                store.indexWrites() - writesBefore);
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
    test::spinUntil([&] { return ready; }, 30'000);
    const double watchMs = double(timer.nsecsElapsed()) / 1e6;
    worstStall = std::max(worstStall, stalls.longestMs());
    std::printf("watch of %d folders set up: %.0f ms (goal 1000)\n", watch->folderCount(), watchMs);
    ok = ok && ready && !failed && watchMs <= 1'000 && watch->folderCount() == 5'001;

    std::printf("longest interface stall: %.1f ms (goal 8)\n", worstStall);
    ok = ok && worstStall <= 8;
    return ok ? 0 : 1;
}
