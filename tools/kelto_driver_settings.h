#pragma once

// Where the outside driver is installed and which release download is
// trusted. Defaults come from the build (the release values are empty: they
// are not known offline); KELTO_DRIVER_ROOT, KELTO_DRIVER_SOURCE,
// KELTO_DRIVER_ASSET_HOST, KELTO_DRIVER_DIGEST and KELTO_DRIVER_PUBLISHER_KEY
// override them. The installer, the foreground-control tool and maintenance
// all read the root from here.

#include <QByteArray>
#include <QString>

namespace kelto {

struct KeltoDriverSettings {
    // The applications folder: <Application Support>/<bundle id>/Applications.
    QString root;
    // The https address of the release archive.
    QString source;
    // The code-hosting service's release-asset host.
    QString assetHost;
    // The archive's SHA-256, 64 lower-case hexadecimal digits.
    QString digest;
    // The publisher's Ed25519 public key (32 bytes); bundles are checked against it.
    QByteArray publisherKey;

    static KeltoDriverSettings defaults();
    // The defaults with the environment's overrides; a value of the wrong
    // form is refused with a diagnostic.
    static KeltoDriverSettings fromEnvironment();

    // The per-user applications folder; empty without a home.
    static QString defaultRoot();
    // Whether every release value is known.
    bool complete() const;
};

}  // namespace kelto
