#pragma once

// Finding the agent runtime: its folder, its script and a usable `node`, and
// the argument list and base environment of a runtime process.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

#include "app/runtime/run_environment.h"
#include "engine/clock.h"

namespace kelto {

struct RuntimeBridgeInvocation {
    QString executable;
    QString script;
    bool useBridge = true;
    QString workingDirectory;
    // PATH and KELTO_HOST_ROOT.
    RunEnvironment environment;

    // The arguments after the executable: script, "bridge", then "--stdin"
    // or, for a pre-started process, "--kelto-warm".
    QStringList arguments(bool warm = false) const;
    // The pre-started process key: the JSON text of
    // [executable, script, working directory, base environment].
    QString warmKey() const;
};

namespace bridge {

inline constexpr const char* kScriptPath = "runtime/cli.js";
inline constexpr const char* kPreferredNodePath = "/opt/homebrew/bin/node";
inline constexpr const char* kSearchPath = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
inline constexpr const char* kDefaultFolder = "../Resources/KeltoRuntime";

struct DiscoveryInputs {
    QString executableFolder;
    QString currentFolder;
    // KELTO_BRIDGE_ROOT, else WENDRIX_BRIDGE_ROOT.
    QString overrideFolder;
    // Only a development build searches upward from the current folder: a
    // shipped program must not pick up a runtime from wherever it was started.
    bool developmentBuild = false;
};

// The inputs of the running program.
DiscoveryInputs currentDiscoveryInputs(bool developmentBuild);
QString discoverBridgeRoot(const DiscoveryInputs& inputs);
bool isRuntimeFolder(const QString& folder);
QString resolvePath(const QString& base, const QString& relative);
// Exists, is a regular file (after links) and has an execute bit.
bool isExecutable(const QString& path);

// Resolves a launch from `runtimeRoot`; nothing without a script or an
// executable `node`. A candidate without a leading "/" is looked up with
// /usr/bin/which, bounded by 2 s on `clock`.
QCoro::Task<std::optional<RuntimeBridgeInvocation>> resolveInvocation(QString runtimeRoot, QString executableFolder,
                                                                      Clock* clock);

}  // namespace bridge
}  // namespace kelto
