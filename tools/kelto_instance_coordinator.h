#pragma once
// Decides once at start-up whether this copy may load accounts and tasks.

#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "tools/kelto_instance_lease.h"

namespace kelto {

struct KeltoInstancePeer {
    QString name;
    // Takes part in the lease protocol, so the lock already keeps it apart.
    bool participates = false;
};

struct KeltoInstanceAdmission {
    // Set when blocked: the complete message to show.
    std::optional<QString> blocked;
    bool ready() const { return !blocked.has_value(); }
};

class KeltoInstanceCoordinator {
public:
    using Peers = std::function<std::vector<KeltoInstancePeer>()>;

    static const QString kBusyText;
    static const QString kUnavailableText;
    static const QString kOlderCopyText;

    KeltoInstanceCoordinator(std::optional<QString> directory, Peers peers);

    // Never throws. After `ready` every later call answers `ready` at once.
    KeltoInstanceAdmission acquire();

    const std::optional<QString>& directory() const { return m_directory; }
    bool holdsLease() const { return m_lease.has_value(); }

private:
    std::optional<QString> m_directory;
    Peers m_peers;
    std::optional<KeltoInstanceLease> m_lease;
};

}  // namespace kelto
