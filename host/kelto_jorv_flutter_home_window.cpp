/*
 * Runs the studio interface in a top-level window of its own and governs its life from
 * construction to close. The constructor sets up the messenger, the channel and the root widget,
 * then leaves the entry point to the next event loop turn. Studio requests pass the allow-list
 * before they reach the host's handler. A close is first refused while the studio is asked over
 * the channel; its approval closes the window again, and that second pass tears everything down.
 * The frame is saved shortly after moves and resizes and once more at the close.
 */
#include "host/kelto_jorv_flutter_home_window.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

#include "engine/detach.h"
#include "engine/platform_view_registry.h"
#include "host/kelto_window_geometry.h"
#include "host/main_flutter_window.h"

namespace kelto {

namespace {

// Names are matched exactly. One that is not listed is answered with METHOD_DENIED before the
// host's handler is called.
const std::set<std::string>& allowedMethods() {
    static const std::set<std::string> names = {
        "home.snapshot",   "apps.open",      "create",         "library.show",   "workspace.open",
        "workspace.close", "workspace.send", "workspace.stop", "workspace.run",  "workspace.retryPreview",
        "studio.list",     "studio.get",     "studio.save",    "studio.preview",
    };
    return names;
}

// The light window colours, whatever the desktop's scheme.
QPalette lightPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
    palette.setColor(QPalette::WindowText, QColor(0x1D, 0x1D, 0x1F));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(0x1D, 0x1D, 0x1F));
    palette.setColor(QPalette::Button, QColor(0xF5, 0xF5, 0xF7));
    palette.setColor(QPalette::ButtonText, QColor(0x1D, 0x1D, 0x1F));
    return palette;
}

}  // namespace

KeltoJorvFlutterHomeWindow::KeltoJorvFlutterHomeWindow(RequestHandler onRequest, std::function<void()> onClose,
                                                       Options options)
    : QWidget(nullptr), m_options(std::move(options)), m_onClose(std::move(onClose)) {
    // Filled in here so that savedFrame and saveFrame can call it without testing for an empty
    // function.
    if (!m_options.settingsPath) m_options.settingsPath = [] { return MainFlutterWindow::settingsPath(); };
    setObjectName(QStringLiteral("jorv-studio-window"));
    // Closed is ended: the engine went with it.
    setAttribute(Qt::WA_DeleteOnClose);
    // The channel is given a raw pointer to the messenger, so the messenger is made first and, in
    // windowWillClose, destroyed last.
    m_messenger = std::make_unique<Messenger>();
    m_channel = std::make_unique<MethodChannel>(QString::fromLatin1(kChannel), m_messenger.get(), ChannelSide::Host);

    resize(1280, 860);
    setWindowTitle(QString::fromUtf8(kTitle));
    setPalette(lightPalette());
    setAutoFillBackground(true);
    setMinimumSize(390, 500);

    m_root = new QWidget(this);
    m_root->setObjectName(QStringLiteral("jorv-studio-root"));
    m_root->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_root);

    m_channel->setMethodCallHandler(
        [onRequest = std::move(onRequest)](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
            // The check comes before any field is read, so the conversions below can count on a
            // string method and an object as params.
            if (method != QLatin1String("request") || !allowed(arguments)) {
                throw ChannelError(QStringLiteral("METHOD_DENIED"), QStringLiteral("不支持的设计操作"));
            }
            auto answer = onRequest(jsonToQString(arguments["method"].get<std::string>()), arguments["params"]);
            Json value = co_await answer;
            co_return value;
        });

    m_context.messenger = m_messenger.get();
    m_context.platformViews = nullptr;
    m_context.root = m_root;
    m_context.lightAppearance = true;
    // On the next turn, as the main engine does: the channel is there first.
    QPointer<KeltoJorvFlutterHomeWindow> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->runEntryPoint();
    });
}

KeltoJorvFlutterHomeWindow::~KeltoJorvFlutterHomeWindow() {
    // After a regular close the channel is already gone and m_channel is null; this covers a
    // window destroyed without one.
    if (!m_closed && m_messenger) m_channel->setMethodCallHandler(nullptr);
}

// The types are tested before the values are read, because get<std::string>() throws on anything
// but a string. Further keys beside "method" and "params" are tolerated.
bool KeltoJorvFlutterHomeWindow::allowed(const Json& arguments) {
    if (!arguments.is_object()) return false;
    const auto method = arguments.find("method");
    const auto params = arguments.find("params");
    return method != arguments.end() && method->is_string() && allowedMethods().count(method->get<std::string>()) &&
           params != arguments.end() && params->is_object();
}

void KeltoJorvFlutterHomeWindow::runEntryPoint() {
    // The window may have been closed before the queued turn came, and the entry point must not
    // run twice.
    if (m_closed || m_started) return;
    m_library = std::make_unique<InterfaceLibrary>(m_options.libraryPath);
    // A library that fails to load, or lacks the entry point, is only logged: the window stays
    // open with an empty root and started() stays false.
    if (!m_library->load()) {
        qWarning("Kelto studio library failed: %s", qPrintable(m_library->errorString()));
        return;
    }
    const EntryPoint entry = m_library->resolve(kStudioEntryPoint);
    if (!entry) {
        qWarning("Kelto studio entry point failed: %s", qPrintable(m_library->errorString()));
        return;
    }
    m_context.libraryFolder = QFileInfo(m_options.libraryPath).absolutePath();
    m_started = true;
    entry(&m_context);
}

// Shrinks first, then moves. A 1280 × 860 frame at (1500, 100) in a visible area of 1920 × 1040 at
// the origin may start at x = 640 at most, so it lands at (640, 100). The far edge is computed as
// left plus width because QRect::right() is one less.
QRect KeltoJorvFlutterHomeWindow::fitted(const QRect& frame, const QRect& visible) {
    const int width = std::min(frame.width(), visible.width());
    const int height = std::min(frame.height(), visible.height());
    const int x = std::max(visible.left(), std::min(visible.left() + visible.width() - width, frame.x()));
    const int y = std::max(visible.top(), std::min(visible.top() + visible.height() - height, frame.y()));
    return {x, y, width, height};
}

std::optional<QRect> KeltoJorvFlutterHomeWindow::savedFrame() const {
    const auto path = m_options.settingsPath();
    if (!path) return std::nullopt;
    return KeltoWindowGeometry::readSavedFrame(*path, QLatin1String(kSavedFrameName));
}

void KeltoJorvFlutterHomeWindow::saveFrame() {
    // The geometry of a minimized, maximized or full-screen window is not the one to restore, so
    // the last normal frame stays stored. Before the first show there is no frame of the user's to
    // keep.
    if (!m_shown || m_closed || isMinimized() || isMaximized() || isFullScreen()) return;
    const auto path = m_options.settingsPath();
    if (!path) return;
    KeltoWindowGeometry::writeSavedFrame(*path, QLatin1String(kSavedFrameName), geometry());
}

void KeltoJorvFlutterHomeWindow::show() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    QRect frame = geometry();
    if (const auto saved = savedFrame()) {
        frame = *saved;
    } else if (screen) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    // Applies to a remembered frame too: the screen may have become smaller since it was saved.
    if (screen) frame = fitted(frame, screen->availableGeometry());
    setGeometry(frame);
    // From here on moves and resizes lead to a save; before this, moveEvent, resizeEvent and
    // saveFrame store nothing.
    m_shown = true;
    QWidget::show();
    activate();
}

void KeltoJorvFlutterHomeWindow::activate() {
    raise();
    activateWindow();
}

void KeltoJorvFlutterHomeWindow::notify(const Json& arguments) {
    // The channel no longer exists after the close, so a late notification is dropped.
    if (m_closed) return;
    auto call = m_channel->invokeMethod(QStringLiteral("notify"), arguments);
    detach(std::move(call), QStringLiteral("studio notify"));
}

// Answers true only once approval is there. The first attempt starts the question and is refused;
// attempts made while the answer is pending are refused without asking again.
bool KeltoJorvFlutterHomeWindow::windowShouldClose() {
    if (m_approved) return true;
    if (m_checking) return false;
    m_checking = true;
    QPointer<KeltoJorvFlutterHomeWindow> self(this);
    // The window pointer and the channel are passed as parameters, not captured: parameters are
    // copied into the coroutine's frame, while captures would end with this local lambda.
    auto ask = [](QPointer<KeltoJorvFlutterHomeWindow> self, MethodChannel channel) -> QCoro::Task<void> {
        Json answer;
        try {
            auto call = channel.invokeMethod(QStringLiteral("canClose"));
            answer = co_await call;
        } catch (const Failure&) {
            // A failed question counts as a no, since null is not a boolean. The window stays open
            // and the next attempt asks again.
            answer = nullptr;
        }
        // The window may have been destroyed while the answer was awaited.
        if (!self) co_return;
        self->m_checking = false;
        if (answer.is_boolean() && answer.get<bool>()) {
            self->m_approved = true;
            // Runs closeEvent again, where windowShouldClose now returns true.
            self->close();
        }
    };
    detach(ask(self, *m_channel), QStringLiteral("studio close question"));
    return false;
}

void KeltoJorvFlutterHomeWindow::closeEvent(QCloseEvent* event) {
    if (m_closed || !windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    windowWillClose();
}

void KeltoJorvFlutterHomeWindow::windowWillClose() {
    // Must come before m_closed is set, because saveFrame does nothing on a closed window.
    saveFrame();
    m_closed = true;
    m_saveTimer.cancel();
    m_channel->setMethodCallHandler(nullptr);
    // The root goes while the channel and the messenger still exist, so whatever is destroyed with
    // it still finds both. The context's pointers are cleared along with the objects they named.
    delete m_root;
    m_root = nullptr;
    m_context.root = nullptr;
    m_channel.reset();
    m_messenger.reset();
    m_context.messenger = nullptr;
    // Called last, when the teardown is complete, and from a local so that the running callback is
    // no longer a member of the window.
    if (auto closed = std::move(m_onClose)) closed();
}

void KeltoJorvFlutterHomeWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!m_shown || m_closed) return;
    QPointer<KeltoJorvFlutterHomeWindow> self(this);
    // Waits 400 ms rather than writing the settings on each event of a drag. saveFrame checks the
    // window's state again when the timer fires.
    m_saveTimer = Clock::current().singleShot(400, [self] {
        if (self) self->saveFrame();
    });
}

void KeltoJorvFlutterHomeWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_shown || m_closed) return;
    QPointer<KeltoJorvFlutterHomeWindow> self(this);
    // Uses the same timer as moveEvent, so the close has just one to cancel.
    m_saveTimer = Clock::current().singleShot(400, [self] {
        if (self) self->saveFrame();
    });
}

}  // namespace kelto
