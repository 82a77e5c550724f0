#include "host/kelto_platform_host.h"

#include "host/kelto_credential_store.h"
#include "host/kelto_jorv_key_provider.h"
#include "host/keychain_backend.h"
#include "host/serial_queue.h"

namespace kelto {

SerialQueue& KeltoPlatformHost::credentialQueue() {
    // Lives as long as the process; pending replies may outlast any window.
    static auto* queue = new SerialQueue(QStringLiteral(KELTO_MAKER_PREFIX ".wendrix.credentials"));
    return *queue;
}

std::shared_ptr<KeychainBackend> KeltoPlatformHost::systemKeychain() {
    static const auto backend = std::shared_ptr<KeychainBackend>(new SecretServiceKeychain, [](KeychainBackend*) {
        // Its D-Bus objects belong to the queue's thread; left to process exit.
    });
    return backend;
}

KeltoPlatformHost::KeltoPlatformHost(Messenger* messenger, PlatformViewRegistry* platformViews, QWidget* window,
                                     std::shared_ptr<KeychainBackend> keychain, QObject* parent)
    : QObject(parent), m_keychain(keychain ? std::move(keychain) : systemKeychain()) {
    Q_UNUSED(platformViews);
    Q_UNUSED(window);
    // The guest-view factory "kelto/kuv", "kelto/jorv_system" and
    // "kelto/jorv_windows" come first; they join here once they exist.
    registerJorvKeyChannel(messenger);
    registerPasteboardChannel(messenger);
    registerAudioRecorderChannel(messenger);
    registerCredentialChannel(messenger);
    registerDesktopPermissionChannel(messenger);
    registerDesktopTestChannel(messenger);
    registerDriverInstallChannel(messenger);
    registerForegroundChannel(messenger);
}

void KeltoPlatformHost::registerJorvKeyChannel(Messenger* messenger) {
    auto provider = std::make_shared<KeltoJorvKeyProvider>(KeltoJorvKeyProvider::defaultService(), m_keychain);
    MethodChannel(QString::fromLatin1(KeltoJorvKeyProvider::kChannel), messenger, ChannelSide::Host)
        .setMethodCallHandler(KeltoJorvKeyProvider::channelHandler(provider, &credentialQueue()));
}

void KeltoPlatformHost::registerPasteboardChannel(Messenger*) {}

void KeltoPlatformHost::registerAudioRecorderChannel(Messenger*) {}

void KeltoPlatformHost::registerCredentialChannel(Messenger* messenger) {
    auto store = std::make_shared<KeltoCredentialStore>(KeltoCredentialStore::defaultService(), m_keychain);
    MethodChannel(QString::fromLatin1(KeltoCredentialStore::kChannel), messenger, ChannelSide::Host)
        .setMethodCallHandler(KeltoCredentialStore::channelHandler(store, &credentialQueue()));
}

void KeltoPlatformHost::registerDesktopPermissionChannel(Messenger*) {}

void KeltoPlatformHost::registerDesktopTestChannel(Messenger*) {}

void KeltoPlatformHost::registerDriverInstallChannel(Messenger*) {}

void KeltoPlatformHost::registerForegroundChannel(Messenger*) {}

}  // namespace kelto
