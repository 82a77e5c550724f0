/*
 * Builds the account service, the state and the root view when there is a messenger, and holds the
 * state's start back until something in the shell has been painted. Paints are noticed by the
 * application-wide event filter or by the shell's own paintEvent; both lead to
 * startStateAfterFirstPaint, which sets a one-frame timer that calls initState. On destruction the
 * view goes first, then the state is disposed. Without a messenger only the product name is drawn.
 */
#include "app/shell/views/kelto_shell.h"

#include <QApplication>
#include <QPainter>

#include "app/accounts/account_service_settings.h"
#include "app/accounts/auth_store.h"
#include "app/accounts/zemtrel_auth_service.h"
#include "app/runtime/runtime_session_controller.h"
#include "app/shell/external_open.h"
#include "app/shell/conversation_queue.h"
#include "app/shell/kelto_shell_state.h"
#include "app/shell/views/composer_queue_panel.h"
#include "app/shell/views/kelto_shell_dialogs.h"
#include "app/shell/views/kelto_snack_bar.h"
#include "app/shell/views/shell_root.h"
#include "app/ui/views/browser_input_gate_hold.h"
#include "app/ui/views/kelto_route_overlay.h"

namespace kelto {

KeltoShell::KeltoShell(std::optional<AppPreferences> initialPreferences, QWidget* parent, Messenger* messenger,
                       ShellNeighbours neighbours)
    : QWidget(parent), m_initialPreferences(std::move(initialPreferences)) {
    setObjectName(QStringLiteral("KeltoShell"));
    // From here on m_auth, m_state and m_root stay null, which is why the other methods test them
    // before use.
    if (!messenger) return;

    const AccountServiceSettings accountService = AccountServiceSettings::fromEnvironment();
    m_auth = new ZemtrelAuthService(AuthStore(messenger), accountService, this);
    m_auth->setUrlOpener([](QString url) -> QCoro::Task<void> {
        QCoro::Task<void> opening = openExternalUrl(std::move(url));
        co_await opening;
    });

    KeltoShellStateOptions options;
    options.messenger = messenger;
    options.auth = m_auth;
    options.signInBaseUrl = m_auth->authBaseUrl();
    options.apiBaseUrl = accountService.apiBaseUrl;
    options.initialPreferences = m_initialPreferences;
    options.neighbours = std::move(neighbours);
    // The settings are captured by value, because the factory can be called after this constructor
    // has returned and its local is gone.
    options.makeRuntime = [accountService] {
        RuntimeSessionOptions runtime;
        runtime.accountService = accountService;
        return std::make_unique<RuntimeSessionController>(std::move(runtime));
    };
    options.holdInput = [] { BrowserInputGateHold::instance().hold(); };
    options.releaseInput = [] { BrowserInputGateHold::instance().release(); };
    options.conversation.dialogs = std::make_shared<KeltoShellDialogs>(this);
    m_state = new KeltoShellState(std::move(options), this);
    m_state->queue().setEditor([this](QString text) { return editQueuedInputText(this, std::move(text)); });
    // The overlay is looked up at each request, since KeltoApp creates it only after the shell. If
    // none is found, the message is dropped.
    connect(m_state, &KeltoShellState::snackBarRequested, this, [this](const QString& text, qint64 durationMs) {
        if (KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(this)) KeltoSnackBar::show(overlay, text, durationMs);
    });
    m_root = new ShellRoot(*m_state, this);
    // The opaque launch page covers the shell, which then gets no paint of
    // its own: the first paint of anything inside it starts the state.
    qApp->installEventFilter(this);
}

KeltoShell::~KeltoShell() {
    // The views go before the state they report to (the chat workspace hands
    // over its scroll place as it goes); then the state, while the account
    // service it listens to lives.
    delete m_root;
    // Cleared so that a resize or paint during dispose() would not reach a deleted view.
    m_root = nullptr;
    if (m_state) m_state->dispose();
}

// Several paints may arrive before the timer fires; m_started lets only the first one through. The
// filter is then removed, as it would otherwise keep seeing every event of the application.
void KeltoShell::startStateAfterFirstPaint() {
    if (!m_state || m_started) return;
    m_started = true;
    qApp->removeEventFilter(this);
    // Going through the timer keeps initState() out of the paint event that triggered it.
    m_start = Clock::current().singleShot(
        SystemClock::kFrameIntervalMs, [this] { m_state->initState(); }, this);
}

// The filter sees events of all objects, so the widget check has to come before the cast. Paints
// outside the shell are ignored, and the event is passed on, not consumed.
bool KeltoShell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        (watched == this || isAncestorOf(static_cast<QWidget*>(watched)))) {
        startStateAfterFirstPaint();
    }
    return QWidget::eventFilter(watched, event);
}

void KeltoShell::paintEvent(QPaintEvent*) {
    startStateAfterFirstPaint();
    if (m_root) return;
    // Without a state (no messenger) the product name stands in.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(60, 60, 58));
    QFont font = painter.font();
    font.setPointSizeF(15);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Kelto"));
}

void KeltoShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The root is in no layout, so its size has to be set by hand to follow the shell.
    if (m_root) m_root->setGeometry(rect());
}

}  // namespace kelto
