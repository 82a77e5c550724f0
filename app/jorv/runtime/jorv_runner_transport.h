#pragma once

// The runtime's transport in a Flutter-kind runner: "request" and "notify"
// on "kelto/jorv_flutter_runtime".

#include "app/jorv/runtime/jorv_runtime_transport.h"
#include "engine/method_channel.h"

namespace kelto {

class JorvRunnerTransport final : public JorvRuntimeTransport {
    Q_OBJECT
public:
    static constexpr const char* kChannel = "kelto/jorv_flutter_runtime";

    JorvRunnerTransport(Messenger* messenger, QString sessionId, QObject* parent = nullptr);
    ~JorvRunnerTransport() override;

    // A failed reply carries only its code ("REQUEST_FAILED" without one).
    QCoro::Task<Json> request(QString method, Json input = Json::object()) override;
    // Removes the handler; no events after this.
    void close();

private:
    MethodChannel m_channel;
    QString m_sessionId;
    qint64 m_nextId = 0;
    bool m_closed = false;
};

}  // namespace kelto
