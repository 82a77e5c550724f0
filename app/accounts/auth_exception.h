#pragma once
#include <QString>
#include <optional>

#include "engine/failure.h"

namespace kelto {

// A failure of the account service or of the session; its message is what the
// user sees. Text form: "AuthException: <message>".
class AuthException : public Failure {
public:
    explicit AuthException(QString message, std::optional<int> httpStatus = std::nullopt,
                           std::optional<QString> errorCode = std::nullopt);
    const std::optional<int>& httpStatus() const { return m_httpStatus; }
    const std::optional<QString>& errorCode() const { return m_errorCode; }
    QString toString() const override;

private:
    std::optional<int> m_httpStatus;
    std::optional<QString> m_errorCode;
};

}  // namespace kelto
