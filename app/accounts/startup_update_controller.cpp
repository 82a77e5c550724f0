/*
 * Runs two kinds of update check against the update service: a hot update, downloaded and
 * activated here, and a desktop release, whose result is handed to a call-back. Both are throttled
 * by the time of their last start unless forced, and a hot update result can set off a release
 * check. Release callers share one running check, while a second hot update call is turned away. A
 * generation, raised when a refresh changes the active bundle, lets a slower load see that its
 * answer is out of date.
 */
#include "app/accounts/startup_update_controller.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>

#include "app/ui/safe_asr_error_message.h"
#include "engine/clock.h"
#include "engine/diagnostics.h"

namespace kelto {

namespace {

// Resumes on a later turn of the event loop.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        // Queued on the application object, so one must exist; the handle is not resumed inside
        // this call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// Event reports are best effort: awaited, their failure ignored.
QCoro::Task<void> quietly(QCoro::Task<void> report) {
    // Just std::exception is swallowed; taking the task by value keeps it alive for the length of
    // the await.
    try {
        co_await std::move(report);
    } catch (const std::exception&) {
    }
}

QString hotUpdateReason(bool force) { return force ? QStringLiteral("startup_check") : QStringLiteral("resume_check"); }

std::optional<QString> versionOf(const std::optional<DesktopHotUpdateActiveBundle>& bundle) {
    if (!bundle) return std::nullopt;
    return bundle->bundleVersion;
}

}  // namespace

StartupUpdateController::StartupUpdateController(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    if (!m_options.loadActiveBundle) {
        ServiceProvider provider = m_options.updateService;
        // Captures live in the lambda, not in the coroutine's frame, so the provider is used
        // before the first suspension and the service is then held by a local.
        m_options.loadActiveBundle = [provider]() -> QCoro::Task<std::optional<DesktopHotUpdateActiveBundle>> {
            const std::shared_ptr<DesktopUpdateService> service = provider();
            if (!service) throw StateError(QStringLiteral("No update service"));
            auto load = service->loadActiveHotUpdate(std::nullopt);
            co_return co_await load;
        };
    }
}

StartupUpdateController::~StartupUpdateController() = default;

qint64 StartupUpdateController::nowMicros() const {
    return (m_options.clock ? *m_options.clock : Clock::current()).epochMicros();
}

// No earlier check, or one exactly kThrottleMicros ago, is not recent.
bool StartupUpdateController::isRecent(std::optional<qint64> last, qint64 now) {
    // A check stamped later than now (the clock went back) counts as old.
    return last && now >= *last && now - *last < kThrottleMicros;
}

// Running work is not cancelled; it reads this flag after its awaits.
void StartupUpdateController::dispose() { m_disposed = true; }

QCoro::Task<void> StartupUpdateController::loadActiveBundle() {
    if (m_disposed) co_return;
    QPointer<StartupUpdateController> self(this);
    const int generation = m_generation;
    std::optional<QString> failure;
    try {
        auto load = m_options.loadActiveBundle();
        std::optional<DesktopHotUpdateActiveBundle> bundle = co_await load;
        // A refresh that set or cleared the bundle during this load raised the generation, and the
        // older answer is dropped so it cannot overwrite the newer one.
        if (!self || self->m_disposed || self->m_generation != generation) co_return;
        self->m_activeBundle = std::move(bundle);
        emit self->changed();
    } catch (const std::exception& e) {
        failure = errorTextForm(e);
    }
    if (failure) diagnostic(QStringLiteral("hot update load failed: ") + redactErrorSecrets(*failure));
}

QCoro::Task<void> StartupUpdateController::refreshHotUpdate(bool force) {
    // Without a canCheckHotUpdate function no check is made. A running refresh turns away forced
    // calls as well.
    if (m_disposed || !m_options.canCheckHotUpdate || !m_options.canCheckHotUpdate() || m_hotUpdateRunning) co_return;
    const qint64 now = nowMicros();
    if (!force && isRecent(m_lastHotUpdateCheck, now)) co_return;
    // Stamped at the start, so a failed check counts for the throttle too.
    m_lastHotUpdateCheck = now;
    m_hotUpdateRunning = true;

    QPointer<StartupUpdateController> self(this);
    const QString reason = hotUpdateReason(force);
    const std::shared_ptr<DesktopUpdateService> service = m_options.updateService ? m_options.updateService() : nullptr;
    std::optional<DesktopHotUpdateBundle> offered;
    std::optional<QString> failure;
    try {
        if (!service) throw StateError(QStringLiteral("No update service"));
        auto started =
            quietly(service->reportHotUpdateEvent(QStringLiteral("check_started"), m_activeBundle, {reason}));
        co_await started;
        if (!self) co_return;
        // The version is read after the report, since a load may have finished meanwhile and set
        // another bundle.
        auto check = service->checkLatestHotUpdate(versionOf(self->m_activeBundle));
        const DesktopHotUpdateCheck result = co_await check;
        if (!self) co_return;
        auto finished = quietly(
            service->reportHotUpdateEvent(QStringLiteral("check_finished"), self->m_activeBundle, {result.reason}));
        co_await finished;
        if (!self) co_return;

        bool stop = false;
        if (result.clearActiveBundle) {
            auto clear = service->clearActiveHotUpdate();
            co_await clear;
            if (!self) co_return;
            if (self->m_disposed) {
                stop = true;
            } else {
                // Raised so that a load still under way cannot bring the cleared bundle back.
                ++self->m_generation;
                self->m_activeBundle.reset();
                emit self->changed();
            }
        }
        // Forced, so the release throttle does not hold it back; a release check already running
        // is joined.
        if (!stop && result.forceColdUpdate) {
            // Started, not awaited: the release check runs on its own.
            auto coldCheck = self->checkRelease(true);
        }
        // Eligibility is asked again because it may have changed during the awaits.
        if (!stop && !self->m_disposed && self->m_options.canCheckHotUpdate() && result.available && result.bundle) {
            // Once this is set, a failure below is reported as "validation_failed", not
            // "check_finished".
            offered = result.bundle;
            auto downloading = quietly(service->reportHotUpdateEvent(QStringLiteral("download_started"),
                                                                     self->m_activeBundle, {QString(), offered}));
            co_await downloading;
            // Works on locals alone, so the activation goes on even when the controller disappears
            // during it; just the in-memory bundle is then left unset.
            auto activate = service->downloadValidateAndActivateHotUpdate(*offered);
            const DesktopHotUpdateActiveBundle applied = co_await activate;
            auto reported =
                quietly(service->reportHotUpdateEvent(QStringLiteral("bundle_applied"), applied, {QString(), offered}));
            co_await reported;
            if (!self) co_return;
            if (!self->m_disposed) {
                ++self->m_generation;
                self->m_activeBundle = applied;
                emit self->changed();
            }
        }
    } catch (const std::exception& e) {
        failure = errorTextForm(e);
    }
    // Handled after the catch block because co_await is not allowed inside a handler.
    if (failure) {
        if (self && service) {
            const QString event = offered ? QStringLiteral("validation_failed") : QStringLiteral("check_finished");
            auto reported =
                quietly(service->reportHotUpdateEvent(event, self->m_activeBundle, {QString(), offered, failure}));
            co_await reported;
        }
        diagnostic(QStringLiteral("hot update refresh failed: ") + redactErrorSecrets(*failure));
    }
    // The early returns since the flag was set happen only when the controller is gone, so a
    // living one arrives here and can check again.
    if (self) self->m_hotUpdateRunning = false;
}

QCoro::Task<std::optional<DesktopReleaseUpdateCheck>> StartupUpdateController::checkRelease(bool force,
                                                                                            bool userInitiated) {
    if (m_disposed) co_return std::nullopt;
    // A joining caller gets the running check's outcome; its own force and userInitiated have no
    // effect.
    if (m_releaseInFlight.isValid()) {
        const SharedResult<ReleaseResult> running = m_releaseInFlight;
        auto joined = running.wait();
        co_return co_await joined;
    }
    const qint64 now = nowMicros();
    // Within the throttle the last result is answered, which is empty if that check failed.
    if (!force && isRecent(m_lastReleaseCheck, now)) {
        ReleaseResult last = m_lastReleaseResult;
        co_return last;
    }
    m_lastReleaseCheck = now;
    m_lastReleaseResult.reset();
    m_releaseCheckFailed = false;
    const QString reason = userInitiated ? QStringLiteral("user_initiated") : hotUpdateReason(force);
    const SharedResult<ReleaseResult> running = SharedResult<ReleaseResult>::start(runReleaseCheck(this, reason));
    m_releaseInFlight = running;
    emit changed();
    auto joined = running.wait();
    co_return co_await joined;
}

QCoro::Task<StartupUpdateController::ReleaseResult> StartupUpdateController::runReleaseCheck(
    QPointer<StartupUpdateController> self, QString reason) {
    // The wait lets checkRelease() store the running check first. If this finished before that,
    // the reset below would come too early, and the member would keep a finished check that later
    // callers joined for good.
    NextTurn later;
    co_await later;
    if (!self) co_return std::nullopt;
    auto performed = self->performReleaseCheck(reason);
    ReleaseResult result = co_await performed;
    if (self) {
        // Cleared before waiters resume, so a caller that checks again at once does not join a
        // finished check.
        self->m_releaseInFlight = {};
        if (!self->m_disposed) emit self->changed();
    }
    co_return result;
}

QCoro::Task<StartupUpdateController::ReleaseResult> StartupUpdateController::performReleaseCheck(QString reason) {
    QPointer<StartupUpdateController> self(this);
    const std::shared_ptr<DesktopUpdateService> service = m_options.updateService ? m_options.updateService() : nullptr;
    std::optional<QString> failure;
    try {
        if (!service) throw StateError(QStringLiteral("No update service"));
        auto installed = quietly(service->reportCompletedInstallation());
        co_await installed;
        auto started = quietly(service->reportReleaseUpdateEvent(QStringLiteral("check_started"), {reason}));
        co_await started;
        auto check = service->checkLatestRelease();
        DesktopReleaseUpdateCheck result = co_await check;
        auto finished = quietly(
            service->reportReleaseUpdateEvent(QStringLiteral("check_finished"), {result.reason, result.update}));
        co_await finished;
        if (!self || self->m_disposed) co_return std::nullopt;
        self->m_lastReleaseResult = result;
        if (self->m_options.onReleaseChecked) self->m_options.onReleaseChecked(result.release(), result.required());
        ReleaseResult answer = result;
        co_return answer;
    } catch (const std::exception& e) {
        failure = errorTextForm(e);
    }
    if (service) {
        auto reported = quietly(
            service->reportReleaseUpdateEvent(QStringLiteral("check_finished"), {QString(), std::nullopt, failure}));
        co_await reported;
    }
    // Callers get an empty result instead of an exception, so this flag is what marks a failure.
    if (self && !self->m_disposed) self->m_releaseCheckFailed = true;
    diagnostic(QStringLiteral("desktop update check failed: ") + redactErrorSecrets(failure.value_or(QString())));
    co_return std::nullopt;
}

}  // namespace kelto
