/*
 * Builds and runs the window around one guest view, from construction to a close that happens
 * once. The constructor makes the guest, then the tool bar, then applies colours, because the
 * colours also draw the bar's icons. show() places the window and only then allows its frame to be
 * saved; from there each move or resize writes the frame to an INI file keyed by the instance.
 * Menu choices leave through callbacks or reach the guest and the geometry helpers. Closing saves
 * the frame, answers open alerts with false, invalidates the guest and reports the close, in that
 * order.
 */
#include "runner/kelto_jorv_app_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>

#include <pwd.h>
#include <unistd.h>

#include "engine/desktop_settings.h"
#include "runner/jorv_app_geometry.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

constexpr int kMinimumWidth = 320;
constexpr int kMinimumHeight = 420;
constexpr int kGraphemesInFrameName = 80;

// Anything but a real JSON true counts as false: a missing key, a string "true", the number 1 or a
// non-object.
bool boolMember(const Json& object, const char* key) {
    if (!object.is_object()) return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// HOME wins unless it is blank; otherwise the user database is asked. The result is nothing when
// neither names a folder.
std::optional<QString> homeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.trimmed().isEmpty()) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir) {
        // pw_dir points into the local buffer, so it is turned into a QString before the buffer
        // goes away.
        return QString::fromLocal8Bit(found->pw_dir);
    }
    return std::nullopt;
}

// Our own drawings of the two tool bar symbols: two panes side by side, and
// three dots in a circle.
QIcon toolIcon(bool manage, const QColor& ink) {
    // 40 device pixels at a ratio of 2 give a 20 by 20 drawing area, and the coordinates below are
    // in those units.
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ink, 1.5);
    painter.setPen(pen);
    if (manage) {
        painter.drawEllipse(QRectF(2.5, 2.5, 15, 15));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        // The dots sit at x = 6.2, 10 and 13.8, centred in the circle.
        for (int i = -1; i <= 1; ++i) painter.drawEllipse(QPointF(10 + i * 3.8, 10), 1.2, 1.2);
    } else {
        painter.drawRoundedRect(QRectF(2.5, 4.5, 15, 11), 2.5, 2.5);
        painter.drawLine(QPointF(10, 4.5), QPointF(10, 15.5));
    }
    painter.end();
    return QIcon(pixmap);
}

// Qt menus read a single & as a mnemonic mark, so "R&D" must be passed as "R&&D" to show as
// written.
QString menuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// An alert whose Escape and close button answer only when it has a cancel
// button (Qt would otherwise take a lone button as the escape button).
class JorvAlertBox : public QMessageBox {
public:
    JorvAlertBox(QWidget* parent, bool cancellable) : QMessageBox(parent), m_cancellable(cancellable) {}

protected:
    // Swallows Escape for an alert without a cancel button, so that it stays open until its one
    // button is pressed.
    void keyPressEvent(QKeyEvent* event) override {
        if (!m_cancellable && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    // The window manager's close button takes this path. Ignoring the event keeps the box open;
    // hide() does not pass through here, which windowWillClose relies on.
    void closeEvent(QCloseEvent* event) override {
        if (!m_cancellable) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    bool m_cancellable;
};

}  // namespace

// One alert and its pending answer. It is shared by m_alerts and the box's finished handler, so it
// outlives its removal from the list.
struct KeltoJorvAppWindow::OpenAlert {
    QPointer<QMessageBox> box;
    std::function<void(bool)> done;
    bool answered = false;

    // Delivers the answer once; whichever of the button, the closing window or the destructor
    // comes first wins. The flag is set and the callback moved out before the call, so a callback
    // that leads back here finds nothing left to do.
    void answer(bool confirmed) {
        if (answered) return;
        answered = true;
        auto callback = std::move(done);
        if (callback) callback(confirmed);
    }
};

// Takes what it needs from arguments and passes the guest a smaller object with just the session
// id and the package. m_saving is still false here, so the default size set below cannot overwrite
// a saved frame.
KeltoJorvAppWindow::KeltoJorvAppWindow(qint64 id, std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments,
                                       Options options, ClosedCallback onClosed, MenuCallback onMenu)
    : m_id(id), m_options(std::move(options)), m_onClosed(std::move(onClosed)), m_onMenu(std::move(onMenu)) {
    setObjectName(QStringLiteral("KeltoJorvAppWindow"));
    m_owner = boolMember(arguments, "owner");
    m_autosaveName = frameName(arguments, id);

    Json guestArguments = Json::object();
    guestArguments["sessionId"] = jsonread::string(arguments, "sessionId", QString()).toStdString();
    Json package = Json::object();
    // A package that is missing or not an object reaches the guest as an empty object.
    if (arguments.is_object()) {
        const auto it = arguments.find("package");
        if (it != arguments.end() && it->is_object()) package = *it;
    }
    guestArguments["package"] = std::move(package);
    m_guest = m_options.guestFactory(std::move(bridge), guestArguments);

    QMainWindow::resize(420, 760);
    setWindowTitle(jsonread::string(arguments, "title", QStringLiteral("应用")));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // Closing only hides the window. The object remains, so isClosed() and state() can still be
    // asked until its owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);

    if (m_options.variant == JorvAppVariant::Flutter) {
        // The native renderer starts light whatever the desktop says.
        m_dark = false;
        setCentralWidget(m_guest->makeHostController());
    } else {
        // The desktop setting is read once as a starting value; the page's own report replaces it
        // through onAppearance.
        m_dark = desktopsettings::string("org.gnome.desktop.interface", "color-scheme") == QLatin1String("prefer-dark");
        setCentralWidget(m_guest->widget());
        // The guest may keep this callback, so it holds a guarded pointer and does nothing once
        // the window is gone.
        QPointer<KeltoJorvAppWindow> self(this);
        m_guest->onAppearance = [self](const QColor& colour, bool dark) {
            if (self) self->applyAppearance(dark, colour);
        };
    }
    // This is the view itself, not the container around it: resize() and state() measure the
    // guest's own area.
    m_content = m_guest->widget();
    buildToolBar();
    applyAppearance(m_dark, defaultBackground(m_dark));
}

// Covers a window deleted without being closed. After windowWillClose the list is already empty.
KeltoJorvAppWindow::~KeltoJorvAppWindow() {
    for (const auto& open : m_alerts) open->answer(false);
}

QColor KeltoJorvAppWindow::defaultBackground(bool dark) {
    return dark ? QColor::fromRgbF(0.063f, 0.071f, 0.059f) : QColor::fromRgbF(0.969f, 0.973f, 0.961f);
}

// Builds the settings key of the saved frame. Without an instance id the window id is used, so id
// 7 gives "KeltoJorvApp.7"; an instance "a b/1-x" gives "KeltoJorvApp.a_b_1-x". Replacing "/" also
// matters because QSettings treats it as a group separator. Changing this mapping would orphan
// frames already saved.
QString KeltoJorvAppWindow::frameName(const Json& arguments, qint64 id) {
    const QString instance = jsonread::string(arguments, "instanceId", QString::number(id));
    QString cleaned;
    // Walking whole code points rather than UTF-16 units turns an emoji into one "_" instead of
    // two.
    for (const char32_t scalar : instance.toUcs4()) {
        const auto category = QChar::category(scalar);
        // The two range tests depend on the order of Qt's category enum, where marks run directly
        // into numbers and the letter categories are contiguous.
        const bool keep = scalar == U'-' || (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other) ||
                          (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
        if (keep) {
            cleaned += QString::fromUcs4(&scalar, 1);
        } else {
            cleaned += QLatin1Char('_');
        }
    }
    // The limit counts grapheme clusters, so the cut does not part a letter from its combining
    // marks. The prefix is not counted.
    return QStringLiteral("KeltoJorvApp.") + text::cutGraphemes(cleaned, kGraphemesInFrameName);
}

// An owner gets ten rows, the empty one being the separator before the two ending actions; others
// get the first six. The action strings are what the menu callback receives, so they must match
// what the runner expects.
std::vector<JorvManageRow> KeltoJorvAppWindow::manageRows(bool owner) {
    std::vector<JorvManageRow> rows = {
        {QStringLiteral("permissions"), QStringLiteral("权限")},
        {QStringLiteral("jobs"), QStringLiteral("后台任务")},
        {QStringLiteral("archives"), QStringLiteral("归档记录")},
        {QStringLiteral("notifications"), QStringLiteral("通知中心")},
        {QStringLiteral("sharing"), QStringLiteral("分享")},
        {QStringLiteral("collaboration"), QStringLiteral("协作与同步")},
    };
    if (owner) {
        rows.push_back({QStringLiteral("lifecycle"), QStringLiteral("生命周期与版本")});
        rows.push_back({});
        rows.push_back({QStringLiteral("stop"), QStringLiteral("停止应用与后台任务")});
        rows.push_back({QStringLiteral("archive"), QStringLiteral("归档应用")});
    }
    return rows;
}

// The bundle id becomes one folder name, so an empty id, one with a slash, "." and ".." are
// refused; they would lead to another folder. Callers take nothing to mean that frames are neither
// read nor written.
std::optional<QString> KeltoJorvAppWindow::frameSettingsPath(const QString& bundleId) {
    if (bundleId.isEmpty() || bundleId.contains(QLatin1Char('/')) || bundleId == QLatin1String(".") ||
        bundleId == QLatin1String("..")) {
        return std::nullopt;
    }
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask. With HOME=/home/u and the id
    // "a.b" the path is /home/u/.config/a.b/JORVApplication.conf.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        const auto home = homeFolder();
        if (!home) return std::nullopt;
        config = *home + QStringLiteral("/.config");
    }
    return config + QLatin1Char('/') + bundleId + QStringLiteral("/JORVApplication.conf");
}

// Makes the bar and both menus. The buttons get no icons here; applyAppearance draws them in the
// current ink colour, so it has to run afterwards.
void KeltoJorvAppWindow::buildToolBar() {
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("KeltoJorvApp"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // With this action hidden and the context menu blocked, the user is not offered a way to hide
    // the bar.
    bar->toggleViewAction()->setVisible(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, bar);

    m_sizeMenu = new QMenu(this);
    m_sizeMenu->setObjectName(QStringLiteral("KeltoJorvSizeMenu"));
    for (const auto& [mode, title] : {std::pair{QStringLiteral("phone"), QStringLiteral("手机比例")},
                                      std::pair{QStringLiteral("wide"), QStringLiteral("大屏比例")}}) {
        QAction* action = m_sizeMenu->addAction(title);
        // The mode travels as the action's data and comes back through chooseSize, so the visible
        // title can change freely.
        action->setData(mode);
        connect(action, &QAction::triggered, this, [this, action] { chooseSize(action->data()); });
    }
    m_sizeButton = new QToolButton(bar);
    m_sizeButton->setObjectName(QStringLiteral("KeltoJorvSize"));
    m_sizeButton->setText(QStringLiteral("显示比例"));
    m_sizeButton->setToolTip(QStringLiteral("切换手机或大屏比例"));
    m_sizeButton->setAccessibleName(QStringLiteral("显示比例"));
    m_sizeButton->setMenu(m_sizeMenu);
    m_sizeButton->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(m_sizeButton);

    // The empty expanding widget takes up the spare width and pushes the manage button to the far
    // end.
    auto* space = new QWidget(bar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(space);

    m_manageMenu = new QMenu(this);
    m_manageMenu->setObjectName(QStringLiteral("KeltoJorvManageMenu"));
    for (const JorvManageRow& row : manageRows(m_owner)) {
        if (row.action.isEmpty()) {
            m_manageMenu->addSeparator();
            continue;
        }
        QAction* action = m_manageMenu->addAction(row.title);
        action->setData(row.action);
        connect(action, &QAction::triggered, this, [this, action] { choose(action->data()); });
    }
    m_manageButton = new QToolButton(bar);
    m_manageButton->setObjectName(QStringLiteral("KeltoJorvManage"));
    m_manageButton->setText(QStringLiteral("管理"));
    m_manageButton->setToolTip(QStringLiteral("应用管理"));
    m_manageButton->setAccessibleName(QStringLiteral("应用管理"));
    m_manageButton->setMenu(m_manageMenu);
    m_manageButton->setPopupMode(QToolButton::InstantPopup);
    // No menu indicator on the manage button.
    m_manageButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    bar->addWidget(m_manageButton);
}

// Clears the bar first, so a second call replaces the menus instead of adding to them. It may get
// an empty quit function; the quit entry then does nothing.
void KeltoJorvAppWindow::installMainMenu(const QString& appTitle, std::function<void()> quit) {
    QMenuBar* bar = menuBar();
    bar->clear();
    QMenu* application = bar->addMenu(menuText(appTitle));
    QAction* quitAction = application->addAction(menuText(QStringLiteral("退出") + appTitle));
    quitAction->setObjectName(QStringLiteral("jorv-quit"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction, &QAction::triggered, this, [quit = std::move(quit)] {
        if (quit) quit();
    });

    QMenu* editMenu = bar->addMenu(QStringLiteral("编辑"));
    const struct {
        const char* title;
        // These names serve twice: as the page's edit commands and as the names of the slots that
        // Qt's text widgets have, so edit() can pass them on unchanged.
        const char* action;
        QKeySequence key;
    } edits[] = {
        {"撤销", "undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {"重做", "redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {"剪切", "cut", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {"复制", "copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"粘贴", "paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"全选", "selectAll", QKeySequence(Qt::CTRL | Qt::Key_A)},
    };
    for (const auto& item : edits) {
        QAction* action = editMenu->addAction(QString::fromUtf8(item.title));
        action->setShortcut(item.key);
        const QString name = QString::fromLatin1(item.action);
        connect(action, &QAction::triggered, this, [this, name] { edit(name); });
    }

    QMenu* windowMenu = bar->addMenu(QStringLiteral("窗口"));
    QAction* minimise = windowMenu->addAction(QStringLiteral("最小化"));
    minimise->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(minimise, &QAction::triggered, this, [this] { showMinimized(); });
    QAction* zoom = windowMenu->addAction(QStringLiteral("缩放"));
    connect(zoom, &QAction::triggered, this, [this] { isMaximized() ? showNormal() : showMaximized(); });
    QAction* closeAction = windowMenu->addAction(QStringLiteral("关闭窗口"));
    closeAction->setObjectName(QStringLiteral("jorv-close-window"));
    closeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // Goes through closeEvent like the window's own close button, so it is reported as closed by
    // the user.
    connect(closeAction, &QAction::triggered, this, [this] { close(); });
}

// Offers the command to the web page first. If the page does not take it, or the guest is native,
// it goes to the focused widget, provided that widget has a method of that name without
// parameters.
void KeltoJorvAppWindow::edit(const QString& action) {
    if (m_options.variant == JorvAppVariant::Web && m_guest && m_guest->triggerEditAction(action)) return;
    QWidget* target = QApplication::focusWidget();
    if (!target) return;
    // indexOfMethod wants the full signature, "copy()", while invokeMethod below wants the bare
    // name, "copy". Checking first avoids Qt's warning for widgets without the method.
    const QByteArray signature = action.toLatin1() + "()";
    if (target->metaObject()->indexOfMethod(signature.constData()) < 0) return;
    QMetaObject::invokeMethod(target, action.toLatin1().constData());
}

// Takes the ink from the dark flag and not from the background, so the two must agree for text to
// be readable. It runs once at construction and again for each report from the page.
void KeltoJorvAppWindow::applyAppearance(bool dark, const QColor& background) {
    m_dark = dark;
    const QColor ink = dark ? QColor(236, 238, 234) : QColor(30, 32, 28);
    QPalette p = palette();
    for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base}) p.setColor(role, background);
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) p.setColor(role, ink);
    setPalette(p);
    setAutoFillBackground(true);
    // The icons are pixmaps with the ink painted in, so they have to be redrawn whenever it
    // changes.
    if (m_sizeButton) m_sizeButton->setIcon(toolIcon(false, ink));
    if (m_manageButton) m_manageButton->setIcon(toolIcon(true, ink));
}

// The usable area of the window's own screen, else of the primary one. With no screen at all the
// window's own frame stands in, so callers get a rectangle in any case.
QRect KeltoJorvAppWindow::visibleFrame() const {
    if (QScreen* s = screen()) return s->availableGeometry();
    if (QScreen* s = QGuiApplication::primaryScreen()) return s->availableGeometry();
    return geometry();
}

// Reads back the "x y width height" text of saveFrame: "10 20 420 760" becomes a 420 by 760 frame
// at (10, 20). A missing entry, a wrong number of parts, a part that is not an integer or a size
// below 1 gives nothing, and show() then uses the first placement. Negative positions are
// accepted, since a screen may lie left of or above the primary one.
std::optional<QRect> KeltoJorvAppWindow::restoredFrame() const {
    const auto path = frameSettingsPath(m_options.bundleId);
    if (!path) return std::nullopt;
    QSettings settings(*path, QSettings::IniFormat);
    const QStringList parts = settings.value(m_autosaveName).toString().split(QLatin1Char(' '));
    if (parts.size() != 4) return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

void KeltoJorvAppWindow::saveFrame() {
    // Minimised, maximised and full-screen frames are skipped, which leaves the last normal frame
    // in the file.
    if (!m_saving || isMinimized() || isMaximized() || isFullScreen()) return;
    const auto path = frameSettingsPath(m_options.bundleId);
    if (!path) return;
    // The folder may not exist on the first save.
    QDir().mkpath(QFileInfo(*path).absolutePath());
    QSettings settings(*path, QSettings::IniFormat);
    const QRect g = geometry();
    settings.setValue(m_autosaveName,
                      QStringLiteral("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
}

// The steps are ordered: place, show, take the phone size if native and new, then allow saving.
// Moves and resizes handled during the earlier steps are thereby not written.
void KeltoJorvAppWindow::show(int cascade) {
    const auto restored = restoredFrame();
    if (restored) {
        setGeometry(*restored);
    } else {
        // Stays empty when there is no screen, and the geometry helper has to cope with that.
        std::optional<QRect> visible;
        if (QScreen* s = QGuiApplication::primaryScreen()) visible = s->availableGeometry();
        setGeometry(jorvappgeometry::firstPlacement(visible, cascade));
    }
    QMainWindow::show();
    // The native renderer starts in its phone size (once the layout has
    // given the content its place, so the chrome is known).
    if (!restored && m_options.variant == JorvAppVariant::Flutter) resize(QStringLiteral("phone"));
    m_saving = true;
    focus();
}

// Computes the target from the current frame and the usable screen area. The native variant also
// passes the chrome height, so that the mode's proportions can apply to the content.
void KeltoJorvAppWindow::resize(const QString& mode) {
    const QRect visible = visibleFrame();
    const QRect frame = geometry();
    QRect target;
    if (m_options.variant == JorvAppVariant::Flutter) {
        // Chrome is whatever height the guest does not get, such as the menu and tool bars: a
        // frame 760 high with content 700 high has 60.
        const int chrome = m_content ? frame.height() - m_content->height() : 0;
        target = jorvappgeometry::flutterResize(mode, visible, frame, chrome);
    } else {
        target = jorvappgeometry::webResize(mode, visible, frame);
    }
    // Leaves the maximised state before the new geometry is set, as the target is meant for a
    // normal window.
    if (isMaximized()) showNormal();
    setGeometry(target);
}

void KeltoJorvAppWindow::focus() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

// The flag must be set before close(), which runs closeEvent at once; the closed callback then
// gets byUser = false.
void KeltoJorvAppWindow::closeQuietly() {
    m_quiet = true;
    close();
}

// Gives the oldest alert still waiting for an answer, or null. An entry whose box has been deleted
// is passed over.
QMessageBox* KeltoJorvAppWindow::openAlert() const {
    for (const auto& open : m_alerts) {
        if (!open->answered && open->box) return open->box;
    }
    return nullptr;
}

// Returns without waiting; the answer comes later through done. Only the confirm button gives
// true, while cancel, Escape or the window closing gives false. On a window already closed, done
// is called with false before this returns.
void KeltoJorvAppWindow::alert(const QString& title, const QString& message, const QString& confirm,
                               const std::optional<QString>& cancel, std::function<void(bool)> done) {
    if (m_closed) {
        done(false);
        return;
    }
    auto* box = new JorvAlertBox(this, cancel.has_value());
    box->setObjectName(QStringLiteral("jorv-alert"));
    box->setWindowModality(Qt::WindowModal);
    box->setText(title);
    box->setInformativeText(message);
    QPushButton* first = box->addButton(confirm, QMessageBox::AcceptRole);
    if (cancel) box->setEscapeButton(box->addButton(*cancel, QMessageBox::RejectRole));
    box->setDefaultButton(first);

    auto open = std::make_shared<OpenAlert>();
    open->box = box;
    open->done = std::move(done);
    m_alerts.push_back(open);
    // The handler holds its own reference to the entry, so erasing it from the list does not end
    // it early. The box is deleted later because its own signal is still being delivered here.
    connect(box, &QMessageBox::finished, this, [this, open, box, first] {
        open->answer(box->clickedButton() == first);
        std::erase(m_alerts, open);
        box->deleteLater();
    });
    focus();
    box->open();
}

// A snapshot for the runner. Sizes come from geometry(), without the window manager's frame, and a
// minimised window counts as not visible. Content sizes are 0 once the guest's widget is gone.
Json KeltoJorvAppWindow::state() const {
    Json state = Json::object();
    state["windowId"] = m_id;
    state["title"] = windowTitle().toStdString();
    state["visible"] = isVisible() && !isMinimized();
    const QRect frame = geometry();
    state["width"] = frame.width();
    state["height"] = frame.height();
    state["contentWidth"] = m_content ? m_content->width() : 0;
    state["contentHeight"] = m_content ? m_content->height() : 0;
    // Light and dark are reported under AppKit's appearance names, so whoever reads the state must
    // compare with these exact strings.
    state["appearance"] = m_dark ? "NSAppearanceNameDarkAqua" : "NSAppearanceNameAqua";
    if (m_options.variant == JorvAppVariant::Flutter) {
        state["renderer"] = "flutter";
        state["materialBackend"] = (m_guest ? m_guest->materialBackend() : QStringLiteral("loading")).toStdString();
    } else {
        state["renderer"] = "web";
    }
    return state;
}

void KeltoJorvAppWindow::chooseSize(const QVariant& mode) {
    if (mode.typeId() != QMetaType::QString) return;
    resize(mode.toString());
}

// Passes the choice to the runner with the window's id; nothing is carried out here. Choices that
// arrive after closing are dropped.
void KeltoJorvAppWindow::choose(const QVariant& action) {
    if (m_closed || action.typeId() != QMetaType::QString) return;
    if (m_onMenu) m_onMenu(m_id, action.toString());
}

// The close is not refused. windowWillClose comes last because it calls out to the runner, and
// nothing here touches the window afterwards.
void KeltoJorvAppWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    QMainWindow::closeEvent(event);
    windowWillClose();
}

void KeltoJorvAppWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (!m_closed) saveFrame();
}

void KeltoJorvAppWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!m_closed) saveFrame();
}

// The guard lets the ending run once, however many close events arrive. The frame is saved first,
// while the window still counts as open.
void KeltoJorvAppWindow::windowWillClose() {
    if (m_closed) return;
    saveFrame();
    // Set before any callback runs, so an answer handler that asks for another alert gets false at
    // once instead of opening a box on a closing window.
    m_closed = true;
    // Alerts still open answer false: nobody confirmed them.
    for (const auto& open : std::vector(m_alerts)) {
        // The loop runs over a copy, so callbacks may change m_alerts meanwhile. The box is
        // hidden, not closed, because one without a cancel button ignores close events.
        open->answer(false);
        if (open->box) open->box->hide();
    }
    m_alerts.clear();
    if (m_guest) m_guest->invalidate();
    // The runner hears of the close last, when the alerts are answered and the guest has been told
    // to end.
    if (m_onClosed) m_onClosed(m_id, !m_quiet);
}

}  // namespace kelto
