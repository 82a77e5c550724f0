#pragma once
// The native end of "kelto/jorv_keys": the vault key of a Jorv scope and this
// device's identifier, read or created on first use, never prompting.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "engine/method_channel.h"
#include "host/keychain_backend.h"

namespace kelto {

class SerialQueue;

class KeltoJorvKeyProvider {
public:
    static constexpr const char* kChannel = "kelto/jorv_keys";

    // The maker's prefix followed by ".kelto.jorv".
    static QString defaultService();
    static bool isValidScope(const QString& scope);

    KeltoJorvKeyProvider(QString service, std::shared_ptr<KeychainBackend> backend);
    const QString& service() const { return m_service; }

    // Runs on the credential queue: {"key": …, "deviceId": …}; throws KeychainError.
    Json readOrCreate(const QString& scope) const;

    static MethodHandler channelHandler(std::shared_ptr<KeltoJorvKeyProvider> provider, SerialQueue* queue);

private:
    std::optional<QString> existing(const QString& account) const;
    QString getOrCreate(const QString& account, const std::function<QString()>& create) const;

    QString m_service;
    std::shared_ptr<KeychainBackend> m_backend;
};

}  // namespace kelto
