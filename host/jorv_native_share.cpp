/*
 * Shows a small share menu inside a window and turns whatever ends it into one status for the
 * caller. Copying, a dismissing press or key, the composer's exit and the timer all lead to
 * finish, which takes the reply out of its member so that later endings do nothing. Choosing mail
 * closes the menu early and leaves the answer to the child process, with the timer still running.
 * The object is also the application's event filter while the menu is open.
 */
#include "host/jorv_native_share.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "engine/child_process.h"
#include "engine/desktop_settings.h"

namespace kelto {

namespace {

bool desktopIsDark() {
    // An absent setting is an empty optional, which equals no string, so the light colours are
    // used.
    return desktopsettings::string("org.gnome.desktop.interface", "color-scheme") == QLatin1String("prefer-dark");
}

QString menuStyle(bool dark) {
    const char* background = dark ? "#2C2C2E" : "#FFFFFF";
    const char* border = dark ? "#48484A" : "#D1D1D6";
    const char* text = dark ? "#F2F2F7" : "#1C1C1E";
    const char* hover = dark ? "#3A3A3C" : "#E5E5EA";
    return QStringLiteral(
               "QFrame#jorv-share-menu { background: %1; border: 1px solid %2; border-radius: 8px; }"
               "QToolButton { background: transparent; color: %3; border: none; border-radius: 5px;"
               " padding: 6px 18px; font-size: 13px; text-align: left; }"
               "QToolButton:hover, QToolButton:focus { background: %4; }")
        .arg(QLatin1String(background), QLatin1String(border), QLatin1String(text), QLatin1String(hover));
}

}  // namespace

JorvNativeShare::JorvNativeShare(QString text, std::function<void(QString)> reply, Mailer mailer)
    : m_text(std::move(text)), m_reply(std::move(reply)), m_mailer(std::move(mailer)) {}

JorvNativeShare::~JorvNativeShare() {
    closeMenu();
    // A composer may still be running. It is disconnected so that its signals cannot reach an
    // object being destroyed, and unparented because the unique_ptr becomes its owner; left as a
    // child, it would be deleted by ~QObject as well.
    for (QProcess* process : findChildren<QProcess*>()) {
        process->disconnect(this);
        process->setParent(nullptr);
        childprocess::killAndReapLater(std::unique_ptr<QProcess>(process));
    }
}

QPoint JorvNativeShare::anchor(const QWidget* view) {
    const QRect bounds = view->rect();
    // QRect::bottom() is the last row inside, one less than the height, hence the + 1: a view 600
    // high gives 599 + 1 - 48 = 552.
    return {bounds.center().x(), bounds.bottom() + 1 - 48};
}

void JorvNativeShare::present(QWidget* view) {
    QWidget* window = view->window();
    m_window = window;
    // A child of the window, not of the view, so the menu is not clipped to the view; its position
    // is mapped to window coordinates below.
    auto* menu = new QFrame(window);
    menu->setObjectName(QStringLiteral("jorv-share-menu"));
    menu->setAccessibleName(QStringLiteral("共享"));
    menu->setStyleSheet(menuStyle(desktopIsDark()));
    auto* layout = new QVBoxLayout(menu);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(2);
    auto addItem = [&](const char* key, const QString& label, void (JorvNativeShare::*action)()) {
        auto* button = new QToolButton(menu);
        button->setObjectName(QString::fromLatin1(key));
        button->setText(label);
        button->setAccessibleName(label);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QToolButton::clicked, this, action);
        layout->addWidget(button);
    };
    addItem("jorv-share-copy", QStringLiteral("拷贝"), &JorvNativeShare::copy);
    addItem("jorv-share-mail", QStringLiteral("邮件"), &JorvNativeShare::mail);
    menu->adjustSize();
    const QSize size = menu->sizeHint().expandedTo(QSize(140, 0));
    // Opens upwards from the anchor (the edge of smaller y), kept inside the window.
    const QPoint at = view->mapTo(window, anchor(view));
    QRect frame(QPoint(at.x() - size.width() / 2, at.y() - size.height()), size);
    // With a window 400 wide and a menu 140 wide, an anchor at x = 20 gives left = -50, which
    // becomes 0; the largest left is 260. The inner max keeps the upper bound from going below 0
    // when the menu is wider than the window, as std::clamp requires.
    frame.moveLeft(std::clamp(frame.left(), 0, std::max(0, window->width() - size.width())));
    frame.moveTop(std::clamp(frame.top(), 0, std::max(0, window->height() - size.height())));
    menu->setGeometry(frame);
    menu->show();
    menu->raise();
    m_menu = menu;
    // Installed on the application so that presses on widgets outside the menu are seen too;
    // closeMenu removes it.
    qApp->installEventFilter(this);

    QPointer<JorvNativeShare> self(this);
    m_timer = Clock::current().singleShot(kGiveUpMs, [self] {
        if (self) self->finish(QStringLiteral("unknown"));
    });
}

// Can run more than once, as it does when mail is followed by finish: removing an absent filter
// does nothing and the menu pointer is cleared. The menu is deleted later because this may be
// running inside the click of one of its own buttons.
void JorvNativeShare::closeMenu() {
    qApp->removeEventFilter(this);
    if (m_menu) {
        m_menu->hide();
        m_menu->deleteLater();
    }
    m_menu.clear();
}

bool JorvNativeShare::eventFilter(QObject* watched, QEvent* event) {
    if (!m_menu) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        // The filter also sees objects that are not widgets, for which the cast gives null and the
        // press passes on. Returning true below swallows the dismissing press, so the widget under
        // it does not react.
        auto* widget = qobject_cast<QWidget*>(watched);
        // A press outside the menu, in its window, dismisses it.
        if (widget && widget->window() == m_window && widget != m_menu && !m_menu->isAncestorOf(widget)) {
            finish(QStringLiteral("cancelled"));
            return true;
        }
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        finish(QStringLiteral("cancelled"));
        return true;
    }
    return false;
}

void JorvNativeShare::copy() {
    QGuiApplication::clipboard()->setText(m_text);
    finish(QStringLiteral("completed"));
}

void JorvNativeShare::mail() {
    // Chosen: the menu goes, the composer's outcome answers.
    closeMenu();
    // The timer is not cancelled here, so a composer that does not exit is answered with "unknown"
    // when the remaining time runs out.
    auto* process = new QProcess(this);
    QPointer<JorvNativeShare> self(this);
    connect(process, &QProcess::finished, this, [self](int code, QProcess::ExitStatus status) {
        if (self)
            self->finish(status == QProcess::NormalExit && code == 0 ? QStringLiteral("completed")
                                                                     : QStringLiteral("failed"));
    });
    // A program that cannot be started emits no finished signal, so that case is answered here.
    // Other errors are left out: a crash also emits finished, where its exit status gives
    // "failed".
    connect(process, &QProcess::errorOccurred, this, [self](QProcess::ProcessError error) {
        if (self && error == QProcess::FailedToStart) self->finish(QStringLiteral("failed"));
    });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The text goes as one last argument with no shell between, so spaces and quotes in it need no
    // escaping.
    process->start(m_mailer.program, QStringList(m_mailer.arguments) << m_text);
}

void JorvNativeShare::finish(const QString& status) {
    if (!m_reply) return;
    // Emptied before anything is called, so a finish called from within the reply returns at the
    // check above. The reply must leave this object alive, since onFinish is read after it;
    // onFinish is moved to a local and runs last, and no member is used after it.
    auto reply = std::exchange(m_reply, nullptr);
    m_timer.cancel();
    closeMenu();
    reply(status);
    if (auto done = std::exchange(onFinish, nullptr)) done();
}

}  // namespace kelto
