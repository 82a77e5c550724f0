#pragma once
// A stand-in for the shell around the launch overlay: a plain workbench with
// the brand mark in its hand-off anchor, and the overlay over it with its
// inputs derived from a real start-up controller the way the shell derives
// them. The password action signs in for real; the other actions are
// recorded.
#include <QStringList>
#include <QWidget>

namespace kelto {

class AuthLaunchOverlay;
class AuthService;
class LaunchHandoffAnchor;
class StartupController;

namespace test {

class LaunchTestWindow : public QWidget {
    Q_OBJECT
public:
    LaunchTestWindow(AuthService* service, StartupController* controller, QWidget* parent = nullptr);

    AuthLaunchOverlay* overlay() const { return m_overlay; }
    LaunchHandoffAnchor* anchor() const { return m_anchor; }
    // The recorded actions, in order.
    const QStringList& calls() const { return m_calls; }
    // Reads the controller and the service again.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AuthService* m_service;
    StartupController* m_controller;
    QWidget* m_workbench;
    LaunchHandoffAnchor* m_anchor;
    AuthLaunchOverlay* m_overlay;
    QStringList m_calls;
};

}  // namespace test
}  // namespace kelto
