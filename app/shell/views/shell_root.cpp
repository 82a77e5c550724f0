/*
 * Turns the shell state into what the window shows: the theme, a background box, the workbench
 * when the gate allows it, and the launch overlay on top. A change in the state schedules one
 * delayed refresh, which applies the theme, evaluates the gate, creates, refreshes or deletes the
 * workbench, and then hands the overlay its new inputs. The overlay's actions go the other way,
 * into the startup controller. Everything visible is a child of the appearance scope, so the scope
 * has to be created first.
 */
#include "app/shell/views/shell_root.h"

#include <QPainter>

#include "app/accounts/auth_service.h"
#include "app/accounts/startup_controller.h"
#include "app/accounts/views/auth_launch_overlay.h"
#include "app/shell/external_open.h"
#include "app/shell/kelto_shell_state.h"
#include "app/shell/shell_gate.h"
#include "app/shell/views/backing_store_reserve.h"
#include "app/shell/views/resize_expose_filter.h"
#include "app/shell/views/shell_workbench.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_theme.h"
#include "engine/detach.h"

namespace kelto {

namespace {

// Decides which of the two stored contrast settings applies; every theme not listed here uses the
// light one.
bool usesDarkContrast(InterfaceTheme theme) {
    return theme == InterfaceTheme::dark || theme == InterfaceTheme::graphite || theme == InterfaceTheme::midnight;
}

class Background : public QWidget {
public:
    explicit Background(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("shell-background")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), KeltoTheme::scaffoldBackground());
    }
};

}  // namespace

ShellRoot::ShellRoot(KeltoShellState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("shell-root"));
    m_scope = new KeltoAppearanceScope(this);
    m_scope->setObjectName(QStringLiteral("shell-appearance-scope"));
    m_background = new Background(m_scope);

    AuthLaunchInputs in;
    // The overlay's callbacks may start work that outlasts this widget, so they hold a guarded
    // pointer. They also fetch startup() anew at each call, as it can be null.
    QPointer<ShellRoot> self(this);
    in.signInWithBrowser = [self] {
        if (self && self->m_state.startup())
            detach(self->m_state.startup()->signIn(), QStringLiteral("browser sign-in"));
    };
    // Nothing captured is read after the co_await, so the coroutine can finish even if the root
    // has been destroyed meanwhile.
    in.signInWithPassword = [self](QString email, QString password) -> QCoro::Task<void> {
        if (!self || !self->m_state.startup()) co_return;
        QCoro::Task<void> signingIn =
            self->m_state.startup()->signInWithPassword(std::move(email), std::move(password));
        co_await signingIn;
    };
    in.openAccountPage = [self](const QString& path) {
        if (!self) return;
        // Trailing slashes are cut so that joining gives exactly one: a base ending in two slashes
        // plus "/billing" has a single slash between them. The path must bring its own leading
        // slash.
        QString base = self->m_state.signInBaseUrl();
        while (base.endsWith(QLatin1Char('/'))) base.chop(1);
        detach(openExternalUrl(base + path), QStringLiteral("open account page"));
    };
    in.reopenBrowserSignIn = [self] {
        if (self && self->m_state.startup())
            detach(self->m_state.startup()->reopenSignIn(), QStringLiteral("reopen browser sign-in"));
    };
    in.cancelBrowserSignIn = [self] {
        if (self && self->m_state.startup())
            detach(self->m_state.startup()->cancelSignIn(), QStringLiteral("cancel browser sign-in"));
    };
    m_overlay = new AuthLaunchOverlay(std::move(in), m_scope);
    m_overlay->setObjectName(QStringLiteral("shell-auth-launch"));

    connect(&m_state, &KeltoShellState::changed, this, [this] { scheduleRefresh(); });
    refresh();
}

ShellRoot::~ShellRoot() = default;

// Merges bursts: three changed() signals within one frame interval lead to one refresh. The flag
// is cleared before refresh() runs, so a change raised during the refresh schedules another
// instead of being lost.
void ShellRoot::scheduleRefresh() {
    if (m_pending) return;
    m_pending = true;
    m_frame = Clock::current().singleShot(
        SystemClock::kFrameIntervalMs,
        [this] {
            m_pending = false;
            refresh();
        },
        this);
}

// A missing auth service counts as no account and a missing startup controller as neither ready
// nor busy, so the gate can be evaluated at any stage.
ShellGate ShellRoot::gate() const {
    const AuthService* auth = m_state.auth();
    const std::optional<AccountSession> account = auth ? auth->currentAccount() : std::nullopt;
    const StartupController* startup = m_state.startup();
    ShellAccountSwitch& accountSwitch = m_state.accountSwitch();
    ShellGateInputs in;
    in.hasAccount = account.has_value();
    in.sessionValid = account && account->isValid();
    in.switching = accountSwitch.isSwitching();
    in.lastSwitchFailed = accountSwitch.switchFailed();
    in.startupReady = startup && startup->isInitialized();
    in.startupBusy = startup && startup->isBusy();
    return ShellGate::of(in);
}

// The palette and the font are rebuilt only when the theme or its own contrast changes; altering
// the dark contrast under a light theme rebuilds nothing. m_theme starts empty, so the first call
// always builds. The scope is updated each time because the language can change alone.
void ShellRoot::applyTheme() {
    const ShellSettings& settings = m_state.settings();
    const InterfaceTheme theme = settings.interfaceTheme;
    const qint64 contrast = usesDarkContrast(theme) ? settings.darkContrast : settings.lightContrast;
    KeltoColors::use(theme);
    if (m_theme != theme || m_contrast != contrast) {
        m_theme = theme;
        m_contrast = contrast;
        // Building activates the theme's palette as well.
        const KeltoThemeData data = KeltoTheme::build(theme, int(contrast));
        setPalette(data.palette);
        setFont(data.font);
        setStyleSheet(data.styleSheet);
    }
    m_scope->setAppearance(&KeltoColors::active(), S::uiLanguage());
}

void ShellRoot::refresh() {
    applyTheme();
    const ShellGate shellGate = gate();
    const bool shown = shellGate.workbenchShown;
    // A new workbench reads the state in its constructor, so it gets no extra refresh here. It
    // must be shown explicitly, since Qt leaves a child added to a visible parent hidden.
    if (shown && !m_workbench) {
        m_workbench = new ShellWorkbench(m_state, m_scope);
        m_workbench->stackUnder(m_overlay);
        m_workbench->show();
    } else if (!shown && m_workbench) {
        // Deleting through the guarded pointer clears m_workbench, which the background's
        // visibility and place() test below.
        delete m_workbench.data();
    } else if (m_workbench) {
        m_workbench->refresh();
    }

    const StartupController* startup = m_state.startup();
    // Starting from the overlay's current inputs keeps the callbacks set in the constructor; only
    // the fields that depend on the state are overwritten.
    AuthLaunchInputs in = m_overlay->inputs();
    in.active = !shown;
    in.ready = shellGate.overlayReady;
    in.busy = shellGate.overlayBusy;
    in.browserSignInPending = startup && startup->isWaitingForBrowser();
    in.error = startup ? startup->errorMessage() : std::nullopt;
    if (startup && startup->isKeychainUnavailable()) {
        QPointer<ShellRoot> self(this);
        in.retry = [self] {
            if (self && self->m_state.startup())
                detach(self->m_state.startup()->restoreSavedLogin(), QStringLiteral("restore saved login"));
        };
    } else {
        in.retry = nullptr;
    }
    m_overlay->setInputs(std::move(in));
    // The workbench paints every pixel; the box beneath would only be overdrawn.
    m_background->setVisible(!m_workbench);
    place();
}

// The scope is sized first because the others take its rectangle. Raising the overlay last keeps
// it above a workbench created later.
void ShellRoot::place() {
    m_scope->setGeometry(rect());
    m_background->setGeometry(m_scope->rect());
    if (m_workbench) m_workbench->setGeometry(m_scope->rect());
    m_overlay->setGeometry(m_scope->rect());
    m_overlay->raise();
}

void ShellRoot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void ShellRoot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A resize frame sends the window to the X server once, not twice,
    // and a growing window does not map a new backing store every frame.
    ResizeExposeFilter::install(this);
    BackingStoreReserve::install(this);
}

}  // namespace kelto
