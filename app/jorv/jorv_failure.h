/*
 * Defines the Failure subtype that the guest channel and the service controller throw, with one
 * static factory for each fixed code. A guest request that fails gets code() and message() copied
 * into its reply, while a failed activation stores toString() as the controller's message.
 */
#pragma once

// The one failure value of the Jorv interface code: a stable UPPER_SNAKE code
// and an optional Chinese message for the user.

#include <QString>

#include "engine/failure.h"

namespace kelto {

class JorvFailure : public Failure {
public:
    // With the default empty message, toString() gives the code alone. The explicit keyword keeps
    // a bare QString from becoming a failure by implicit conversion.
    explicit JorvFailure(QString code, QString message = {});
    // The code alone, or "code: message".
    QString toString() const override;

    static JorvFailure sessionUnavailable() { return JorvFailure(QStringLiteral("SESSION_UNAVAILABLE")); }
    static JorvFailure sessionChanged() { return JorvFailure(QStringLiteral("SESSION_CHANGED")); }
    static JorvFailure serviceClosed() { return JorvFailure(QStringLiteral("SERVICE_CLOSED")); }
    static JorvFailure serviceFailed() { return JorvFailure(QStringLiteral("SERVICE_FAILED")); }
    static JorvFailure requestLimit() { return JorvFailure(QStringLiteral("REQUEST_LIMIT")); }
    // Has a message, so toString() gives "RESULT_UNKNOWN: " followed by the text.
    static JorvFailure resultUnknown() {
        return JorvFailure(QStringLiteral("RESULT_UNKNOWN"), QStringLiteral("请求结果尚未确认，请重新查询。"));
    }
    static JorvFailure pipeFailed() { return JorvFailure(QStringLiteral("SERVICE_PIPE_FAILED")); }
    static JorvFailure messageLimit() { return JorvFailure(QStringLiteral("SERVICE_MESSAGE_LIMIT")); }
    static JorvFailure invalidProtocol() { return JorvFailure(QStringLiteral("INVALID_SERVICE_PROTOCOL")); }
    // Thrown for a null key answer, for a missing or mistyped field in it, and for a key that does
    // not decode to 32 bytes.
    static JorvFailure keyUnavailable() { return JorvFailure(QStringLiteral("KEY_UNAVAILABLE")); }
    static JorvFailure keyTimeout() { return JorvFailure(QStringLiteral("KEY_TIMEOUT")); }
    static JorvFailure notBundled() {
        return JorvFailure(QStringLiteral("JORV_NOT_BUNDLED"), QStringLiteral("当前应用包未包含 JORV 运行服务。"));
    }
    static JorvFailure invalidLibrary() { return JorvFailure(QStringLiteral("INVALID_LIBRARY")); }
    static JorvFailure maintenanceDenied() { return JorvFailure(QStringLiteral("MAINTENANCE_METHOD_DENIED")); }
    static JorvFailure invalidMaintenanceResult() { return JorvFailure(QStringLiteral("INVALID_MAINTENANCE_RESULT")); }
};

}  // namespace kelto
