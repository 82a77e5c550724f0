/*
 * Puts the real launch overlay in front of a plain workbench, driven by a real start-up
 * controller. The constructor builds the child widgets and the overlay's actions. Each changed
 * signal then runs refresh(), which works out the overlay's state again from the controller and
 * the service. The recorded actions end up as lines in m_calls, which a test reads back in press
 * order.
 */
#include "app/accounts/tests/launch_test_window.h"

#include "app/accounts/auth_service.h"
#include "app/accounts/startup_controller.h"
#include "app/accounts/views/auth_launch_overlay.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_brand_mark.h"
#include "app/ui/views/launch_handoff_anchor.h"

#include <QPainter>

namespace kelto::test {

namespace {

// The workbench beneath: a navigation rail with the brand mark at its top
// and the page colour elsewhere.
class PlainWorkbench : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), KeltoColors::paper());
        painter.fillRect(QRect(0, 0, 64, height()), KeltoColors::paperSoft());
        painter.fillRect(QRect(64, 0, 1, height()), KeltoColors::hairline());
    }
};

}  // namespace

LaunchTestWindow::LaunchTestWindow(AuthService* service, StartupController* controller, QWidget* parent)
    : QWidget(parent), m_service(service), m_controller(controller) {
    m_workbench = new PlainWorkbench(this);
    m_anchor = new LaunchHandoffAnchor(new KeltoBrandMark(28), m_workbench);
    // Centres the 28 px mark in the 64 px rail: 18 + 28 / 2 = 32.
    m_anchor->setGeometry(18, 52, 28, 28);
    AuthLaunchInputs in;
    in.signInWithBrowser = [this] { m_calls << QStringLiteral("browser"); };
    in.signInWithPassword = [this](QString email, QString password) {
        return m_controller->signInWithPassword(std::move(email), std::move(password));
    };
    in.openAccountPage = [this](const QString& path) { m_calls << QStringLiteral("open %1").arg(path); };
    in.reopenBrowserSignIn = [this] { m_calls << QStringLiteral("reopen"); };
    in.cancelBrowserSignIn = [this] { m_calls << QStringLiteral("cancel"); };
    m_overlay = new AuthLaunchOverlay(in, this);
    connect(controller, &StartupController::changed, this, [this] { refresh(); });
    // The signal reports later changes only, so the state at construction is read here.
    refresh();
}

void LaunchTestWindow::refresh() {
    // Starting from the current inputs keeps the action callbacks set in the constructor; only the
    // state fields and retry are replaced.
    AuthLaunchInputs in = m_overlay->inputs();
    const bool authReady = m_controller->isInitialized();
    // An account alone does not take the overlay down; the controller must be initialized too.
    in.active = !(m_service->currentAccount() && authReady);
    in.ready = authReady;
    in.busy = m_controller->isBusy();
    in.browserSignInPending = m_controller->isWaitingForBrowser();
    in.error = m_controller->errorMessage();
    if (m_controller->isKeychainUnavailable())
        in.retry = [this] { m_calls << QStringLiteral("retry"); };
    else
        in.retry = nullptr;
    m_overlay->setInputs(std::move(in));
}

void LaunchTestWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_workbench->setGeometry(rect());
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

}  // namespace kelto::test
