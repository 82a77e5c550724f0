#pragma once
// The native end of "kelto/jorv_windows": the registry of Jorv app windows
// (one runner per window id), the studio window, and the relay of the
// studio's requests to the interface as "home.request".

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

#include "engine/json.h"
#include "engine/method_channel.h"
#include "host/kelto_jorv_flutter_home_window.h"
#include "host/kelto_jorv_remote_app.h"

namespace kelto {

struct KeltoJorvWindowHostOptions {
    KeltoJorvRemoteApp::Folders folders = KeltoJorvRemoteApp::Folders::system();
    KeltoJorvStudioOptions studio;
};

class KeltoJorvWindowHost : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannel = "kelto/jorv_windows";

    using Options = KeltoJorvWindowHostOptions;

    KeltoJorvWindowHost(Messenger* messenger, Options options = {}, QObject* parent = nullptr);
    ~KeltoJorvWindowHost() override;

    KeltoJorvFlutterHomeWindow* home() const { return m_home.data(); }
    KeltoJorvRemoteApp* app(qint64 windowId) const;
    std::size_t appCount() const { return m_apps.size(); }

    // The window id of a call: a number, its integer part; else none.
    static std::optional<qint64> windowId(const Json& arguments);
    // The studio's request relayed to the interface, as the studio's answer map.
    QCoro::Task<Json> relayHomeRequest(QString method, Json params);

private:
    QCoro::Task<Json> handle(QString method, Json arguments);
    QCoro::Task<Json> openApp(Json arguments);
    void appClosed(qint64 windowId, bool byUser);
    void sendEvent(const char* method, const Json& arguments);
    void showHome();
    void homeClosed();

    Messenger* m_messenger;
    MethodChannel m_channel;
    Options m_options;
    // Deleted on a later turn once closed: it calls us from its own close.
    QPointer<KeltoJorvFlutterHomeWindow> m_home;
    std::map<qint64, std::unique_ptr<KeltoJorvRemoteApp>> m_apps;
};

}  // namespace kelto
