#pragma once

// The installer's and downloader's refusals; the code is what the caller reports.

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

}  // namespace kelto
