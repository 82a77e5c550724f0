#pragma once
// The signed-in account as the keychain keeps it between launches.
#include <QString>
#include <optional>

#include "engine/date_time.h"
#include "engine/json.h"

namespace kelto {

class AccountStorageIdentity;

struct AccountSession {
    QString accountId;  // empty when unknown
    std::optional<QString> email;
    std::optional<QString> displayName;
    QString accessToken;  // empty when unknown
    std::optional<QString> zemtrelApiKey;
    std::optional<QString> refreshToken;
    std::optional<DateTime> expiresAt;
    QString provider = QStringLiteral("zemtrel");
    std::optional<QString> serverBaseUrl;
    std::optional<QString> scope;

    bool isValid() const { return !accountId.isEmpty() && !accessToken.isEmpty(); }
    // Against Clock::current().
    bool isExpired() const;
    bool expiresWithin(qint64 millis) const;

    Json toJson() const;
    static AccountSession fromJson(const Json& object);

    friend bool operator==(const AccountSession&, const AccountSession&) = default;
};

size_t qHash(const AccountSession& session, size_t seed = 0);

// The storage identity of `session` on the account server `server`; throws the
// identity's FormatError when it is incomplete.
AccountStorageIdentity accountStorageIdentityFor(const AccountSession& session, const QString& server);

}  // namespace kelto
