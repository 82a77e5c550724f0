#pragma once

// The shell's Jorv service port on the account's real service session: the
// shell activates, calls and shuts down the controller through it and hears
// its events.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <QCoroTask>

#include "app/jorv/jorv_service_controller.h"
#include "app/shell/interfaces/jorv_service_port.h"

namespace kelto {

class Messenger;

class JorvShellService final : public JorvServicePort {
public:
    JorvShellService(Messenger* messenger, JorvServiceController::Options options);
    // Disposes of the controller; a service process still running is shut down.
    ~JorvShellService() override;

    QString status() const override;
    void activate(const std::optional<AccountStorageIdentity>& identity, qint64 generation) override;
    QCoro::Task<Json> call(QString method, Json args) override;
    QCoro::Task<void> shutdown() override;
    QString scope() const override;
    Json instances() const override;
    void setEventHandler(EventHandler handler) override;

    JorvServiceController& controller() { return *m_controller; }

private:
    std::unique_ptr<JorvServiceController> m_controller;
    QMetaObject::Connection m_events;
};

}  // namespace kelto
