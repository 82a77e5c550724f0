#pragma once
// The native end of "kelto/desktop_test_window": the harmless test
// application packaged in the bundle, opened once under a lease and closed
// again with it. Only the application this program opened, checked again to
// be the packaged one, is ever asked to quit. Everything runs on the main
// thread.

#include <QString>

#include <memory>
#include <optional>

#include "engine/method_channel.h"
#include "host/kelto_application_launcher.h"

namespace kelto {

class Clock;

class KeltoDesktopTestWindow {
public:
    static constexpr const char* kChannel = "kelto/desktop_test_window";
    static constexpr qint64 kOpenTimeoutMs = 15000;

    struct Options {
        // The test application's bundle.
        QString location;
        QString expectedIdentifier;
        std::shared_ptr<KeltoApplicationLauncher> launcher;
        // Null: Clock::current() at each use.
        Clock* clock = nullptr;
    };
    // "<bin>/../Helpers/Kelto Desktop Test.app", the maker's prefix followed
    // by ".kelto.desktop-test", child processes.
    static Options defaultOptions();

    explicit KeltoDesktopTestWindow(Options options);

    // A bundle can be read at the location and carries the expected identifier.
    bool available() const;
    // Its executable, links resolved, lies inside the bundle at the location,
    // and that bundle carries the expected identifier.
    static bool isGenuine(const KeltoRunningApplication& application, const QString& location,
                          const QString& expectedIdentifier);

    // Holds the window weakly: once it is gone "available" answers false,
    // "start" "test_window_unavailable" and "close" "test_window_lease_invalid".
    static MethodHandler channelHandler(const std::shared_ptr<KeltoDesktopTestWindow>& window);

private:
    struct Attempt;
    QCoro::Task<Json> start();
    Json close(const Json& arguments);

    Options m_options;
    std::shared_ptr<KeltoRunningApplication> m_application;
    std::optional<QString> m_lease;
    bool m_opening = false;
    // Tells a late launcher answer whether this window still exists.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kelto
