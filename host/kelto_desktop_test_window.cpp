/*
 * Opens the packaged test application, gives the caller a lease for it and asks it to quit when
 * that lease comes back. start() waits on a shared Attempt that a timer and the launcher's
 * callback compete to answer; the first one resumes it, and a launcher answer after that only
 * cleans up. On success the application and its lease are stored together, and close() clears them
 * together. The flags and the lease have no lock, so everything here must stay on one thread.
 */
#include "host/kelto_desktop_test_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <coroutine>

#include "engine/clock.h"
#include "engine/failure.h"
#include "tools/kelto_property_list.h"

namespace kelto {

namespace {

ChannelError failure(const char* code, const char* message) {
    return ChannelError(QString::fromLatin1(code), QString::fromUtf8(message));
}

ChannelError unavailable() { return failure("test_window_unavailable", "当前安装包不含安全测试窗口。"); }
ChannelError busy() { return failure("test_window_busy", "已有测试窗口，请使用或关闭它后重试。"); }
ChannelError timedOut() { return failure("test_window_timeout", "测试窗口启动超时；不会自动重试。"); }
ChannelError launchFailed() { return failure("test_window_failed", "无法启动包内测试窗口。"); }
ChannelError leaseInvalid() { return failure("test_window_lease_invalid", "测试窗口已变化，未关闭任何其他应用。"); }
ChannelError closeFailed() { return failure("test_window_close_failed", "请手动关闭测试窗口；它也会自动到期关闭。"); }

// A property list that cannot be read, or has no text identifier, counts as a mismatch, so callers
// get a plain no instead of an exception.
bool carriesIdentifier(const QString& bundle, const QString& expected) {
    try {
        const Json info = propertylist::readFile(bundle + QStringLiteral("/Contents/Info.plist"));
        const auto identifier = info.is_object() ? info.find("CFBundleIdentifier") : info.end();
        return identifier != info.end() && identifier->is_string() &&
               jsonToQString(identifier->get_ref<const std::string&>()) == expected;
    } catch (const Failure&) {
        return false;
    }
}

}  // namespace

// One "start": its time-out and the launcher's answer share the done flag,
// so exactly one of them answers.
struct KeltoDesktopTestWindow::Attempt {
    // Also read by await_ready(): if the launcher answers inside open(), before start() awaits,
    // start() goes on without suspending and the answer is not lost.
    bool done = false;
    std::optional<Json> value;
    std::optional<ChannelError> error;
    std::coroutine_handle<> waiter;
    Timer timeout;

    // Exactly one of the two is given; start() throws the error if there is one and otherwise
    // takes the value. Callers check `done` first.
    void answer(std::optional<Json> v, std::optional<ChannelError> e) {
        done = true;
        value = std::move(v);
        error = std::move(e);
        timeout.cancel();
        // Comes last because resume() runs start() on inside this call, where it reads the error
        // and value at once. The exchange empties the handle first, so it cannot be resumed twice.
        if (auto handle = std::exchange(waiter, {})) handle.resume();
    }

    struct Awaiter {
        std::shared_ptr<Attempt> attempt;
        bool await_ready() const noexcept { return attempt->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { attempt->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

KeltoDesktopTestWindow::Options KeltoDesktopTestWindow::defaultOptions() {
    Options options;
    // "<bin>/.." is the bundle's Contents folder.
    options.location =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Helpers/Kelto Desktop Test.app"));
    options.expectedIdentifier = QStringLiteral(KELTO_MAKER_PREFIX ".kelto.desktop-test");
    options.launcher = KeltoApplicationLauncher::system();
    return options;
}

KeltoDesktopTestWindow::KeltoDesktopTestWindow(Options options) : m_options(std::move(options)) {}

bool KeltoDesktopTestWindow::available() const {
    return carriesIdentifier(m_options.location, m_options.expectedIdentifier);
}

bool KeltoDesktopTestWindow::isGenuine(const KeltoRunningApplication& application, const QString& location,
                                       const QString& expectedIdentifier) {
    const QString bundle = QFileInfo(location).canonicalFilePath();
    // A location that does not exist resolves to an empty path. Without this return the prefix
    // below would be "/", which any executable's path has.
    if (bundle.isEmpty()) return false;
    const QString executable =
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(application.processIdentifier())).canonicalFilePath();
    // The added slash keeps a neighbour such as "/x/Test.app-old/run" from passing as inside
    // "/x/Test.app". For a process that has ended the path is empty and the test fails.
    return executable.startsWith(bundle + QLatin1Char('/')) && carriesIdentifier(bundle, expectedIdentifier);
}

QCoro::Task<Json> KeltoDesktopTestWindow::start() {
    // An application that has ended by itself does not block a new start; its lease is then
    // replaced.
    if (m_opening || (m_application && !m_application->isTerminated())) throw busy();
    // Stays set after a time-out until the launcher answers, so a retry in between is told "busy"
    // and opens no second copy.
    m_opening = true;
    auto attempt = std::make_shared<Attempt>();
    // The attempt holds the timer, so the timer's callback refers back weakly; strong references
    // could keep the two alive through each other.
    const std::weak_ptr<Attempt> weakAttempt = attempt;
    Clock& clock = m_options.clock ? *m_options.clock : Clock::current();
    attempt->timeout = clock.singleShot(kOpenTimeoutMs, [weakAttempt] {
        const auto locked = weakAttempt.lock();
        if (locked && !locked->done) locked->answer(std::nullopt, timedOut());
    });
    // The answer may come after this window is gone; it checks with copies.
    const QString location = m_options.location;
    const QString identifier = m_options.expectedIdentifier;
    // `this` may be dangling when the answer comes, so members are touched only where `alive` has
    // been found unexpired. The attempt is held strongly, so `done` can be read even after start()
    // has returned.
    m_options.launcher->open(location, [this, attempt, location, identifier, alive = std::weak_ptr<bool>(m_alive)](
                                           const KeltoApplicationLauncher::Launch& launch) {
        if (!alive.expired()) m_opening = false;
        const bool genuine = launch.application && isGenuine(*launch.application, location, identifier);
        if (attempt->done) {
            // Answered by the time-out: a late genuine application is not kept.
            if (genuine) launch.application->terminate();
            return;
        }
        if (!genuine || !launch.error.isEmpty() || alive.expired()) {
            attempt->answer(std::nullopt, launchFailed());
            return;
        }
        // A new lease for each launch, so one from an earlier window cannot close the present one.
        const QString lease = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Stored before answer(), which resumes the caller at once: a close() made from there must
        // already find the lease.
        m_application = launch.application;
        m_lease = lease;
        attempt->answer(Json{{"lease", qStringToJson(lease)},
                             {"pid", qint32(launch.application->processIdentifier())},
                             {"bundle_id", qStringToJson(identifier)}},
                        std::nullopt);
    });
    Attempt::Awaiter waiting{attempt};
    co_await waiting;
    if (attempt->error) throw *attempt->error;
    Json value = std::move(*attempt->value);
    co_return value;
}

Json KeltoDesktopTestWindow::close(const Json& arguments) {
    const auto entry = arguments.is_object() ? arguments.find("lease") : arguments.end();
    // The lease must be the sole entry. After a close none is stored, so sending the same lease
    // again fails here.
    if (!arguments.is_object() || arguments.size() != 1 || entry == arguments.end() || !entry->is_string() ||
        !m_lease || jsonToQString(entry->get_ref<const std::string&>()) != *m_lease) {
        throw leaseInvalid();
    }
    // If the application has already ended, both checks are skipped and the close succeeds.
    if (m_application && !m_application->isTerminated()) {
        // Tested again now, since the process id could have passed to another program. Either
        // failure leaves the lease in place, so the close can be tried again.
        if (!isGenuine(*m_application, m_options.location, m_options.expectedIdentifier)) throw closeFailed();
        if (!m_application->terminate()) throw closeFailed();
    }
    // The answer does not wait for the application to end.
    m_application.reset();
    m_lease.reset();
    return true;
}

MethodHandler KeltoDesktopTestWindow::channelHandler(const std::shared_ptr<KeltoDesktopTestWindow>& window) {
    const std::weak_ptr<KeltoDesktopTestWindow> weak = window;
    return [weak](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        // The strong reference lives in this coroutine's frame and keeps the window alive while
        // start() is awaited.
        const auto self = weak.lock();
        if (method == QLatin1String("available")) co_return self && self->available();
        if (method == QLatin1String("start")) {
            // Any argument, even an empty map, is answered as unavailable.
            if (!arguments.is_null() || !self || !self->available()) throw unavailable();
            auto starting = self->start();
            Json value = co_await starting;
            co_return value;
        }
        if (method == QLatin1String("close")) {
            if (!self) throw leaseInvalid();
            co_return self->close(arguments);
        }
        throw MethodNotImplemented(QString::fromLatin1(kChannel), method);
    };
}

}  // namespace kelto
