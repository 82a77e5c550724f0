#pragma once

// The host's end of "kelto/lifecycle": tells the interface how the
// application's state changes, asks it before every quit, and turns SIGTERM
// and SIGINT into the same exit path without waiting on the user.

#include <QObject>

#include <functional>

#include <QCoroTask>

namespace kelto {

class Messenger;

class KeltoLifecycle : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannel = "kelto/lifecycle";
    // A signal's exit happens by then whatever remains.
    static constexpr int kSignalExitMs = 5000;

    // `messenger` is asked at each use (the window makes it later).
    explicit KeltoLifecycle(std::function<Messenger*()> messenger, QObject* parent = nullptr);

    // The window's close: true when the interface agreed (at once, or
    // earlier); otherwise the question stays open, a second close meanwhile
    // does nothing, and `exitApproved` follows once it agrees.
    bool approveClose();
    // Routes SIGTERM and SIGINT to `exitOnSignal` through a self-pipe.
    void installSignalHandlers();
    // Asks the interface to end its work, then quits with status 0, at the
    // latest after kSignalExitMs.
    void exitOnSignal();

signals:
    // The interface agreed (or did not answer): close again.
    void exitApproved();

private:
    QCoro::Task<void> ask();
    void applicationStateChanged(Qt::ApplicationState state);

    std::function<Messenger*()> m_messenger;
    bool m_approved = false;
    bool m_asking = false;
    bool m_signalled = false;
};

}  // namespace kelto
