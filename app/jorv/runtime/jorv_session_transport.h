#pragma once

// The runtime's transport in the main engine: "guest.call" through the
// account's service controller.

#include <QPointer>

#include "app/jorv/jorv_service_controller.h"
#include "app/jorv/runtime/jorv_runtime_transport.h"

namespace kelto {

class JorvSessionTransport final : public JorvRuntimeTransport {
    Q_OBJECT
public:
    JorvSessionTransport(JorvServiceController* controller, QString sessionId, QObject* parent = nullptr);
    QCoro::Task<Json> request(QString method, Json input = Json::object()) override;

private:
    QPointer<JorvServiceController> m_controller;
    QString m_sessionId;
    qint64 m_nextId = 0;
};

}  // namespace kelto
