// KeltoImagePreparation::prepare of a 6000×4000 photo, as JPEG and as PNG:
// the median wall time of a preparation (goal ≤ 1.5 s each) and the peak
// resident memory of the process that runs it (goal ≤ 400 MiB). Each run is
// a process of its own, so one run's memory never counts for the next and
// the fixtures are made by a child too.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "engine/failure.h"
#include "engine/json.h"
#include "host/kelto_image_preparation.h"

// Measures image preparation by starting its own executable again in different roles, told apart
// by the first argument. Without a role it is the parent: it has one child write the two pictures,
// then starts a new child for each of seven preparations per picture. A preparing child prints its
// time and the resulting type to standard output, which the parent has redirected to a file and
// reads after the child has ended. The peak memory comes from the kernel's account of the ended
// child, not from the child itself.
extern char** environ;

using namespace kelto;

namespace {

// A negative time means that the child gave no usable answer, and main fails the benchmark on it.
struct Run {
    double prepareMs = -1;
    double peakMiB = 0;
    QString mimeType;
};

// A photograph's worth of detail: soft gradients and grain.
QImage photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run, so figures from different runs compare
    // the same picture.
    QRandomGenerator random(11);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // bounded(24) yields 0 to 23, so the grain runs from -12 to 11. At the left edge red
            // would become negative without the clamp; in the middle, x = 3000 gives 127 plus
            // grain.
            const int grain = int(random.bounded(24)) - 12;
            line[x] = qRgb(std::clamp(x * 255 / width + grain, 0, 255), std::clamp(y * 255 / height + grain, 0, 255),
                           std::clamp(128 + (x + y) % 97 + grain, 0, 255));
        }
    }
    return image;
}

int writeFixtures(const QString& folder) {
    const QImage image = photo(6000, 4000);
    QImageWriter jpeg(folder + "/photo.jpg", "jpeg");
    jpeg.setQuality(92);
    QImageWriter png(folder + "/photo.png", "png");
    return jpeg.write(image) && png.write(image) ? 0 : 1;
}

// One preparation in this process: prints its time and its answer's type.
int prepareOnce(const QString& file, const QString& folder) {
    QElapsedTimer timer;
    timer.start();
    try {
        // Only the preparation lies between the start of the clock and its reading; process
        // start-up is left out of the time, though it counts towards the peak memory.
        const Json answer = KeltoImagePreparation::prepare(file, folder);
        std::printf("%.1f %s\n", double(timer.nsecsElapsed()) / 1e6, answer.value("mimeType", "").c_str());
        return 0;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.toString().toUtf8().constData());
        return 1;
    }
}

Run runChild(const QString& file, const QString& folder) {
    // These byte arrays own the characters that argv points to, so they have to live until the
    // spawn has returned.
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray path = QFile::encodeName(file);
    const QByteArray out = QFile::encodeName(folder) + "/run.out";
    const QByteArray target = QFile::encodeName(folder);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output. Truncating the file removes the previous run's
    // answer, so a child that prints nothing cannot be credited with an old one.
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(self.constData()), const_cast<char*>("--prepare"),
                    const_cast<char*>(path.constData()), const_cast<char*>(target.constData()), nullptr};
    Run run;
    pid_t pid = 0;
    if (posix_spawn(&pid, self.constData(), &actions, nullptr, argv, environ) != 0) return run;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    // Linux reports ru_maxrss in KiB, so 358,400 becomes 350 MiB.
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    QFile answer(QFile::decodeName(out));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && answer.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = answer.readAll().trimmed().split(' ');
        // "812.4 image/jpeg" splits into two parts. If the answer had no type, trimming would
        // leave only the number, and the run would count as failed.
        if (parts.size() == 2) {
            run.prepareMs = parts[0].toDouble();
            run.mimeType = QString::fromLatin1(parts[1]);
        }
    }
    return run;
}

// Takes a copy, so the caller's order stays as it was. For seven runs it picks the fourth
// smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--fixtures") == 0) {
        QCoreApplication app(argc, argv);
        return writeFixtures(QFile::decodeName(argv[2]));
    }
    if (argc == 4 && qstrcmp(argv[1], "--prepare") == 0) {
        QCoreApplication app(argc, argv);
        return prepareOnce(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path();
    // QProcess::execute returns a negative number when the child cannot start or crashes, so the
    // comparison with zero covers those cases as well as a failed write.
    if (QProcess::execute(QCoreApplication::applicationFilePath(), {"--fixtures", root}) != 0) {
        std::printf("image-prepare: the fixtures could not be written\n");
        return 1;
    }
    // The children's answers and images go there.
    QDir().mkpath(root + "/out");
    bool ok = true;
    for (const char* name : {"photo.jpg", "photo.png"}) {
        std::vector<double> times;
        double peak = 0;
        QString type;
        for (int i = 0; i < 7; ++i) {
            const Run run = runChild(root + "/" + name, root + "/out");
            // One failed run fails the whole benchmark, whatever the median of the others comes
            // to.
            ok &= run.prepareMs >= 0;
            times.push_back(run.prepareMs);
            peak = std::max(peak, run.peakMiB);
            type = run.mimeType;
        }
        const double middle = median(times);
        std::printf(
            "image-prepare: 6000x4000 %s -> %s, median %.0f ms (goal <= 1500), peak resident %.1f MiB "
            "(goal <= 400)\n",
            name, type.toUtf8().constData(), middle, peak);
        ok &= middle <= 1500 && peak <= 400;
    }
    return ok ? 0 : 1;
}
