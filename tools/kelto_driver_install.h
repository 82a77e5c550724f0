#pragma once

// The outside driver application's installation under an applications
// folder: a first installation, the upgrade of release 0.2.0 to 0.26.1 with
// a backup of the replaced application, the swap back, and the removal of an
// upgrade that never swapped. Its caller runs every operation on one serial
// queue; failures are KeltoDriverInstallFailure or the file system's own.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "engine/json.h"
#include "tools/kelto_driver_download.h"
#include "tools/kelto_driver_install_failure.h"

namespace kelto {

class KeltoDriverInstall {
public:
    static constexpr const char* kApplicationName = "CuaDriver.app";
    static constexpr const char* kBundleIdentifier = "com.trycua.driver";
    static constexpr const char* kExecutableName = "cua-driver";
    static constexpr const char* kUpgradableRelease = "0.2.0";
    static constexpr const char* kRelease = "0.26.1";
    static constexpr const char* kArchiveRoot = "cua-driver-rs-0.26.1-darwin-universal";
    static constexpr quint64 kRequiredFreeBytes = 536870912;

    using Running = std::function<bool(const QString& application)>;

    // What tests replace; each empty one takes the shipped value.
    struct Seams {
        // Whether installing is possible here; shipped: the release settings are complete.
        std::function<bool()> platformSupported;
        // The bytes free for the root; shipped: statvfs.
        std::function<std::optional<quint64>(const QString& root)> freeBytes;
        std::optional<KeltoDriverDownload::Configuration> download;
        std::optional<QByteArray> publisherKey;
    };

    // `running` defaults to isRunning.
    explicit KeltoDriverInstall(const QString& root = defaultRoot(), Running running = {}, Seams seams = {});
    ~KeltoDriverInstall();
    KeltoDriverInstall(const KeltoDriverInstall&) = delete;
    KeltoDriverInstall& operator=(const KeltoDriverInstall&) = delete;

    // The root setting (KeltoDriverSettings), and the application in it.
    static QString defaultRoot();
    static QString defaultApplication();

    // {"state", "installedVersion", "backupVersion", "running", "busy"}.
    Json inspect();
    // {"lease", "staging"}.
    Json begin(bool upgrade);
    // The download snapshot.
    Json download(const QString& lease);
    Json downloadStatus(const QString& lease, bool cancel);
    // The installed application's path.
    QString publish(const QString& lease);
    void finish(const QString& lease);
    // The release now installed.
    QString restoreBackup(const QString& expectedVersion);
    void discardIncomplete();

    // The release of a verified application bundle ("0.2.0" or "0.26.1");
    // refuses with Invalid. Its Info.plist failing to read or parse passes through.
    static QString verifiedVersion(const QString& application, const QByteArray& publisherKey);
    QString verifiedVersion(const QString& application) const;
    // Refuses with Invalid unless the bundle is a verified "0.26.1".
    void verify(const QString& application) const;

    // Whether a process runs whose executable, links resolved, lies inside
    // the bundle at `application`. Throws Access when the process list
    // cannot be read.
    static bool isRunning(const QString& application);
    // The same over another process folder (tests).
    static bool isRunning(const QString& application, const QString& procFolder);

private:
    QString path(const QString& relative) const;
    QString installedPath() const;
    QString backupFolder() const;
    QString backupApplication() const;
    void prepareRoot() const;
    void checkRoot() const;
    void requireStopped() const;
    int lockBackup(bool create) const;
    static void releaseLock(int fd);
    Json readReceipt() const;
    void writeReceipt(const Json& receipt) const;
    void stageByLease(const QString& lease) const;
    bool platformSupported() const;
    void clear();

    QString m_root;
    std::optional<QString> m_staging;
    std::optional<QString> m_lease;
    std::optional<std::pair<qint64, quint64>> m_identity;
    std::unique_ptr<KeltoDriverDownload> m_transfer;
    bool m_releaseRequested = false;
    bool m_upgrading = false;
    // The upgrade's swap happened.
    bool m_swapped = false;
    std::optional<QString> m_oldIdentity;
    std::optional<int> m_backupLock;
    Running m_running;
    Seams m_seams;
    KeltoDriverDownload::Configuration m_download;
    QByteArray m_publisherKey;
};

}  // namespace kelto
