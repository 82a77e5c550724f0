/*
 * Connects a start-up update controller to the shell's hooks. create wires in the service source,
 * the prompt gate and the release answer; an accepted answer then lands in the pending release
 * through the stateChange hook. The background checks and the bundle load do nothing until create
 * has run and a service hook is set.
 */
#include "app/shell/shell_updates.h"

#include "app/accounts/startup_update_controller.h"
#include "engine/detach.h"

namespace kelto {

// mounted and stateChange are called without a test for being set, so both must be given; the
// other two hooks may be empty.
ShellUpdates::ShellUpdates(ShellUpdateHooks hooks) : m_hooks(std::move(hooks)) {}

ShellUpdates::~ShellUpdates() { dispose(); }

void ShellUpdates::create(QObject* owner, std::function<void()> presentationChanged) {
    // A second call is ignored, so the first owner and callback stay in force.
    if (m_controller) return;
    StartupUpdateController::Options options;
    options.updateService = [this]() -> std::shared_ptr<DesktopUpdateService> {
        return m_hooks.desktopUpdateService ? m_hooks.desktopUpdateService() : nullptr;
    };
    // An unset hook counts as no here, whereas releaseChecked treats an unset one as permission.
    options.canCheckHotUpdate = [this] { return m_hooks.mayPromptNow && m_hooks.mayPromptNow(); };
    options.onReleaseChecked = [this](std::optional<DesktopReleaseUpdate> release, bool required) {
        releaseChecked(std::move(release), required);
    };
    m_controller = new StartupUpdateController(std::move(options), owner);
    QObject::connect(m_controller, &StartupUpdateController::changed, owner,
                     [changed = std::move(presentationChanged)] {
                         if (changed) changed();
                     });
}

void ShellUpdates::releaseChecked(std::optional<DesktopReleaseUpdate> release, bool required) {
    // Offers wait while the user cannot act on them.
    if (!m_hooks.mounted() || (m_hooks.mayPromptNow && !m_hooks.mayPromptNow())) return;
    if (release) {
        showDesktopReleaseUpdatePrompt(*release, required);
        return;
    }
    // A check that found no release withdraws the offer left by an earlier one.
    m_hooks.stateChange([this] {
        m_pendingRelease.reset();
        m_pendingReleaseMandatory = false;
    });
}

void ShellUpdates::showDesktopReleaseUpdatePrompt(const DesktopReleaseUpdate& release, bool mandatory) {
    if (!m_hooks.mounted()) return;
    // release is captured by reference, so the hook has to run the change before it returns.
    m_hooks.stateChange([this, &release, mandatory] {
        m_pendingRelease = release;
        m_pendingReleaseMandatory = mandatory;
    });
}

void ShellUpdates::refreshHotUpdateInBackground(bool force) {
    if (!m_controller || !hasService()) return;
    detach(m_controller->refreshHotUpdate(force), QStringLiteral("hot update check"));
}

QCoro::Task<void> ShellUpdates::refreshColdUpdateInBackground(bool force) {
    if (!m_controller || !hasService()) co_return;
    QCoro::Task<std::optional<DesktopReleaseUpdateCheck>> checking = m_controller->checkRelease(force);
    co_await checking;
}

void ShellUpdates::loadActiveHotUpdateBundle() {
    if (!m_controller || !hasService()) return;
    detach(m_controller->loadActiveBundle(), QStringLiteral("hot update bundle load"));
}

std::optional<DesktopHotUpdateActiveBundle> ShellUpdates::activeHotUpdateBundle() const {
    if (!m_controller) return std::nullopt;
    return m_controller->activeBundle();
}

void ShellUpdates::dispose() {
    if (m_controller) m_controller->dispose();
}

}  // namespace kelto
