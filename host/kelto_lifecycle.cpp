/*
 * Tells the interface about changes of the application state and asks it before the application
 * quits. A window close goes through approveClose() and a signal through exitOnSignal(); both lead
 * to ask(), which sends the question, records the approval and emits exitApproved. The flags
 * m_asking, m_approved and m_signalled tie the two ways together, so that one question at a time
 * is open and a signal overrides a refusal. Signals reach the event loop as bytes on a socket
 * pair.
 */
#include "host/kelto_lifecycle.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/detach.h"
#include "engine/failure.h"
#include "engine/method_channel.h"

namespace kelto {

namespace {

// Index 0 is read by the notifier and index 1 written by the handler. It is global because a
// signal handler is given no object, and -1 means not installed.
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

KeltoLifecycle::KeltoLifecycle(std::function<Messenger*()> messenger, QObject* parent)
    : QObject(parent), m_messenger(std::move(messenger)) {
    // The connection is made only if a QGuiApplication already exists, so construct this object
    // after it.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &KeltoLifecycle::applicationStateChanged);
    }
}

void KeltoLifecycle::applicationStateChanged(Qt::ApplicationState state) {
    Messenger* messenger = m_messenger();
    if (!messenger) return;
    // Hidden and suspended both become "paused".
    const char* name = state == Qt::ApplicationActive     ? "resumed"
                       : state == Qt::ApplicationInactive ? "inactive"
                                                          : "paused";
    Json arguments = Json::object();
    arguments["state"] = name;
    // Messenger and arguments are parameters, not captures: parameters are kept in the coroutine's
    // frame, while captures would end with this lambda object when the function returns.
    auto tell = [](Messenger* m, Json args) -> QCoro::Task<void> {
        try {
            QCoro::Task<Json> sent = m->send(ChannelSide::Host, kChannel, QStringLiteral("lifecycleChanged"), args);
            co_await sent;
        } catch (const MethodNotImplemented&) {
            // An interface without the channel ignores it.
        }
    };
    detach(tell(messenger, std::move(arguments)), "lifecycle notice");
}

// A first call usually returns false while the answer is pending; after the approval, exitApproved
// is emitted and later calls return true.
bool KeltoLifecycle::approveClose() {
    if (m_approved) return true;
    // A second close while the question is open does nothing.
    if (m_asking) return false;
    detach(ask(), "quit question");
    // An interface without the channel, or one that answers at once, has
    // decided by now; the close then goes on without waiting for a turn.
    return m_approved;
}

QCoro::Task<void> KeltoLifecycle::ask() {
    m_asking = true;
    bool exit = true;
    if (Messenger* messenger = m_messenger()) {
        try {
            QCoro::Task<Json> asked =
                messenger->send(ChannelSide::Host, kChannel, QStringLiteral("requestAppExit"), Json::object());
            const Json answer = co_await asked;
            // Only a map whose "response" is "cancel" stops the exit; null, another type or any
            // other text counts as consent.
            exit = !(answer.is_object() && answer.value("response", Json()) == "cancel");
        } catch (const MethodNotImplemented&) {
            exit = true;  // unanswered: quit
        } catch (const Failure&) {
            exit = true;
        }
    }
    m_asking = false;
    // m_signalled is read after the wait, so a signal that came while the question was open also
    // overrides "cancel".
    if (!exit && !m_signalled) co_return;
    m_approved = true;
    emit exitApproved();
    if (m_signalled) QCoreApplication::exit(0);
}

void KeltoLifecycle::exitOnSignal() {
    if (m_signalled) return;
    m_signalled = true;
    // Started before the question, so the application exits after kSignalExitMs even if no answer
    // comes.
    QTimer::singleShot(kSignalExitMs, qApp, [] { QCoreApplication::exit(0); });
    // A question already open is enough, since ask() checks m_signalled when it resumes.
    if (!m_asking) detach(ask(), "signal exit");
}

void KeltoLifecycle::installSignalHandlers() {
    if (g_signalPipe[0] >= 0) return;
    // Non-blocking on both ends: the write in the handler cannot hang, and the read loop below
    // stops once the socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Drained completely, since leftover bytes would activate the notifier again; several
        // quick signals thus count as one.
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        exitOnSignal();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace kelto
