#pragma once

// The session description from systemd-logind on the system bus: this
// process's session, else XDG_SESSION_ID's, else the user's display session,
// and only one that belongs to this user. Each bus call waits at most 1 s.

#include "tools/kelto_desktop_session.h"

namespace kelto {

class KeltoLogindSessionSource : public KeltoSessionSource {
public:
    static constexpr int kCallTimeoutMs = 1000;
    std::optional<QVariantMap> currentDescription() override;
};

}  // namespace kelto
