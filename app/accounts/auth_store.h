#pragma once
// The account session in the keychain item "account_session", and the move of
// a session left in the older plain file "auth_session.json" into it.
#include <QCoroTask>
#include <memory>
#include <optional>

#include "app/accounts/account_session.h"
#include "app/accounts/credential_store.h"

namespace kelto {

class Messenger;

class AuthStore {
public:
    static constexpr const char* kItemKey = "account_session";

    // The keychain item through the channel of `messenger`.
    explicit AuthStore(Messenger* messenger);
    explicit AuthStore(std::shared_ptr<const CredentialStore> credentials);

    QCoro::Task<std::optional<AccountSession>> load(bool interactive = false) const;
    QCoro::Task<void> save(AccountSession session) const;
    QCoro::Task<void> clear() const;

    // Resolved anew for every operation.
    static QString legacyFilePath();

private:
    std::shared_ptr<const CredentialStore> m_credentials;
};

}  // namespace kelto
