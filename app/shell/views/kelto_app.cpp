#include "app/shell/views/kelto_app.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/accounts/startup_trace.h"
#include "app/shell/views/kelto_shell.h"

namespace kelto {

KeltoApp::KeltoApp(std::optional<AppPreferences> initialPreferences, QWidget* parent)
    : QWidget(parent), m_initialPreferences(std::move(initialPreferences)) {
    setObjectName(QStringLiteral("KeltoApp"));
    setWindowTitle(QStringLiteral("Kelto"));
    // The theme builder and the browser input gate join here when they land.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_shell = new KeltoShell(m_initialPreferences, this);
    layout->addWidget(m_shell);
}

void KeltoApp::markFirstFrames() { m_markFrames = true; }

void KeltoApp::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!m_markFrames) return;
    m_markFrames = false;
    // The frame is painted (root first, its children in this same pass) and
    // then flushed to the window before the event loop turns again.
    StartupTrace::mark(QStringLiteral("first_frame.built"));
    QTimer::singleShot(0, this, [] { StartupTrace::mark(QStringLiteral("first_frame.rasterized")); });
}

}  // namespace kelto
