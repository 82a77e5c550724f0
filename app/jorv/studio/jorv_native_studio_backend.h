#pragma once

// The studio window's design store: the interface end of the channel
// "kelto/jorv_flutter_studio", whose native end relays each "request" to the
// main window's Jorv host. The native end calls back with "notify" (home
// snapshots, build progress, service events) and "canClose".

#include <QCoroTask>
#include <QString>

#include <functional>

#include "app/jorv/studio/studio_backend.h"
#include "engine/json.h"
#include "engine/method_channel.h"

namespace kelto {

class JorvNativeStudioBackend final : public StudioBackend {
    Q_OBJECT
public:
    static constexpr const char* kChannel = "kelto/jorv_flutter_studio";

    // Gets a copy of every event the native end notifies.
    using NotifyHandler = std::function<void(const Json& event)>;
    // Whether the studio window may close now (it may ask the user).
    using CloseCheck = std::function<QCoro::Task<bool>()>;

    explicit JorvNativeStudioBackend(Messenger* messenger, QObject* parent = nullptr);
    ~JorvNativeStudioBackend() override;

    // The reply's value; a JorvFailure with the reply's code and message, or
    // "REQUEST_FAILED" / "操作未完成" for what the reply lacks (also when there
    // is no reply at all).
    QCoro::Task<Json> call(QString method, Json params = Json::object()) override;
    // "home.snapshot" {"renderer": "flutter"}; the snapshot itself arrives as
    // a "snapshot" notification.
    QCoro::Task<void> refresh() override;
    // Removes the channel's handler; no event follows.
    void dispose() override;

    // Installs the handler of the native end's calls. Until then they go
    // unanswered.
    void install(NotifyHandler onNotify, CloseCheck canClose);

private:
    QCoro::Task<Json> handle(QString method, Json arguments);

    MethodChannel m_channel;
    NotifyHandler m_onNotify;
    CloseCheck m_canClose;
    bool m_installed = false;
    bool m_disposed = false;
};

}  // namespace kelto
