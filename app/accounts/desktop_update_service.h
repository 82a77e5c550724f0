#pragma once
// What the start-up update controller needs of the release and hot-update
// service: its operations and records. The desktop services implement it;
// tests use a fake.
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

#include "engine/date_time.h"
#include "engine/json.h"

namespace kelto {

// The hot-update bundle that is active now (its record under the hot-update root).
struct DesktopHotUpdateActiveBundle {
    QString bundleId = {};
    QString bundleVersion = {};
    QString path = {};
    QStringList scopes = {};
    std::optional<DateTime> activatedAt = std::nullopt;
    friend bool operator==(const DesktopHotUpdateActiveBundle&, const DesktopHotUpdateActiveBundle&) = default;
};

// A hot-update bundle the service offers; `manifest` is its record as the
// service gave it, for the service's own download and checks.
struct DesktopHotUpdateBundle {
    QString bundleId = {};
    QString bundleVersion = {};
    Json manifest = nullptr;
    friend bool operator==(const DesktopHotUpdateBundle&, const DesktopHotUpdateBundle&) = default;
};

struct DesktopHotUpdateCheck {
    bool available = false;
    QString reason = {};
    std::optional<DesktopHotUpdateBundle> bundle = std::nullopt;
    bool clearActiveBundle = false;
    bool forceColdUpdate = false;
};

struct DesktopReleaseUpdate {
    QString version = {};
    bool mandatory = false;
    Json manifest = nullptr;
    friend bool operator==(const DesktopReleaseUpdate&, const DesktopReleaseUpdate&) = default;
};

struct DesktopReleaseUpdateCheck {
    bool available = false;
    QString reason = {};
    std::optional<DesktopReleaseUpdate> update = std::nullopt;
    bool forceUpdate = false;

    // The release to offer: the update when one is available.
    std::optional<DesktopReleaseUpdate> release() const { return available ? update : std::nullopt; }
    // Whether the offer may not be dismissed.
    bool required() const { return available && (forceUpdate || (update && update->mandatory)); }
};

struct HotUpdateEventDetails {
    QString reason = {};
    std::optional<DesktopHotUpdateBundle> bundle = std::nullopt;
    std::optional<QString> error = std::nullopt;
};

struct ReleaseUpdateEventDetails {
    QString reason = {};
    std::optional<DesktopReleaseUpdate> release = std::nullopt;
    std::optional<QString> error = std::nullopt;
};

class DesktopUpdateService {
public:
    virtual ~DesktopUpdateService() = default;

    // The active bundle's record under `root` (the default root when none).
    virtual QCoro::Task<std::optional<DesktopHotUpdateActiveBundle>> loadActiveHotUpdate(
        std::optional<QString> root = std::nullopt) = 0;
    virtual QCoro::Task<void> reportHotUpdateEvent(QString event, std::optional<DesktopHotUpdateActiveBundle> active,
                                                   HotUpdateEventDetails details) = 0;
    // Fails on network or format errors.
    virtual QCoro::Task<DesktopHotUpdateCheck> checkLatestHotUpdate(std::optional<QString> currentBundleVersion) = 0;
    virtual QCoro::Task<void> clearActiveHotUpdate() = 0;
    // Fails when the download, digest, signature or contents do not verify.
    virtual QCoro::Task<DesktopHotUpdateActiveBundle> downloadValidateAndActivateHotUpdate(
        DesktopHotUpdateBundle bundle) = 0;
    virtual QCoro::Task<void> reportCompletedInstallation() = 0;
    virtual QCoro::Task<void> reportReleaseUpdateEvent(QString event, ReleaseUpdateEventDetails details) = 0;
    // Fails on network or format errors.
    virtual QCoro::Task<DesktopReleaseUpdateCheck> checkLatestRelease() = 0;
};

}  // namespace kelto
