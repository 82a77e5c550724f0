#pragma once

// The controller's client of "kelto/jorv_system", bound to one account
// scope: system notifications and the sharing picker.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "engine/json.h"
#include "engine/method_channel.h"

namespace kelto {

class JorvNativeChannel {
public:
    static constexpr const char* kChannel = "kelto/jorv_system";

    explicit JorvNativeChannel(Messenger* messenger);

    // Binds the native services to `scope` (none unbinds); true when the
    // native side can show notifications. A missing native end answers false.
    QCoro::Task<bool> bind(std::optional<QString> scope);
    // Invokes a native method with "scope" added; the platform error
    // "SESSION_CHANGED" without a bound scope or when it changed meanwhile.
    QCoro::Task<Json> call(QString method, Json arguments = Json::object());
    // Receives a copy of each "notification.open" of the bound scope.
    void setNotificationOpenHandler(std::function<void(const Json&)> handler);
    const std::optional<QString>& scope() const { return m_state->scope; }

private:
    struct State {
        std::optional<QString> scope;
        std::function<void(const Json&)> openHandler;
    };
    void installHandler();

    MethodChannel m_channel;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace kelto
