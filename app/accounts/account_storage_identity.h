#pragma once

#include <QString>

namespace kelto {

// The account's identity on this machine: canonical account server, account
// id and provider. Its key (lower-case hex SHA-256) names the account's
// profile folder "profiles/v2/<key>", its Jorv vault key item and its runtime
// session keys, so the way it is computed never changes.
class AccountStorageIdentity {
public:
    // Throws FormatError "Missing account storage identity" when the account
    // id or provider is blank, "Invalid account server identity" for a server
    // that canonicalAccountServer refuses.
    AccountStorageIdentity(const QString& accountId, const QString& provider, const QString& server);

    const QString& accountId() const { return m_accountId; }
    const QString& provider() const { return m_provider; }
    const QString& server() const { return m_server; }
    const QString& key() const { return m_key; }

private:
    QString m_accountId;
    QString m_provider;
    QString m_server;
    QString m_key;
};

// "scheme://host[:port]/path" with the host lower-cased, the default port
// dropped, dot segments removed and trailing "/" cut; throws FormatError
// "Invalid account server identity".
QString canonicalAccountServer(const QString& text);

}  // namespace kelto
