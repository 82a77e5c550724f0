#pragma once

// The outside driver application's installation. For now only the check
// whether the driver runs; installation, upgrade and restore build on it.

#include <QString>

#include "engine/failure.h"

namespace kelto {

class KeltoDriverInstallFailure : public Failure {
public:
    enum class Kind {
        Busy,
        Present,
        Access,
        Space,
        Lease,
        Invalid,
        Publish,
        Platform,
        Running,
        Changed,
        Backup,
        Recovery,
        Unavailable,
    };
    explicit KeltoDriverInstallFailure(Kind kind);
    Kind kind() const { return m_kind; }
    static QString codeOf(Kind kind);

private:
    Kind m_kind;
};

class KeltoDriverInstall {
public:
    static constexpr const char* kApplicationName = "CuaDriver.app";

    // The folder the driver is installed in: on Linux the per-user
    // applications folder, <home>/Applications. Empty without a home.
    static QString defaultRoot();
    // <defaultRoot>/CuaDriver.app.
    static QString defaultApplication();

    // Whether a process runs whose executable, links resolved, lies inside
    // the bundle at `application`. Throws KeltoDriverInstallFailure(Access)
    // when the process list cannot be read.
    static bool isRunning(const QString& application);
    // The same over another process folder (tests).
    static bool isRunning(const QString& application, const QString& procFolder);
};

}  // namespace kelto
