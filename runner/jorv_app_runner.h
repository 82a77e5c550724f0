#pragma once

// One Jorv app in a process of its own: reads the main program's messages
// from the pipe, builds the process identity and the window on "initialize",
// relays the guest view's calls to the main program and the main program's
// calls to the guest view, answers window requests and ends with its window
// or its pipe. Works over any two descriptors and Clock::current(), so tests
// run it inside their own process.

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

#include "engine/clock.h"
#include "engine/json.h"
#include "runner/jorv_app_pipe.h"
#include "runner/jorv_guest_view.h"
#include "runner/jorv_kuv_bridge.h"

namespace kelto {

class KeltoJorvAppWindow;

class JorvAppRunner : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kStartWatchdogMs = 10'000;
    static constexpr qint64 kGuestCallTimeoutMs = 35'000;
    static constexpr std::size_t kMaxPendingGuestCalls = 128;

    struct Options {
        JorvAppVariant variant = JorvAppVariant::Web;
        JorvGuestViewFactory guestFactory;
        // The runner bundle's identifier ("" without one).
        QString bundleId;
        // Ends the application; the default quits the event loop.
        std::function<void()> terminate;
        // Names the process and sets its icon; off for in-process tests that
        // would rename their own process.
        bool setProcessIdentity = true;
    };

    // Takes ownership of both descriptors.
    JorvAppRunner(int input, int output, Options options);
    ~JorvAppRunner() override;

    // The launch steps: starts the pipe and arms the start watchdog.
    void launch();
    // Lets queued writes leave for at most `drainMs`, then ends the pipe.
    void applicationWillTerminate(int drainMs = 1000);

    Json state() const;
    KeltoJorvAppWindow* window() const;
    const std::shared_ptr<JorvKuvBridge>& bridge() const { return m_bridge; }
    const std::shared_ptr<JorvAppPipe>& pipe() const { return m_pipe; }
    std::size_t pendingGuestCalls() const { return m_pending.size(); }

    // The integer id of a message: a JSON integer in 64 bits or a whole
    // float such as 1.0, never a boolean or text.
    static std::optional<qint64> integerId(const Json& value);
    // "windowId": any finite number, its integer part.
    static std::optional<qint64> windowIdOf(const Json& value);

private:
    struct PendingCall {
        JorvKuvReplyCallback reply;
        Timer timeout;
    };

    void receive(Json message);
    void initialize(const Json& arguments);
    void pipeEnded();
    void guestCall(const QString& method, std::optional<Json> argument, JorvKuvReplyCallback reply);
    void terminate();

    Options m_options;
    std::shared_ptr<JorvAppPipe> m_pipe;
    std::shared_ptr<JorvKuvBridge> m_bridge;
    QPointer<KeltoJorvAppWindow> m_window;
    qint64 m_next = 0;
    std::map<qint64, PendingCall> m_pending;
    Timer m_watchdog;
    bool m_terminated = false;
};

}  // namespace kelto
