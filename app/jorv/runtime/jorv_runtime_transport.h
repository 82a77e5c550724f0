#pragma once

// How a running Jorv app reaches its session in the Jorv service: guest
// calls in, session events out.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "engine/json.h"

namespace kelto {

class JorvRuntimeTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~JorvRuntimeTransport() override;

    // The guest call's result; a JorvFailure otherwise. The input defaults
    // to an empty object.
    virtual QCoro::Task<Json> request(QString method, Json input = Json::object()) = 0;

signals:
    // The name hides QObject's event handler, which nobody calls on a transport.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    void event(const Json& event);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
};

// The guest request envelope of both transports.
Json jorvGuestEnvelope(const QString& sessionId, qint64 id, const QString& method, Json input);

}  // namespace kelto
