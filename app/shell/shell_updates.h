#pragma once

// The shell's side of release and hot-update checks: the start-up update
// controller it owns, when checks run, and the release it may offer.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>

#include "app/accounts/desktop_update_service.h"

namespace kelto {

class StartupUpdateController;

struct ShellUpdateHooks {
    std::function<bool()> mounted;
    // Runs `change` and notifies once (one state change).
    std::function<void(const std::function<void()>& change)> stateChange;
    // A release may be offered now: a valid account and no turn or shell
    // command running.
    std::function<bool()> mayPromptNow;
    // A new update service per check; none while this build has none, and
    // then no check runs.
    std::function<std::shared_ptr<DesktopUpdateService>()> desktopUpdateService;
};

class ShellUpdates {
public:
    explicit ShellUpdates(ShellUpdateHooks hooks);
    ~ShellUpdates();
    ShellUpdates(const ShellUpdates&) = delete;
    ShellUpdates& operator=(const ShellUpdates&) = delete;

    // Makes the start-up update controller (the shell's `initState`); its
    // changes reach `presentationChanged`.
    void create(QObject* owner, std::function<void()> presentationChanged);
    StartupUpdateController* controller() const { return m_controller; }

    void refreshHotUpdateInBackground(bool force = false);
    QCoro::Task<void> refreshColdUpdateInBackground(bool force = false);
    void loadActiveHotUpdateBundle();
    std::optional<DesktopHotUpdateActiveBundle> activeHotUpdateBundle() const;

    // The release the prompt offers, and whether it must be installed.
    void showDesktopReleaseUpdatePrompt(const DesktopReleaseUpdate& release, bool mandatory);
    const std::optional<DesktopReleaseUpdate>& pendingRelease() const { return m_pendingRelease; }
    bool pendingReleaseMandatory() const { return m_pendingReleaseMandatory; }

    void dispose();

private:
    bool hasService() const { return static_cast<bool>(m_hooks.desktopUpdateService); }
    void releaseChecked(std::optional<DesktopReleaseUpdate> release, bool required);

    ShellUpdateHooks m_hooks;
    StartupUpdateController* m_controller = nullptr;
    std::optional<DesktopReleaseUpdate> m_pendingRelease;
    bool m_pendingReleaseMandatory = false;
};

}  // namespace kelto
