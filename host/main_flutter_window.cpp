/*
 * Runs the frameless main window, from restoring its frame to loading the interface library and
 * closing. After construction awakeFromNib() must run before the window is shown: it sets size and
 * colour, then starts the interface if the admission step allows. The start builds the messenger,
 * views and channels at once but calls the library's entry point from the event loop, when these
 * are in place. From then on the interface steers the window through the "kelto/window" channel.
 * Closing goes through the lifecycle object, which may hold it back until the interface agrees.
 */
#include "host/main_flutter_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/accounts/storage_paths.h"
#include "engine/desktop_settings.h"
#include "engine/diagnostics.h"
#include "host/kelto_glass_container_view.h"
#include "host/kelto_lifecycle.h"
#include "host/kelto_window_buttons.h"
#include "host/kelto_window_geometry.h"
#include "host/launch_background.h"
#include "host/startup_stage.h"
#include "tools/kelto_x11_probe.h"

#ifndef KELTO_BUNDLE_IDENTIFIER
// Names the settings folder in settingsPath(), so changing it loses sight of frames saved before.
#define KELTO_BUNDLE_IDENTIFIER "ai.zemtrel.wendrix"
#endif

namespace kelto {

namespace {
// Used only when Qt reports no screen at all.
const QRect kFallbackVisibleFrame(0, 0, 1440, 900);
}

// Only stores and connects; the frame, the buttons and the interface come with awakeFromNib().
MainFlutterWindow::MainFlutterWindow(QString interfaceLibraryPath, Steps steps)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      m_interfaceLibraryPath(std::move(interfaceLibraryPath)),
      m_steps(std::move(steps)) {
    setObjectName(QStringLiteral("MainFlutterWindow"));
    // Installed on the application because keys and mouse events go to child widgets, where the
    // window's own handlers might not see them.
    qApp->installEventFilter(this);
    // The messenger is read at the time of each call, since it does not exist until the interface
    // is started.
    m_lifecycle = new KeltoLifecycle([this] { return m_messenger.get(); }, this);
    // Queued: the agreement may come from inside the close it answers.
    connect(
        m_lifecycle, &KeltoLifecycle::exitApproved, this,
        [this] {
            // This close passes through closeEvent() again, where the lifecycle is asked once
            // more.
            if (isVisible()) close();
        },
        Qt::QueuedConnection);
}

MainFlutterWindow::~MainFlutterWindow() {
    // It asks the messenger, which goes before the window's children.
    delete m_lifecycle;
    // Deleting the child already took it off the widget's child list, so QWidget will not delete
    // it again; the null tells closeEvent() that there is nobody left to ask.
    m_lifecycle = nullptr;
}

// A relative XDG_CONFIG_HOME such as "conf" counts as unset, as the XDG rules demand, and the home
// folder is used. With no result, the frame is neither restored nor saved.
std::optional<QString> MainFlutterWindow::settingsPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        // A folder anyone can write to is no place for our settings.
        const auto home = homeFolder();
        if (!home) return std::nullopt;
        config = *home + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/" KELTO_BUNDLE_IDENTIFIER "/Kelto.conf");
}

// The available geometry leaves out panels and docks, so frames are fitted to space the window can
// really use.
QRect MainFlutterWindow::visibleFrame() const {
    if (QScreen* s = screen()) return s->availableGeometry();
    if (QScreen* s = QGuiApplication::primaryScreen()) return s->availableGeometry();
    return kFallbackVisibleFrame;
}

// Gives the frame as it was saved, perhaps on another screen; the caller has to fit it to the
// present one.
std::optional<QRect> MainFlutterWindow::restoredFrame() const {
    const auto path = settingsPath();
    if (!path) return std::nullopt;
    return KeltoWindowGeometry::readSavedFrame(*path, QLatin1String(kSavedFrameName));
}

// Skips maximised, full-screen and minimised states, so the file keeps the last normal frame to
// return to.
void MainFlutterWindow::saveFrame() {
    if (!m_frameReady || isMaximized() || isFullScreen() || isMinimized()) return;
    const auto path = settingsPath();
    if (!path) return;
    KeltoWindowGeometry::writeSavedFrame(*path, QLatin1String(kSavedFrameName), geometry());
}

// Moving or resizing by mouse brings a stream of events, so the write is put off. saveFrame()
// tests the state again when it runs, because the window may have been maximised in between.
void MainFlutterWindow::saveFrameSoon() {
    if (!m_frameReady) return;
    m_saveTimer = Clock::current().singleShot(
        400, [this] { saveFrame(); }, this);
}

// Call once, after construction and before show(). The frame is settled before the interface
// starts, because startFlutterIfAllowed() reads the geometry and preserves it.
void MainFlutterWindow::awakeFromNib() {
    startupStage(QStringLiteral("native.window"));
    setWindowTitle(QStringLiteral("Kelto"));

    const QRect visible = visibleFrame();
    setMinimumSize(KeltoWindowGeometry::minimumSizeFor(visible));

    QPalette p = palette();
    // The palette colour serves twice: Qt fills the widget with it, and setServerBackground()
    // hands it to the X server.
    p.setColor(QPalette::Window, launchBackground().value_or(defaultLaunchBackground()));
    setPalette(p);
    setAutoFillBackground(true);

    if (const auto saved = restoredFrame()) {
        setGeometry(KeltoWindowGeometry::constrained(*saved, visible));
    } else {
        setGeometry(KeltoWindowGeometry::defaultFrame(visible));
    }
    // Until this point both save methods do nothing, so the geometry Qt gives a new widget cannot
    // replace the remembered frame.
    m_frameReady = true;

    // Frameless: without buttons of our own nobody could close, minimise or
    // zoom the window with the mouse.
    m_windowButtons = new KeltoWindowButtons(this);

    startFlutterIfAllowed();
    // Needed as well as the call inside the start, which is not reached when admission is refused.
    layoutTrafficLights();
}

// Can be called again after a refusal, because m_started is set only once the channels are made.
// After that, further calls return early and build nothing twice.
void MainFlutterWindow::startFlutterIfAllowed() {
    startupStage(QStringLiteral("native.lease_begin"));
    if (m_started) return;

    // An explanation means refusal, and no value means go on. A step that was not supplied is
    // skipped, so without an admission step the start is allowed.
    if (m_steps.admission) {
        if (const auto explanation = m_steps.admission()) {
            if (m_steps.showBlockView) m_steps.showBlockView(this, *explanation);
            return;
        }
    }
    if (m_blockView) {
        m_blockView->hide();
        // Deleted later, not at once, so the view may still finish an event it is handling.
        m_blockView->deleteLater();
        m_blockView = nullptr;
    }

    if (m_steps.startDiagnostics) m_steps.startDiagnostics();
    startupStage(QStringLiteral("native.flutter_begin"));

    // The engine: its channel registry, its platform views and the widget the
    // interface builds itself in (clear, so pages below show through).
    m_messenger = std::make_unique<Messenger>();
    m_platformViews = std::make_unique<PlatformViewRegistry>();
    m_interfaceView = new QWidget;
    m_interfaceView->setObjectName(QStringLiteral("InterfaceView"));
    m_interfaceView->setFocusPolicy(Qt::StrongFocus);
    startupStage(QStringLiteral("native.flutter_created"));

    // Taken now and set again after the layout is in place, so the new content's size does not
    // change the window's frame.
    const QRect frame = geometry();
    m_container = new KeltoGlassContainerView(QRect(0, 0, 1200, 800), this);
    m_glassController = std::make_unique<KeltoGlassViewController>(m_interfaceView, m_container);
    m_glassController->viewDidLoad();
    // A block view shown earlier left its layout behind.
    auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
    // A widget can have only one layout, so an existing one is reused.
    if (!layout) layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container);
    setGeometry(frame);

    // File drop and file choosing are Qt's own; they register nothing here.
    startupStage(QStringLiteral("native.plugins_registered"));

    if (m_steps.registerDiagnosticsChannel) m_steps.registerDiagnosticsChannel(m_messenger.get());
    if (m_steps.createBrowserHost) m_steps.createBrowserHost(m_messenger.get(), m_container, m_interfaceView);
    if (m_steps.createPlatformHost) m_steps.createPlatformHost(m_messenger.get(), m_platformViews.get(), this);
    // Set before the entry point has run, so a call arriving in between does not start a second
    // engine.
    m_started = true;
    registerWindowChannel(m_messenger.get());
    startupStage(QStringLiteral("native.channels_ready"));
    layoutTrafficLights();  // above the new content

    // Every native end exists before the interface's first call.
    QTimer::singleShot(0, this, [this] { runEntryPoint(); });
}

// Replaces an earlier block view and reuses the layout, which makes the new view a child of this
// window. Being newer it would cover the window buttons, hence the final call that raises them.
void MainFlutterWindow::setBlockView(QWidget* view) {
    if (m_blockView) {
        m_blockView->hide();
        m_blockView->deleteLater();
    }
    auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
    if (!layout) {
        layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(view);
    m_blockView = view;
    view->show();
    layoutTrafficLights();
}

// Runs from the event loop after the start has returned. The library and the context are members,
// not locals, because the interface's code and the pointers it received stay in use after the
// entry call.
void MainFlutterWindow::runEntryPoint() {
    m_library = std::make_unique<InterfaceLibrary>(m_interfaceLibraryPath);
    EntryPoint entry = m_library->resolve(kMainEntryPoint);
    if (!entry) {
        // After a failure m_started remains true, so nothing here tries again; the signal leaves
        // the decision to its receiver, and main() exits with code 1.
        const QString reason = m_library->errorString();
        diagnostic(QStringLiteral("interface library failed to load: ") + reason);
        emit interfaceFailed(reason);
        return;
    }
    m_context.messenger = m_messenger.get();
    m_context.platformViews = m_platformViews.get();
    m_context.root = m_interfaceView;
    m_context.libraryFolder = QFileInfo(m_interfaceLibraryPath).absolutePath();
    entry(&m_context);
    // If the window is still hidden at this point, the controller is not told that it appeared.
    if (isVisible()) m_glassController->viewDidAppear();
    emit interfaceStarted();
}

void MainFlutterWindow::registerWindowChannel(Messenger* messenger) {
    m_windowChannel = std::make_unique<MethodChannel>(QStringLiteral("kelto/window"), messenger, ChannelSide::Host);
    // The handler may be called when the window is already gone; the guarded pointer then reads as
    // null and the call gets an empty answer.
    QPointer<MainFlutterWindow> self(this);
    m_windowChannel->setMethodCallHandler([self](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        if (!self) co_return Json();
        auto call = self->handleWindowCall(method, arguments);
        co_return co_await call;
    });
}

// Answers "layout", "drag" and "zoom" with an empty value, also when a layout call lacks a boolean
// "workbench" and changes nothing. The arguments are references and the body never suspends; a
// co_await added here could leave them pointing at objects that are gone.
QCoro::Task<Json> MainFlutterWindow::handleWindowCall(const QString& method, const Json& arguments) {
    if (method == QLatin1String("layout")) {
        if (arguments.is_object()) {
            auto it = arguments.find("workbench");
            if (it != arguments.end() && it->is_boolean()) {
                m_workbenchLayout = it->get<bool>();
                layoutTrafficLights();
            }
        }
        co_return Json();
    }
    if (method == QLatin1String("drag")) {
        // Only while the left button is down: a move started without it
        // would follow the pointer until the next click.
        if (m_leftButtonHeld && windowHandle()) windowHandle()->startSystemMove();
        co_return Json();
    }
    if (method == QLatin1String("zoom")) {
        zoom();
        co_return Json();
    }
    // Thrown inside a coroutine, so it is kept in the task and comes out at the co_await in the
    // channel handler.
    throw MethodNotImplemented(QStringLiteral("kelto/window"), method);
}

// Minimises or does nothing if the desktop says so. Any other value, including an unset one read
// as empty text, switches between maximised and normal.
void MainFlutterWindow::zoom() {
    // GNOME's title-bar double-click action; maximising is its default.
    const QString action =
        desktopsettings::string("org.gnome.desktop.wm.preferences", "action-double-click-titlebar").value_or(QString());
    if (action == QLatin1String("minimize")) {
        showMinimized();
    } else if (action == QLatin1String("none")) {
        return;
    } else if (isMaximized()) {
        showNormal();
    } else {
        showMaximized();
    }
}

// May be called at any time: before the buttons exist, or in full screen, it does nothing. It has
// to follow any change of content, because new child widgets are stacked above the buttons until
// they are raised again.
void MainFlutterWindow::layoutTrafficLights() {
    if (!m_windowButtons || isFullScreen()) return;
    m_windowButtons->place(
        m_workbenchLayout ? KeltoWindowButtons::kWorkbenchBar : KeltoWindowButtons::kCompactBar,
        m_workbenchLayout ? KeltoWindowButtons::kWorkbenchLeading : KeltoWindowButtons::kCompactLeading);
    m_windowButtons->raise();
}

// Climbs from the focused widget through its parents, since the focus often sits on an inner child
// of the page. The class is compared by name, which needs no web engine header here.
bool MainFlutterWindow::focusInWebPage() const {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (m_container && w == m_container->pageLayer()) return true;
        if (w->inherits("QWebEngineView")) return true;
    }
    return false;
}

// The modifiers must be exactly Ctrl, so Ctrl+Shift+W does not close. Ctrl+Q closes even while a
// page has the focus.
bool MainFlutterWindow::closesWindow(const QKeyEvent* event) const {
    if (event->modifiers() != Qt::ControlModifier) return false;
    if (event->key() == Qt::Key_Q) return true;
    // In a page Ctrl+W is the page's own.
    return event->key() == Qt::Key_W && !focusInWebPage();
}

bool MainFlutterWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only keys for widgets of this very window count; a dialog is its own window() and keeps
        // its shortcuts. Returning true below stops the key from also reaching the focused widget.
        if (widget && widget->window() == this && closesWindow(static_cast<QKeyEvent*>(event))) {
            event->accept();
            close();
            return true;
        }
    }
    // While the left button is down anywhere in this window "drag" moves it.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
        event->type() == QEvent::MouseButtonRelease) {
        // On a release, buttons() no longer contains the button let go, so the flag clears itself.
        // Reading it on moves too corrects the flag if a release went elsewhere.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this)
            m_leftButtonHeld = bool(static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton);
    }
    return QWidget::eventFilter(watched, event);
}

void MainFlutterWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    saveFrameSoon();
}

void MainFlutterWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutTrafficLights();
    saveFrameSoon();
}

void MainFlutterWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Sent before the window maps: from then on the server fills it with its
    // colour wherever nothing is painted yet (as a window's background colour
    // does on other systems), so the launch colour shows at once, not only
    // with the first frame.
    setServerBackground();
}

void MainFlutterWindow::setServerBackground() {
#if QT_CONFIG(xcb)
    // Asking for winId() earlier would force the native window into being. A palette change before
    // that is not lost, as showEvent() calls this again.
    if (!testAttribute(Qt::WA_WState_Created)) return;
    // Null when Qt does not run on X11, for instance under Wayland, and then nothing is done.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        KeltoX11Probe::setBackground(x11->connection(), std::uint32_t(winId()),
                                     palette().color(QPalette::Window).rgb());
    }
#endif
}

void MainFlutterWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) setServerBackground();
    // Repaints the buttons when the window gains or loses activation.
    if (event->type() == QEvent::ActivationChange && m_windowButtons) m_windowButtons->update();
    if (event->type() == QEvent::WindowStateChange) layoutTrafficLights();  // e.g. leaving full screen
}

void MainFlutterWindow::closeEvent(QCloseEvent* event) {
    // Every way of closing (the button, Ctrl+Q, the window manager) asks the
    // interface first; a refused or still open question keeps the window.
    if (m_lifecycle && !m_lifecycle->approveClose()) {
        event->ignore();
        return;
    }
    // Written at once, because the program may end before a delayed save comes due.
    saveFrame();
    QWidget::closeEvent(event);
}

// Fits normal windows back into their screens. Maximised and full-screen ones are skipped, as
// their size is not their own. The frame is set only if it differs, which avoids needless move
// events and saves.
void MainFlutterWindow::enforceUsableWindowFrames() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainFlutterWindow*>(w);
        if (!window || window->isFullScreen() || window->isMaximized()) continue;
        const QRect visible = window->visibleFrame();
        window->setMinimumSize(KeltoWindowGeometry::minimumSizeFor(visible));
        const QRect fitted = KeltoWindowGeometry::constrained(window->geometry(), visible);
        if (fitted != window->geometry()) window->setGeometry(fitted);
    }
}

// Waits for the next turn of the event loop, so the check sees the state after the current event
// has been dealt with.
void MainFlutterWindow::scheduleUsableWindowFrameEnforcement() {
    QTimer::singleShot(0, qApp, [] { enforceUsableWindowFrames(); });
}

}  // namespace kelto
