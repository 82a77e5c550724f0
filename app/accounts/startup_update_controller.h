#pragma once
// When the application looks for updates and what it does with the answer:
// hot-update bundles are checked, downloaded and activated in the
// background, releases are handed to the shell's prompt. Checks are
// throttled to one per 30 minutes unless forced, reported to the update
// service as events, and never run twice at the same time.
#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "app/accounts/desktop_update_service.h"
#include "app/accounts/shared_result.h"

namespace kelto {

class Clock;

class StartupUpdateController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kThrottleMicros = 30LL * 60 * 1'000'000;

    using ServiceProvider = std::function<std::shared_ptr<DesktopUpdateService>()>;
    using ActiveBundleLoader = std::function<QCoro::Task<std::optional<DesktopHotUpdateActiveBundle>>()>;
    using ReleaseCallback = std::function<void(std::optional<DesktopReleaseUpdate> release, bool required)>;

    struct Options {
        ServiceProvider updateService;
        // True while hot updates may be checked now.
        std::function<bool()> canCheckHotUpdate;
        ReleaseCallback onReleaseChecked;
        // Wall time for the throttles; Clock::current() when none.
        Clock* clock = nullptr;
        // The update service's loadActiveHotUpdate() when none.
        ActiveBundleLoader loadActiveBundle = nullptr;
    };

    explicit StartupUpdateController(Options options, QObject* parent = nullptr);
    ~StartupUpdateController() override;

    QCoro::Task<void> loadActiveBundle();
    QCoro::Task<void> refreshHotUpdate(bool force);
    // The check's result, none when it failed, was skipped or the controller
    // was disposed; an unforced call within 30 minutes of the last check
    // answers the last result without asking.
    QCoro::Task<std::optional<DesktopReleaseUpdateCheck>> checkRelease(bool force, bool userInitiated = false);
    // Stops every later state change; running work finishes quietly.
    void dispose();

    bool isDisposed() const { return m_disposed; }
    int generation() const { return m_generation; }
    const std::optional<DesktopHotUpdateActiveBundle>& activeBundle() const { return m_activeBundle; }
    bool hotUpdateRunning() const { return m_hotUpdateRunning; }
    bool releaseCheckRunning() const { return m_releaseInFlight.isValid(); }
    const std::optional<DesktopReleaseUpdateCheck>& lastReleaseCheckResult() const { return m_lastReleaseResult; }
    bool releaseCheckFailed() const { return m_releaseCheckFailed; }

signals:
    void changed();

private:
    using ReleaseResult = std::optional<DesktopReleaseUpdateCheck>;
    qint64 nowMicros() const;
    static bool isRecent(std::optional<qint64> last, qint64 now);
    static QCoro::Task<ReleaseResult> runReleaseCheck(QPointer<StartupUpdateController> self, QString reason);
    QCoro::Task<ReleaseResult> performReleaseCheck(QString reason);

    Options m_options;
    bool m_disposed = false;
    int m_generation = 0;
    std::optional<DesktopHotUpdateActiveBundle> m_activeBundle;
    bool m_hotUpdateRunning = false;
    std::optional<qint64> m_lastHotUpdateCheck;
    SharedResult<ReleaseResult> m_releaseInFlight;
    ReleaseResult m_lastReleaseResult;
    bool m_releaseCheckFailed = false;
    std::optional<qint64> m_lastReleaseCheck;
};

}  // namespace kelto
