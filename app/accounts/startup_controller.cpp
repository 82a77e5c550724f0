/*
 * Runs the account flow as coroutines that call the account service and the supplied call-backs,
 * updating flags and announcing them through one signal. Loading or signing in yields an account
 * for the switch call-back; once that completes, the ready or signed-in call-back runs. After a
 * suspension the code checks that the controller still exists, and mostly that its generation is
 * current, before writing state. Raising the generation is how a newer operation or a disposal
 * takes over from an older one.
 */
#include "app/accounts/startup_controller.h"

#include "app/accounts/account_error_messages.h"
#include "app/accounts/auth_service.h"
#include "engine/failure.h"
#include "engine/outcome.h"

namespace kelto {

namespace {

// An empty action counts as finished, so optional call-backs may be left out. The switch call-back
// does not pass through here and must be set.
QCoro::Task<void> run(const StartupController::Action& action) {
    if (!action) co_return;
    auto running = action();
    co_await running;
}

[[noreturn]] void serviceGone() { throw StateError(QStringLiteral("The account service is gone")); }

}  // namespace

StartupController::StartupController(AuthService* service, Action loadAccount, Action loadAccountInteractively,
                                     Action cancelBrowserSignIn, SwitchAccount switchAccountSession,
                                     Action accountWorkspaceReady, Action signedIn, Action beforeSignOut,
                                     QObject* parent)
    : QObject(parent),
      m_service(service),
      m_loadAccount(std::move(loadAccount)),
      m_loadAccountInteractively(std::move(loadAccountInteractively)),
      m_cancelBrowserSignIn(std::move(cancelBrowserSignIn)),
      m_switchAccountSession(std::move(switchAccountSession)),
      m_accountWorkspaceReady(std::move(accountWorkspaceReady)),
      m_signedIn(std::move(signedIn)),
      m_beforeSignOut(std::move(beforeSignOut)) {}

StartupController::~StartupController() = default;

void StartupController::notify() {
    if (!m_disposed) emit changed();
}

void StartupController::setError(const std::optional<QString>& message) {
    if (m_disposed || m_error == message) return;
    m_error = message;
    emit changed();
}

// Raising the generation makes running operations stale, and dropping the signal's connections
// keeps listeners from hearing about an object being shut down. Nothing running is cancelled.
void StartupController::dispose() {
    m_disposed = true;
    ++m_generation;
    disconnect(this, &StartupController::changed, nullptr, nullptr);
}

QCoro::Task<void> StartupController::runInitialize(Action load) {
    const QPointer<StartupController> self(this);
    m_initializing = true;
    // Remembered, not raised: a sign-in or sign-out begun during the load raises it, and the
    // loaded account is then left unused.
    const int generation = m_generation;
    std::exception_ptr passOn;
    // The failure is taken as a value because co_await is not allowed inside a catch handler, and
    // the failure path has to await the account switch.
    auto loading = awaitOutcome(run(load));
    const Outcome<void> loaded = co_await loading;
    const std::exception_ptr& loadFailure = loaded.error();
    if (!self) co_return;
    if (loadFailure) {
        if (isCurrent(generation)) {
            // A failed load ends as a message and flags, not as an exception. If the switch below
            // fails too, its message replaces this one.
            m_keychainUnavailable = kelto::isKeychainUnavailable(loadFailure);
            m_error = safeAccountErrorMessage(loadFailure);
            // The launch page appears; stored data stays where it is.
            try {
                if (!m_service) serviceGone();
                auto switching = m_switchAccountSession(m_service->currentAccount(), true);
                co_await switching;
            } catch (...) {
                if (self && isCurrent(generation)) m_error = safeAccountErrorMessage(std::current_exception());
            }
        }
    } else if (isCurrent(generation)) {
        m_keychainUnavailable = false;
        try {
            if (!m_service) serviceGone();
            const std::optional<AccountSession> account = m_service->currentAccount();
            auto switching = m_switchAccountSession(account, !account.has_value());
            co_await switching;
            if (self && isCurrent(generation)) {
                auto ready = run(m_accountWorkspaceReady);
                co_await ready;
            }
        } catch (...) {
            // Held back until the flags below are settled; rethrowing here would leave
            // m_initializing true and block later attempts.
            passOn = std::current_exception();
        }
    }
    if (self) {
        m_initializing = false;
        if (!m_disposed) {
            // Set after a failure too, so initialize() does not run again; a later attempt goes
            // through restoreSavedLogin(), which needs this flag and an unavailable keychain.
            m_initialized = true;
            notify();
        }
    }
    if (passOn) std::rethrow_exception(passOn);
}

QCoro::Task<void> StartupController::initialize() {
    if (m_disposed || m_initializing || m_initialized) co_return;
    auto initializing = runInitialize(m_loadAccount);
    co_await initializing;
}

QCoro::Task<void> StartupController::restoreSavedLogin() {
    if (m_disposed || !m_initialized || m_initializing || m_busy || !m_keychainUnavailable) co_return;
    const QPointer<StartupController> self(this);
    m_busy = true;
    m_error.reset();
    notify();
    // Captured so that m_busy is cleared before take() rethrows a failure.
    auto initializing = awaitOutcome(runInitialize(m_loadAccountInteractively));
    const Outcome<void> outcome = co_await initializing;
    if (self && !m_disposed) {
        m_busy = false;
        notify();
    }
    outcome.take();
}

QCoro::Task<void> StartupController::signIn() {
    if (m_disposed || m_busy) co_return;
    const QPointer<StartupController> self(this);
    const int generation = ++m_generation;
    m_busy = true;
    m_waitingForBrowser = true;
    m_error.reset();
    notify();
    try {
        if (!m_service) serviceGone();
        auto signingIn = m_service->signInWithBrowser();
        const AccountSession account = co_await signingIn;
        if (self && isCurrent(generation)) {
            m_keychainUnavailable = false;
            // From here cancelSignIn() and reopenSignIn() return at once, as the browser part is
            // over.
            m_waitingForBrowser = false;
            notify();
            auto switching = m_switchAccountSession(account, false);
            co_await switching;
            if (self && isCurrent(generation)) {
                auto after = run(m_signedIn);
                co_await after;
            }
        }
    } catch (...) {
        if (self && isCurrent(generation)) m_error = safeAccountErrorMessage(std::current_exception());
    }
    // Starting from generation 0, a sign-in runs as 1 and a cancel raises it to 2; when the
    // sign-in resumes, 1 is stale, so it leaves the flags to the cancel.
    if (self && isCurrent(generation)) {
        m_busy = false;
        m_waitingForBrowser = false;
        notify();
    }
}

// Same course as signIn(), but m_waitingForBrowser stays false, so cancelSignIn() has no effect on
// it.
QCoro::Task<void> StartupController::signInWithPassword(QString email, QString password) {
    if (m_disposed || m_busy) co_return;
    const QPointer<StartupController> self(this);
    const int generation = ++m_generation;
    m_busy = true;
    m_error.reset();
    notify();
    try {
        if (!m_service) serviceGone();
        auto signingIn = m_service->signInWithPassword(std::move(email), std::move(password));
        const AccountSession account = co_await signingIn;
        if (self && isCurrent(generation)) {
            m_keychainUnavailable = false;
            auto switching = m_switchAccountSession(account, false);
            co_await switching;
            if (self && isCurrent(generation)) {
                auto after = run(m_signedIn);
                co_await after;
            }
        }
    } catch (...) {
        if (self && isCurrent(generation)) m_error = safeAccountErrorMessage(std::current_exception());
    }
    if (self && isCurrent(generation)) {
        m_busy = false;
        notify();
    }
}

QCoro::Task<void> StartupController::cancelSignIn() {
    if (m_disposed || !m_waitingForBrowser) co_return;
    const QPointer<StartupController> self(this);
    // The waiting sign-in becomes stale before the call-back runs, so an error it may end with is
    // not shown. m_busy stays true until the call-back ends, which holds off a new signIn().
    const int generation = ++m_generation;
    m_waitingForBrowser = false;
    m_error.reset();
    notify();
    try {
        auto cancelling = run(m_cancelBrowserSignIn);
        co_await cancelling;
    } catch (...) {
        if (self && isCurrent(generation)) m_error = safeAccountErrorMessage(std::current_exception());
    }
    if (self && isCurrent(generation)) {
        m_busy = false;
        notify();
    }
}

QCoro::Task<void> StartupController::reopenSignIn() {
    if (m_disposed || !m_waitingForBrowser) co_return;
    const QPointer<StartupController> self(this);
    const int generation = ++m_generation;
    auto cancelling = awaitOutcome(run(m_cancelBrowserSignIn));
    const Outcome<void> cancelled = co_await cancelling;
    if (!self || !isCurrent(generation)) co_return;
    // signIn() returns at once while m_busy is set, so the flag has to be cleared first. On
    // success there is no await between the two, so no other sign-in can slip into the gap.
    m_busy = false;
    if (cancelled.failed()) {
        m_waitingForBrowser = false;
        m_error = safeAccountErrorMessage(cancelled.error());
        notify();
        co_return;
    }
    auto signingIn = signIn();
    co_await signingIn;
}

QCoro::Task<void> StartupController::signOut() {
    if (m_disposed) co_return;
    const QPointer<StartupController> self(this);
    // m_busy is not tested, so signing out can overtake a running sign-in, which then turns stale.
    const int generation = ++m_generation;
    m_busy = true;
    m_waitingForBrowser = false;
    m_error.reset();
    notify();
    try {
        // If this throws, the service's signOut() is not reached and the message is shown instead.
        auto stopping = run(m_beforeSignOut);
        co_await stopping;
        if (!self) co_return;
        if (!m_service) serviceGone();
        auto signingOut = m_service->signOut();
        co_await signingOut;
    } catch (...) {
        if (self && isCurrent(generation)) m_error = safeAccountErrorMessage(std::current_exception());
    }
    if (self && isCurrent(generation)) {
        m_busy = false;
        notify();
    }
}

}  // namespace kelto
