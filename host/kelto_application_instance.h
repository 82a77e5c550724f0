#pragma once
// This program's side of admission: the instance identity, the lock folder
// and how other running copies are found.

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "tools/kelto_instance_coordinator.h"

namespace kelto {

// A running application as the desktop reports it.
struct RunningApplication {
    qint64 pid = 0;
    bool terminated = false;
    std::optional<QString> localizedName;
    // The "KeltoInstanceProtocol" entry of its bundle; none when unreadable.
    std::optional<long long> instanceProtocol;
};

// Lists the running applications with one bundle identifier.
class RunningApplicationSource {
public:
    virtual ~RunningApplicationSource() = default;
    virtual std::vector<RunningApplication> running(const QString& bundleIdentifier) const = 0;
};

// Linux desktops offer no listing by bundle identifier: it answers nothing.
class NoRunningApplications final : public RunningApplicationSource {
public:
    std::vector<RunningApplication> running(const QString&) const override { return {}; }
};

class KeltoApplicationInstance {
public:
    // The bundle identifier of this build.
    static QString ownIdentity();
    // The former product's identifier, unless KELTO_EXPERIMENT_LOCAL_PREVIEW is "1".
    static QString identity();
    static std::optional<QString> lockFolder();
    // The other running copies under `identities`, without this process.
    static std::vector<KeltoInstancePeer> findPeers(const RunningApplicationSource& source,
                                                    const QStringList& identities, qint64 ownPid);
    static KeltoInstanceCoordinator& shared();

    // For tests: the identity decided for an environment value.
    static QString identityFor(const std::optional<QByteArray>& localPreview);
};

}  // namespace kelto
