#pragma once
// The main engine's platform services: the guest-view factory, the Jorv
// objects and the service channels, registered in one fixed order.

#include <QObject>

#include <memory>

#include "engine/method_channel.h"
#include "engine/platform_view_registry.h"

namespace kelto {

class KeychainBackend;
class SerialQueue;

class KeltoPlatformHost : public QObject {
    Q_OBJECT
public:
    // `keychain` defaults to the process's Secret Service backend.
    KeltoPlatformHost(Messenger* messenger, PlatformViewRegistry* platformViews, QWidget* window,
                      std::shared_ptr<KeychainBackend> keychain = nullptr, QObject* parent = nullptr);

    // Keychain work of "wendrix/credentials" and "kelto/jorv_keys" together,
    // so no two keychain operations of the process ever overlap.
    static SerialQueue& credentialQueue();
    // The Secret Service backend; used only on credentialQueue().
    static std::shared_ptr<KeychainBackend> systemKeychain();

private:
    void registerJorvKeyChannel(Messenger* messenger);
    void registerPasteboardChannel(Messenger* messenger);
    void registerAudioRecorderChannel(Messenger* messenger);
    void registerCredentialChannel(Messenger* messenger);
    void registerDesktopPermissionChannel(Messenger* messenger);
    void registerDesktopTestChannel(Messenger* messenger);
    void registerDriverInstallChannel(Messenger* messenger);
    void registerForegroundChannel(Messenger* messenger);

    std::shared_ptr<KeychainBackend> m_keychain;
};

}  // namespace kelto
