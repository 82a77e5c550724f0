// The driver download of an archive of the release's size (68,476,217 random
// bytes) from the release server stand-in over HTTPS: the growth of this
// process's peak resident memory while it runs (goal ≤ 16 MiB), after a
// first download has loaded the network and TLS code.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include "tools/kelto_driver_download.h"
#include "tools/tests/driver_test_support.h"

using namespace kelto;
using namespace kelto::test;

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKiB(const char* field) {
    // For "VmRSS:   1234 kB" the name and one more character are skipped, the padding is trimmed
    // and the first word gives 1234. Returns -1 when the file or the field is missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Writing 5 to clear_refs makes Linux lower the recorded peak, VmHWM, to the current resident
// size.
bool resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Removes the earlier file first, so the second download fetches everything again. The result is
// whatever state the transfer ended in; the caller checks its phase.
Json download(const QString& destination, const KeltoDriverDownload::Configuration& configuration) {
    QFile::remove(destination);
    KeltoDriverDownload transfer(destination, configuration);
    transfer.start();
    while (!transfer.terminal()) {
        // The transfer advances through this thread's event loop, so it must be pumped here. The
        // sleep avoids spinning and can add about 20 ms to the measured time.
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return transfer.snapshot();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString archive = dir.path() + "/archive.tar.gz";
    {
        // Copied in pieces of at most 1 MiB, so the archive is never held in memory whole. The
        // enclosing block closes the file before the server is given it.
        QFile random(QStringLiteral("/dev/urandom"));
        QFile out(archive);
        if (!random.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return 1;
        qint64 left = KeltoDriverDownload::kBytes;
        while (left > 0) {
            const QByteArray chunk = random.read(std::min<qint64>(left, 1 << 20));
            out.write(chunk);
            left -= chunk.size();
        }
    }
    ReleaseServer server(archive);
    if (!server.started()) {
        std::printf("driver-download: the release server did not start\n");
        return 1;
    }
    const KeltoDriverDownload::Configuration configuration = server.configuration(nullptr);
    const QString destination = dir.path() + "/driver.tar.gz";

    const qint64 start = statusKiB("VmRSS:");
    resetPeak();
    const Json warm = download(destination, configuration);
    const double firstMiB = double(statusKiB("VmHWM:") - start) / 1024.0;
    // Taken again after the warm-up, so memory the first download left resident is not counted as
    // growth.
    const qint64 before = statusKiB("VmRSS:");
    // Without this reset VmHWM could still hold the warm-up's peak, which is why the exit code
    // depends on it.
    const bool reset = resetPeak();
    QElapsedTimer timer;
    timer.start();
    const Json done = download(destination, configuration);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 peak = statusKiB("VmHWM:");
    // In KiB before the division: a peak of 61440 over 51200 is 10 MiB.
    const double growthMiB = double(peak - before) / 1024.0;

    // A download that stopped early could show little growth, so both must be complete for the
    // goal to count.
    const bool complete =
        warm.value("phase", std::string()) == "complete" && done.value("phase", std::string()) == "complete";
    std::printf("driver-download: %lld bytes in %.2f s (%s), peak resident growth %.1f MiB (goal <= 16)%s\n",
                static_cast<long long>(KeltoDriverDownload::kBytes), seconds, dumpJson(done).c_str(), growthMiB,
                reset ? "" : " [peak not reset: figure covers the warm-up]");
    std::printf("driver-download: the first download, loading the network and TLS code too: %.1f MiB\n", firstMiB);
    return complete && reset && growthMiB <= 16 ? 0 : 1;
}
