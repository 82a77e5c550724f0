/*
 * Hands out the launcher set by setCurrent(), or else a system one built on first use. The pointer
 * is not owned, so a replacement must outlive its time as the current one.
 */
#include "engine/process_launcher.h"

#include <QProcess>

namespace kelto {

ProcessLauncher::~ProcessLauncher() = default;

namespace {
ProcessLauncher* g_launcher = nullptr;
}

ProcessLauncher& ProcessLauncher::current() {
    static SystemProcessLauncher system;
    return g_launcher ? *g_launcher : system;
}

void ProcessLauncher::setCurrent(ProcessLauncher* launcher) { g_launcher = launcher; }

bool SystemProcessLauncher::startDetached(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // The null device keeps the program off our own streams.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

}  // namespace kelto
