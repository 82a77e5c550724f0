/*
 * Maps each refusal kind to a fixed text code and builds the exception from it. The constructor
 * gives the Failure base the same code for both arguments and keeps the kind, so a catcher can
 * branch on kind() while the text serves for reporting.
 */
#include "tools/kelto_driver_install_failure.h"

namespace kelto {

KeltoDriverInstallFailure::KeltoDriverInstallFailure(Kind kind) : Failure(codeOf(kind), codeOf(kind)), m_kind(kind) {}

// A new Kind needs its own case here. The switch covers every enumerator and has no default, so
// the empty string is returned only for a value outside the enumeration.
QString KeltoDriverInstallFailure::codeOf(Kind kind) {
    switch (kind) {
        case Kind::Busy: return QStringLiteral("driver_install_busy");
        case Kind::Present: return QStringLiteral("driver_install_already_present");
        case Kind::Access: return QStringLiteral("driver_install_access_required");
        case Kind::Space: return QStringLiteral("driver_install_insufficient_space");
        case Kind::Lease: return QStringLiteral("driver_install_lease_invalid");
        case Kind::Invalid: return QStringLiteral("driver_install_component_invalid");
        case Kind::Publish: return QStringLiteral("driver_install_publish_failed");
        case Kind::Platform: return QStringLiteral("driver_install_platform_unsupported");
        case Kind::Running: return QStringLiteral("driver_upgrade_running");
        case Kind::Changed: return QStringLiteral("driver_upgrade_target_changed");
        case Kind::Backup: return QStringLiteral("driver_upgrade_backup_exists");
        case Kind::Recovery: return QStringLiteral("driver_upgrade_recovery_required");
        case Kind::Unavailable: return QStringLiteral("driver_upgrade_unavailable");
    }
    return {};
}

}  // namespace kelto
