/*
 * Builds the account failure, passing a code and the message to the base class.
 */
#include "app/accounts/auth_exception.h"

namespace kelto {

// The base is initialised first, so it reads errorCode before the move; without one it gets
// "auth_error" while errorCode() stays empty.
AuthException::AuthException(QString message, std::optional<int> httpStatus, std::optional<QString> errorCode)
    : Failure(errorCode.value_or(QStringLiteral("auth_error")), std::move(message)),
      m_httpStatus(httpStatus),
      m_errorCode(std::move(errorCode)) {}

QString AuthException::toString() const { return QStringLiteral("AuthException: ") + message(); }

}  // namespace kelto
