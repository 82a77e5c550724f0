/*
 * Finds the folder that holds the runtime script, then a node program to run it, and joins them
 * into one launch description. currentDiscoveryInputs gathers the process state, so
 * discoverBridgeRoot depends only on its argument and the file system. That search can end on a
 * folder without a script, which is why resolveInvocation tests the script itself and may return
 * nothing. Both searches go through candidates in order and stop at the first that fits.
 */
#include "app/runtime/runtime_bridge_discovery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>

#include "app/runtime/first_of.h"
#include "engine/text.h"

namespace kelto {

QStringList RuntimeBridgeInvocation::arguments(bool warm) const {
    QStringList list{script};
    if (useBridge) list.append(QStringLiteral("bridge"));
    list.append(warm ? QStringLiteral("--kelto-warm") : QStringLiteral("--stdin"));
    return list;
}

QString RuntimeBridgeInvocation::warmKey() const {
    // A JSON array keeps the fields apart, so text moving from one field to its neighbour still
    // gives a different key.
    Json key = Json::array();
    key.push_back(executable.toStdString());
    key.push_back(script.toStdString());
    key.push_back(workingDirectory.toStdString());
    key.push_back(environment.toJson());
    return dumpJsonString(key);
}

namespace bridge {

DiscoveryInputs currentDiscoveryInputs(bool developmentBuild) {
    DiscoveryInputs inputs;
    // The canonical path follows links, so a program started through a link still finds the
    // folders beside its real file.
    inputs.executableFolder =
        QFileInfo(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath()).absolutePath();
    inputs.currentFolder = QDir::currentPath();
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tests whether the variable exists, not whether it has text: an empty KELTO_BRIDGE_ROOT still
    // hides the second name and then counts as no override.
    inputs.overrideFolder = env.contains(QStringLiteral("KELTO_BRIDGE_ROOT"))
                                ? env.value(QStringLiteral("KELTO_BRIDGE_ROOT"))
                                : env.value(QStringLiteral("WENDRIX_BRIDGE_ROOT"));
    inputs.developmentBuild = developmentBuild;
    return inputs;
}

// Joins text only and leaves ".." in place: "/a/" with "../b" gives "/a/../b". An absolute second
// path ignores the base.
QString resolvePath(const QString& base, const QString& relative) {
    if (relative.startsWith(QLatin1Char('/'))) return relative;
    QString trimmedBase = base;
    if (trimmedBase.endsWith(QLatin1Char('/'))) trimmedBase.chop(1);
    return trimmedBase + QLatin1Char('/') + relative;
}

bool isRuntimeFolder(const QString& folder) {
    return QFileInfo(resolvePath(folder, QString::fromLatin1(kScriptPath))).isFile();
}

bool isExecutable(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return false;
    // Any one execute bit is enough, be it for owner, group or others; this does not prove that
    // the current user may run the file.
    return S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

namespace {

// Tests the start folder and at most five parents. From "/a/b" it tries "/a/b", "/a" and "/", then
// stops because the root is its own parent.
std::optional<QString> walkUp(const QString& start) {
    QString folder = start;
    for (int i = 0; i < 6 && !folder.isEmpty(); ++i) {
        if (isRuntimeFolder(folder)) return folder;
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder) break;
        folder = parent;
    }
    return std::nullopt;
}

}  // namespace

QString discoverBridgeRoot(const DiscoveryInputs& inputs) {
    QString defaultFolder = resolvePath(inputs.executableFolder, QString::fromLatin1(kDefaultFolder));
    QStringList candidates;
    const QString overrideFolder = text::trimmed(inputs.overrideFolder);
    // The override is tried first, but one without the script is passed over and the search goes
    // on.
    if (!overrideFolder.isEmpty()) candidates.append(overrideFolder);
    candidates.append(defaultFolder);
    for (const QString& candidate : candidates) {
        if (isRuntimeFolder(candidate)) {
            // Resolves links and the ".." of the default folder; the plain candidate is kept if
            // that yields nothing.
            const QString resolved = QFileInfo(candidate).canonicalFilePath();
            return resolved.isEmpty() ? candidate : resolved;
        }
    }
    if (auto found = walkUp(inputs.executableFolder)) return *found;
    if (inputs.developmentBuild && !inputs.currentFolder.isEmpty()) {
        if (auto found = walkUp(inputs.currentFolder)) return *found;
    }
    // Nothing was found, so the caller still gets a path, and resolveInvocation returns nothing
    // for it if the script is missing.
    return defaultFolder;
}

namespace {

QCoro::Task<std::optional<QString>> lookUp(QString candidate, Clock* clock) {
    auto process = std::make_shared<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed search path makes the answer independent of the PATH this program was started with.
    env.insert(QStringLiteral("PATH"), QString::fromLatin1(kSearchPath));
    process->setProcessEnvironment(env);
    process->setStandardErrorFile(QProcess::nullDevice());
    FirstOf race;
    // Connected before the start so that no early signal is missed. A process that fails to start
    // emits errorOccurred but not finished, so both must settle the race.
    QObject::connect(process.get(), &QProcess::finished, process.get(), race.settler(0));
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                     [settle = race.settler(1)](QProcess::ProcessError) { settle(); });
    Timer timeout = clock->singleShot(2000, race.settler(2));
    process->start(QStringLiteral("/usr/bin/which"), {candidate});
    const int winner = co_await race;
    timeout.cancel();
    if (winner != 0 || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        // Still running, as after the time-out: kill it, and do not block this thread waiting for
        // the exit.
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(0);
        }
        co_return std::nullopt;
    }
    const QString output = text::trimmed(QString::fromUtf8(process->readAllStandardOutput()));
    // Only the first line counts, and it must still name an executable file.
    const QString first = text::trimmed(output.section(QLatin1Char('\n'), 0, 0));
    if (first.isEmpty() || !isExecutable(first)) co_return std::nullopt;
    co_return first;
}

}  // namespace

QCoro::Task<std::optional<RuntimeBridgeInvocation>> resolveInvocation(QString runtimeRoot, QString executableFolder,
                                                                      Clock* clock) {
    const QString script = resolvePath(runtimeRoot, QString::fromLatin1(kScriptPath));
    if (!QFileInfo(script).isFile()) co_return std::nullopt;
    QStringList candidates;
    // In order of preference: the node shipped with the runtime, the one in the program's
    // resources, then the system's.
    const QStringList all{resolvePath(runtimeRoot, QStringLiteral("bin/node")),
                          resolvePath(executableFolder, QStringLiteral("../Resources/KeltoRuntime/bin/node")),
                          QString::fromLatin1(kPreferredNodePath), QStringLiteral("/usr/local/bin/node"),
                          QStringLiteral("/usr/bin/node")};
    for (const QString& candidate : all) {
        // The first two can be the same text when the root is the default folder; comparing text
        // is enough to skip a second test.
        if (!candidates.contains(candidate)) candidates.append(candidate);
    }
    std::optional<QString> node;
    for (const QString& candidate : candidates) {
        if (candidate.startsWith(QLatin1Char('/'))) {
            if (isExecutable(candidate)) {
                node = candidate;
                break;
            }
            continue;
        }
        auto lookup = lookUp(candidate, clock);
        auto found = co_await lookup;
        if (found) {
            node = found;
            break;
        }
    }
    if (!node) co_return std::nullopt;
    RuntimeBridgeInvocation invocation;
    invocation.executable = *node;
    invocation.script = script;
    invocation.workingDirectory = runtimeRoot;
    // The chosen node's folder goes first, so a child that looks up "node" by name finds this same
    // one: "/usr/local/bin/node" puts "/usr/local/bin" in front.
    invocation.environment.set(QStringLiteral("PATH"),
                               QFileInfo(*node).absolutePath() + QLatin1Char(':') + QString::fromLatin1(kSearchPath));
    invocation.environment.set(QStringLiteral("KELTO_HOST_ROOT"), runtimeRoot);
    co_return invocation;
}

}  // namespace bridge
}  // namespace kelto
