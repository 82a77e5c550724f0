#pragma once

// The account's Jorv service session: the vault key, the vault folder, the
// service process with its client, "initialize", status, the instance list,
// event forwarding, native notifications, vault maintenance and shutdown.
// Every Jorv part of the interface reaches the service through it.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/accounts/account_storage_identity.h"
#include "app/jorv/jorv_client.h"
#include "app/jorv/jorv_completer.h"
#include "app/jorv/jorv_native_channel.h"
#include "app/jorv/jorv_transport.h"
#include "engine/json.h"
#include "engine/method_channel.h"

namespace kelto {

class JorvServiceController final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kCallTimeoutMs = 30'000;
    static constexpr qint64 kLongCallTimeoutMs = 300'000;
    static constexpr qint64 kKeyTimeoutMs = 8'000;
    static constexpr const char* kKeysChannel = "kelto/jorv_keys";

    using Launcher = std::function<QCoro::Task<std::unique_ptr<JorvTransport>>()>;
    // The vault folder of a scope, created 0700 with its parents, by its real path.
    using VaultLocator = std::function<QString(const QString& scope)>;

    struct Options {
        // Default: the bundled service (ProcessJorvTransport::launch()).
        Launcher launch;
        // Default: appDataPath() + "/profiles/v2/<scope>/jorv".
        VaultLocator vault;
    };

    explicit JorvServiceController(Messenger* messenger, Options options = {}, QObject* parent = nullptr);
    ~JorvServiceController() override;  // NOLINT(bugprone-exception-escape): see the definition

    static QString defaultVaultFolder(const QString& scope);

    // "signedOut", "starting", "ready", "failed" or "stopped".
    const QString& status() const { return m_status; }
    const std::optional<QString>& message() const { return m_message; }
    // The last "apps.list" answer's objects; empty when not ready.
    const Json& instances() const { return m_instances; }
    // Capability names to bools from "initialize".
    const Json& available() const { return m_available; }
    const std::optional<QString>& scope() const { return m_scope; }
    JorvNativeChannel& nativeChannel() { return m_native; }

    // On every account switch (none: signed out) and as the retry of a
    // failed service; completes when this activation's body ends.
    QCoro::Task<void> activate(std::optional<AccountStorageIdentity> identity, qint64 generation);
    QCoro::Task<Json> call(QString method, Json params = Json::object());
    QCoro::Task<void> refresh();
    // "backup" or "restore" of the vault.
    QCoro::Task<Json> maintain(QString operation, QString destination, std::optional<QString> source = std::nullopt);
    QCoro::Task<void> shutdown();
    bool isManagedWorkspace(const QString& path) const;
    void dispose();

    static qint64 timeoutFor(const QString& method);

signals:
    void changed();
    // Service events of the ready session, "service.failed", "account.changed"
    // and "notification.open", each on a later event-loop turn, in order.
    void events(const Json& event);

private:
    bool isCurrent(qint64 token) const { return !m_disposed && m_generation == token; }
    void notify();
    void post(Json event);
    QCoro::Task<void> activationBody(qint64 token, std::optional<AccountStorageIdentity> identity, qint64 generation,
                                     std::shared_ptr<JorvClient> previous, JorvCompleter<bool> binding);
    QCoro::Task<Json> loadKey(QString scope);
    void forward(const std::shared_ptr<JorvClient>& client, qint64 token, const Json& event);
    QCoro::Task<void> deliverNotification(std::shared_ptr<JorvClient> client, Json requestRef, qint64 token);
    // Closes `client` in the background; the next activation and shutdown
    // wait for it, so no two services hold a vault and none outlives shutdown.
    void letGo(std::shared_ptr<JorvClient> client);
    // The closes letGo started that have not ended.
    std::vector<JorvCompleter<bool>> closesInFlight();
    static QCoro::Task<void> waitFor(std::vector<JorvCompleter<bool>> closes);

    JorvNativeChannel m_native;
    MethodChannel m_keys;
    Launcher m_launch;
    VaultLocator m_vault;

    QString m_status = QStringLiteral("signedOut");
    std::optional<QString> m_message;
    Json m_instances = Json::array();
    Json m_available = Json::object();
    std::optional<QString> m_scope;

    std::shared_ptr<JorvClient> m_client;
    std::shared_ptr<JorvClient> m_startingClient;
    QMetaObject::Connection m_clientEvents;
    qint64 m_generation = 0;
    qint64 m_refreshGeneration = 0;
    bool m_disposed = false;
    bool m_eventsClosed = false;
    std::function<void()> m_cancelKey;
    // Identifies the key wait whose hook m_cancelKey holds.
    std::shared_ptr<std::function<void()>> m_keyHook;
    std::vector<JorvCompleter<bool>> m_closes;
};

}  // namespace kelto
