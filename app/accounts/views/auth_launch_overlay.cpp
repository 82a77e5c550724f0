#include "app/accounts/views/auth_launch_overlay.h"

#include "app/accounts/launch_page_rules.h"
#include "app/accounts/startup_trace.h"
#include "app/accounts/views/auth_launch_page.h"
#include "app/accounts/views/leave_progress.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_animation_controller.h"

#include <QVBoxLayout>

namespace kelto {

AuthLaunchOverlay::AuthLaunchOverlay(AuthLaunchInputs inputs, QWidget* parent)
    : QWidget(parent),
      m_in(std::move(inputs)),
      m_exit(new KeltoAnimationController(240, 0.0, this)),
      m_leaving(new LeaveProgress(m_exit, 0, this)) {
    setObjectName(QStringLiteral("shell-auth-launch"));
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    connect(m_exit, &KeltoAnimationController::statusChanged, this, [this](KeltoAnimationController::Status status) {
        if (status != KeltoAnimationController::Status::completed || m_in.active || !m_page) return;
        StartupTrace::mark(QStringLiteral("workspace.revealed"));
        unmount();
    });
    if (m_in.active)
        mount();
    else
        hide();
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_in.active);
}

AuthLaunchOverlay::~AuthLaunchOverlay() = default;

AuthLaunchPage* AuthLaunchOverlay::page() const { return m_page; }

void AuthLaunchOverlay::setInputs(AuthLaunchInputs inputs) {
    const bool wasActive = m_in.active;
    m_in = std::move(inputs);
    // While it leaves, the workbench beneath takes the pointer at once.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_in.active);
    if (!wasActive && m_in.active)
        arrive();
    else if (wasActive && !m_in.active)
        leave();
    if (m_page) m_page->setInputs(m_in);
}

void AuthLaunchOverlay::mount() {
    if (m_page) return;
    m_page = new AuthLaunchPage(m_in, m_leaving, this);
    layout()->addWidget(m_page);
    m_page->show();
    // After the page's own: by then it has said whether it is opaque.
    connect(m_leaving, &KeltoAnimation::valueChanged, m_page, [this] { followPage(); });
    followPage();
    show();
}

void AuthLaunchOverlay::followPage() {
    // Qt leaves the siblings beneath unpainted only under an opaque sibling,
    // and the workbench is the overlay's sibling, not the page's.
    setAttribute(Qt::WA_OpaquePaintEvent, m_page && m_page->testAttribute(Qt::WA_OpaquePaintEvent));
}

void AuthLaunchOverlay::unmount() {
    // The page and its widgets leave the tree, and with it the screen
    // reader's view.
    delete m_page;
    followPage();
    hide();
}

void AuthLaunchOverlay::leave() {
    const launchpage::LeavePlan plan = launchpage::leavePlan(m_leaving->value(), desktopappearance::reduceMotion());
    m_leaving->setFrom(plan.from);
    m_exit->setDuration(plan.durationMs);
    m_exit->forward(plan.startAt);
}

void AuthLaunchOverlay::arrive() {
    const double current = m_page ? m_leaving->value() : 1.0;
    mount();
    m_leaving->setFrom(0);
    m_exit->setValue(current);
    if (current > 0) {
        m_exit->setReverseDuration(launchpage::rewindMs(1.0, desktopappearance::reduceMotion()));
        m_exit->reverse(std::nullopt, motion::kEaseOutCubic);
    }
}

}  // namespace kelto
