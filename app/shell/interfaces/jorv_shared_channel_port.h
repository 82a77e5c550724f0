#pragma once

// The Jorv shared-space channel as the shell drives it: bound to the
// account on every switch, destroyed with the shell.

#include <QString>

#include <functional>
#include <optional>

#include <QCoroTask>

namespace kelto {

// What the channel's credential loader answers: the account's storage key
// and its access token.
struct JorvSharedCredential {
    QString key;
    QString token;
};

using JorvSharedCredentialLoader = std::function<QCoro::Task<std::optional<JorvSharedCredential>>()>;

class JorvSharedChannelPort {
public:
    virtual ~JorvSharedChannelPort() = default;

    // Both none when signed out (unbinds).
    virtual void bind(const std::optional<QString>& key, const std::optional<QString>& subject) = 0;
};

}  // namespace kelto
