// kelto-pdf-preview as its caller runs it, one process per page: the median
// wall time per page of a 30-page text PDF (goal ≤ 300 ms) and the peak
// resident memory for a file of 64 MiB (goal ≤ 150 MiB). Processor time is
// printed beside the wall time, since a loaded machine stretches the latter.
// A child's peak counts the memory of the process that spawned it, so the
// fixtures are written by a child of their own and this process stays small.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "engine/json.h"
#include "tools/kelto_pdf_preview.h"
#include "tools/tests/pdf_fixture.h"
#include "tools/tests/tool_test_support.h"

extern char** environ;

using namespace kelto;
using namespace kelto::test;

namespace {

struct Run {
    double wallMs = 0;
    double cpuMs = 0;
    double peakMiB = 0;
    bool ok = false;
};

// Runs the tool on one request, its output to /dev/null; rusage of that child alone.
Run runTool(const QByteArray& request) {
    const QByteArray tool = QFile::encodeName(program(QStringLiteral("kelto-pdf-preview")));
    const QByteArray out = QFile::encodeName(QDir::tempPath()) + "/kelto-pdf-bench.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(tool.constData()), const_cast<char*>(request.constData()), nullptr};
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    Run run;
    if (posix_spawn(&pid, tool.constData(), &actions, nullptr, argv, environ) != 0) return run;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    run.wallMs = double(timer.nsecsElapsed()) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    run.cpuMs =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    QFile answer(QFile::decodeName(out));
    answer.open(QIODevice::ReadOnly);
    run.ok = answer.readAll().contains(R"("ok":true)");
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QByteArray request(const QString& path, const QString& root, int page) {
    return dumpJsonBytes(Json{{"operation", "render"},
                              {"path", qStringToJson(path)},
                              {"workspace_root", qStringToJson(root)},
                              {"page", page}});
}

}  // namespace

void writeFixtures(const QString& root) {
    QList<PdfPage> pages;
    for (int p = 0; p < 30; ++p) {
        PdfPage page;
        for (int line = 0; line < 50; ++line) {
            page.lines << QStringLiteral("Page %1, line %2: the quick brown fox jumps over the lazy dog, 0123456789.")
                              .arg(p + 1)
                              .arg(line + 1);
        }
        pages << page;
    }
    writeFile(root + "/text.pdf", makePdf(pages));
    writeFile(root + "/large.pdf", makePdf({PdfPage{612, 792, 0, {"A large file"}}}, KeltoPdfPreview::kMaxFileBytes));
}

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--fixtures") == 0) {
        writeFixtures(QFile::decodeName(argv[2]));
        return 0;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    const ChildResult fixtures = runChild(QCoreApplication::applicationFilePath(), {"--fixtures", root}, 120000);
    if (fixtures.exitCode != 0) return 1;

    std::vector<double> wall;
    std::vector<double> cpu;
    wall.reserve(30);
    cpu.reserve(30);
    bool ok = true;
    for (int p = 1; p <= 30; ++p) {
        const Run run = runTool(request(root + "/text.pdf", root, p));
        ok &= run.ok;
        wall.push_back(run.wallMs);
        cpu.push_back(run.cpuMs);
    }
    const Run large = runTool(request(root + "/large.pdf", root, 1));
    // The start of the program alone, for comparison.
    std::vector<double> start;
    start.reserve(10);
    for (int i = 0; i < 10; ++i) start.push_back(runTool(R"({"operation":"status"})").wallMs);
    ok &= large.ok;

    const double perPage = median(wall);
    std::printf("pdf-preview: 30-page text PDF, per page median %.0f ms wall (goal <= 300), %.0f ms processor\n",
                perPage, median(cpu));
    std::printf("pdf-preview: the status answer alone (program start) median %.0f ms wall\n", median(start));
    std::printf("pdf-preview: 64 MiB file, peak resident %.1f MiB (goal <= 150), %.0f ms wall\n", large.peakMiB,
                large.wallMs);
    if (!ok) std::printf("pdf-preview: a page failed to render\n");
    return ok && perPage <= 300 && large.peakMiB <= 150 ? 0 : 1;
}
