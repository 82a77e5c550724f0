/*
 * Derives the token and the key from the implementation's currentAccount() on each call, so
 * nothing is cached here and no account gives none.
 */
#include "app/accounts/auth_service.h"

namespace kelto {

AuthService::~AuthService() = default;

std::optional<QString> AuthService::accessToken() const {
    const auto account = currentAccount();
    if (!account) return std::nullopt;
    return account->accessToken;
}

std::optional<QString> AuthService::zemtrelApiKey() const {
    const auto account = currentAccount();
    if (!account) return std::nullopt;
    return account->zemtrelApiKey;
}

}  // namespace kelto
