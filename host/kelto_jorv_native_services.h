#pragma once
// The native end of "kelto/jorv_system": the system services Jorv apps may
// use, bound to one account scope at a time. Local notifications go to the
// desktop's notification server (freedesktop, over D-Bus); the sharing
// picker is an in-window menu.

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>

#include "engine/json.h"
#include "engine/method_channel.h"
#include "host/jorv_native_share.h"

class QDBusPendingCall;

namespace kelto {

struct KeltoJorvNativeServicesOptions {
    JorvShareMailer mailer;
};

class KeltoJorvNativeServices : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannel = "kelto/jorv_system";

    using Options = KeltoJorvNativeServicesOptions;

    // `view` anchors the sharing menu.
    KeltoJorvNativeServices(Messenger* messenger, QWidget* view, Options options = {}, QObject* parent = nullptr);
    ~KeltoJorvNativeServices() override;

    const std::optional<QString>& scope() const { return m_scope; }
    JorvNativeShare* share() const { return m_share.get(); }
    qint64 bindingGeneration() const { return m_bindingGeneration; }
    // Notifications this process shows now, by server id.
    std::size_t shownNotifications() const;

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    struct Shown {
        QString identifier;
        QString scope;
        QString instanceId;
        QString id;
        // CloseNotification sent, NotificationClosed not seen yet.
        bool closing = false;
    };

    QCoro::Task<Json> handle(QString method, Json arguments);
    QCoro::Task<Json> inspect(QString scope, bool request);
    QCoro::Task<Json> schedule(Json arguments);
    QCoro::Task<Json> present(Json arguments);
    Json bind(const Json& arguments);
    void cleanUp();
    bool current(const QString& scope, qint64 generation) const;
    QCoro::Task<bool> serverAvailable();
    void closeOnServer(uint id);
    void opened(const Json& payload);

    MethodChannel m_channel;
    QPointer<QWidget> m_view;
    Options m_options;
    std::optional<QString> m_scope;
    std::unique_ptr<JorvNativeShare> m_share;
    qint64 m_bindingGeneration = 0;
    std::optional<Json> m_pendingTap;
    std::map<uint, Shown> m_shown;
};

}  // namespace kelto
