#include "app/shell/views/kelto_app.h"

#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <utility>

#include "app/accounts/startup_trace.h"
#include "app/shell/views/kelto_shell.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/browser_input_gate_hold.h"
#include "app/ui/views/kelto_route_overlay.h"

namespace kelto {

namespace {

// A clear pixel stacked above everything else in the app: Qt paints a
// widget's children after the widget, bottom to top, so this paints last of
// the frame that shows the app.
class FirstFrameProbe : public QWidget {
public:
    FirstFrameProbe(QWidget* parent, std::function<void()> painted) : QWidget(parent), m_painted(std::move(painted)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (auto painted = std::exchange(m_painted, nullptr)) painted();
    }

private:
    std::function<void()> m_painted;
};

}  // namespace

KeltoApp::KeltoApp(std::optional<AppPreferences> initialPreferences, QWidget* parent, Messenger* messenger,
                   ShellNeighbours neighbours)
    : QWidget(parent), m_initialPreferences(std::move(initialPreferences)) {
    setObjectName(QStringLiteral("KeltoApp"));
    setWindowTitle(QStringLiteral("Kelto"));

    // Building a theme activates its palette; the one in use is built last.
    m_dark = desktopappearance::prefersDark();
    if (m_dark) {
        m_lightTheme = KeltoTheme::build(InterfaceTheme::light);
        m_darkTheme = KeltoTheme::build(InterfaceTheme::dark);
    } else {
        m_darkTheme = KeltoTheme::build(InterfaceTheme::dark);
        m_lightTheme = KeltoTheme::build(InterfaceTheme::light);
    }
    const KeltoThemeData& theme = m_dark ? m_darkTheme : m_lightTheme;
    setPalette(theme.palette);
    setFont(theme.font);
    setStyleSheet(theme.styleSheet);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_shell = new KeltoShell(m_initialPreferences, this, messenger, std::move(neighbours));
    layout->addWidget(m_shell);

    m_overlay = new KeltoRouteOverlay(this);
    m_overlay->setInputGateHold(&BrowserInputGateHold::instance());
}

void KeltoApp::markFirstFrames() {
    if (m_frameProbe) return;
    m_frameProbe = new FirstFrameProbe(this, [this] { firstFramePainted(); });
    m_frameProbe->show();
    m_frameProbe->raise();
}

void KeltoApp::firstFramePainted() {
    StartupTrace::mark(QStringLiteral("first_frame.built"));
    emit firstFrameBuilt();
    m_frameProbe->deleteLater();
    // The backing store is flushed before the event loop turns again.
    QTimer::singleShot(0, this, [this] {
        StartupTrace::mark(QStringLiteral("first_frame.rasterized"));
        emit firstFrameRasterized();
    });
}

}  // namespace kelto
