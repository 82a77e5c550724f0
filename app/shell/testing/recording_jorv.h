#pragma once

// Test Jorv neighbours that write every call the shell makes to one shared
// log ("service.activate <key|none> <generation>", "service.shutdown",
// "channel.bind <key|none> <subject|none>", …). The service keeps the port's
// promises as the real one does, only at once: an identity makes it "ready"
// on that scope, none "signedOut", shutdown "stopped"; each of them sends
// "account.changed" on a later turn; a call before "ready" fails.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "app/shell/interfaces/jorv_factory.h"

namespace kelto::test {

class RecordingJorvService final : public JorvServicePort {
public:
    explicit RecordingJorvService(std::shared_ptr<QStringList> log) : m_log(std::move(log)) {}
    ~RecordingJorvService() override { *m_alive = false; }

    QString status() const override { return statusText; }
    void activate(const std::optional<AccountStorageIdentity>& identity, qint64 generation) override;
    QCoro::Task<Json> call(QString method, Json args) override;
    QCoro::Task<void> shutdown() override;
    QString scope() const override { return scopeText; }
    Json instances() const override { return statusText == QLatin1String("ready") ? instanceList : Json::array(); }
    void setEventHandler(EventHandler handler) override { m_handler = std::move(handler); }

    // Sends one event to the shell's handler now, when it has one.
    void emitEvent(const Json& event) const;
    bool hasEventHandler() const { return static_cast<bool>(m_handler); }

    QString statusText = "signedOut";
    QString scopeText;
    // The instances while "ready".
    Json instanceList = Json::array({Json{{"id", "a"}, {"title", "A"}, {"digest", "d-a"}}});
    // Answers `call`; without it every call answers an empty object.
    std::function<Json(const QString& method, const Json& args)> answer;

private:
    // Sends it on a later event-loop turn, as the real service does.
    void post(Json event);

    std::shared_ptr<QStringList> m_log;
    EventHandler m_handler;
    // Gone with the service, so a late event finds nobody.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class RecordingJorv final : public JorvFactory {
public:
    RecordingJorv() : log(std::make_shared<QStringList>()) {}

    std::unique_ptr<JorvServicePort> makeService() override;
    std::unique_ptr<JorvWindowCenterPort> makeWindowCenter(JorvServicePort& service) override;
    std::unique_ptr<JorvSharedChannelPort> makeSharedChannel(JorvSharedCredentialLoader loader) override;

    std::shared_ptr<QStringList> log;
    // The service last made (owned by the shell); null before.
    RecordingJorvService* service = nullptr;
    JorvSharedCredentialLoader credentialLoader;
    JorvWindowCenterCallbacks windowCallbacks;
    int servicesMade = 0;
};

}  // namespace kelto::test
