#pragma once

// Lays the sign-in launch page over the workbench while no account is ready
// and takes it away with a short timed exit once one is: the page's parts
// fade and its mark flies onto the workbench. The end of that exit is the
// start-up stage "workspace.revealed". A new sign-in requirement during the
// exit rewinds it from where it stands; one after the page is gone brings
// the page back whole and rewinds from the end.

#include "app/accounts/views/auth_launch_inputs.h"

#include <QPointer>
#include <QWidget>

namespace kelto {

class AuthLaunchPage;
class KeltoAnimationController;
class LeaveProgress;

class AuthLaunchOverlay : public QWidget {
    Q_OBJECT
public:
    explicit AuthLaunchOverlay(AuthLaunchInputs inputs, QWidget* parent = nullptr);
    ~AuthLaunchOverlay() override;

    void setInputs(AuthLaunchInputs inputs);
    const AuthLaunchInputs& inputs() const { return m_in; }

    bool isMounted() const { return page() != nullptr; }
    AuthLaunchPage* page() const;
    KeltoAnimationController* exit() const { return m_exit; }
    LeaveProgress* leaving() const { return m_leaving; }

private:
    void leave();
    void arrive();
    void mount();
    void unmount();
    void followPage();

    AuthLaunchInputs m_in;
    KeltoAnimationController* m_exit;
    LeaveProgress* m_leaving;
    QPointer<AuthLaunchPage> m_page;
};

}  // namespace kelto
