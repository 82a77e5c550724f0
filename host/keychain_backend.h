#pragma once
// Generic-password items of the user's keychain, one backend per platform.
// A backend is used from one thread only: the credential queue.

#include <QByteArray>
#include <QString>

#include <vector>

#include "engine/failure.h"

typedef struct _SecretService SecretService;  // NOLINT(bugprone-reserved-identifier): libsecret's own name

namespace kelto {

namespace keychain_status {
inline constexpr int kSuccess = 0;
inline constexpr int kUserCanceled = -128;
inline constexpr int kParam = -50;
inline constexpr int kUnavailable = -25291;
inline constexpr int kDuplicateItem = -25299;
inline constexpr int kItemNotFound = -25300;
inline constexpr int kInteractionNotAllowed = -25308;
inline constexpr int kDecode = -26275;
}  // namespace keychain_status

// A keychain failure carrying its status; never carries a secret.
class KeychainError : public Failure {
public:
    explicit KeychainError(int status);
    int status() const { return m_status; }

private:
    int m_status;
};

struct KeychainItem {
    QString id;
    QByteArray secret;
    // When the keychain made the item, in whole seconds; 0 when unknown.
    quint64 created = 0;
};

class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    // Every item of (service, account), oldest first by `isOlder`; `mayPrompt`
    // allows an unlock prompt, else a locked keychain fails at once.
    std::vector<KeychainItem> items(const QString& service, const QString& account, bool withSecrets, bool mayPrompt);
    // Adds an item even when a match exists; answers its id.
    virtual QString add(const QString& service, const QString& account, const QString& label, const QByteArray& secret,
                        bool mayPrompt) = 0;
    // Replaces only the secret; the label and other attributes stay.
    virtual void setSecret(const QString& id, const QByteArray& secret, bool mayPrompt) = 0;
    virtual void remove(const QString& id, bool mayPrompt) = 0;

    // The order every process agrees on: creation time, then the number that
    // ends the item's id (the Secret Service numbers a collection's items as
    // it makes them, and many share one second), then the id itself.
    static bool isOlder(const KeychainItem& a, const KeychainItem& b);

protected:
    // Every item of (service, account), in any order, with `created` filled.
    virtual std::vector<KeychainItem> search(const QString& service, const QString& account, bool withSecrets,
                                             bool mayPrompt) = 0;
};

// The Secret Service through libsecret. Items live in the "default" alias
// collection under one schema of our own with the attributes "service" and
// "account". Created and used on one thread.
class SecretServiceKeychain final : public KeychainBackend {
public:
    static const char* schemaName();

    SecretServiceKeychain();
    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    QString add(const QString& service, const QString& account, const QString& label, const QByteArray& secret,
                bool mayPrompt) override;
    void setSecret(const QString& id, const QByteArray& secret, bool mayPrompt) override;
    void remove(const QString& id, bool mayPrompt) override;

    // For tests and tools.
    QString label(const QString& id);
    void setLabel(const QString& id, const QString& label);
    void lockDefaultCollection();
    void unlockDefaultCollection();

protected:
    std::vector<KeychainItem> search(const QString& service, const QString& account, bool withSecrets,
                                     bool mayPrompt) override;

private:
    SecretService* service();
    QString defaultCollection();
    void ensureUnlocked(const QString& path, bool mayPrompt, bool isItem = false);
    bool locked(const QString& path, const char* interface);

    SecretService* m_service = nullptr;
};

}  // namespace kelto
