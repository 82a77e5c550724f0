#pragma once
// The native end of "wendrix/credentials": the account session, the copilot's
// provider list and per-owner MCP configurations as keychain items.

#include <QString>

#include <memory>
#include <optional>

#include "engine/method_channel.h"
#include "host/keychain_backend.h"

namespace kelto {

class SerialQueue;

class KeltoCredentialStore {
public:
    static constexpr const char* kChannel = "wendrix/credentials";
    static constexpr qsizetype kWriteLimit = 1048576;
    static constexpr qsizetype kCompareAndWriteLimit = 524288;

    // The maker's prefix followed by ".wendrix.credentials".
    static QString defaultService();
    static bool isValidKey(const QString& key);
    static bool isMcpKey(const QString& key) { return key.startsWith(QLatin1String("mcp_")); }

    KeltoCredentialStore(QString service, std::shared_ptr<KeychainBackend> backend);
    const QString& service() const { return m_service; }

    // These run on the credential queue; they throw KeychainError.
    // With `interactive` false a locked keychain fails at once, never prompting.
    std::optional<QString> read(const QString& key, bool interactive) const;
    void write(const QString& key, const QByteArray& value, bool interactive = true) const;
    void remove(const QString& key) const;

    // The channel's handler: checks the key here, does the work on `queue`.
    static MethodHandler channelHandler(std::shared_ptr<KeltoCredentialStore> store, SerialQueue* queue);

private:
    QString m_service;
    std::shared_ptr<KeychainBackend> m_backend;
};

}  // namespace kelto
