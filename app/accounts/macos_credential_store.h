#pragma once
// The interface end of the keychain channel "wendrix/credentials" for one item.
#include <QPointer>

#include "app/accounts/credential_store.h"
#include "engine/method_channel.h"

namespace kelto {

class MacOSCredentialStore final : public CredentialStore {
public:
    static constexpr const char* kChannel = "wendrix/credentials";

    MacOSCredentialStore(QString key, Messenger* messenger);
    const QString& key() const { return m_key; }

    QCoro::Task<std::optional<QString>> read(bool interactive = false) const override;
    QCoro::Task<void> write(QString value) const override;
    QCoro::Task<void> remove() const override;

private:
    QString m_key;
    MethodChannel m_channel;
};

}  // namespace kelto
