#include "host/kelto_platform_host.h"

#include "host/kelto_credential_store.h"
#include "host/kelto_jorv_key_provider.h"
#include "host/keychain_backend.h"
#include "engine/serial_queue.h"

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

const std::vector<KeltoPlatformHost::Step>& KeltoPlatformHost::steps() {
    static const std::vector<Step> table = {
        {"kelto/kuv", &KeltoPlatformHost::registerGuestViewFactory},
        {"kelto/jorv_system", &KeltoPlatformHost::createJorvNativeServices},
        {"kelto/jorv_windows", &KeltoPlatformHost::createJorvWindowHost},
        {KeltoJorvKeyProvider::kChannel, &KeltoPlatformHost::registerJorvKeyChannel},
        {"wendrix/pasteboard", &KeltoPlatformHost::registerPasteboardChannel},
        {"wendrix/audio_recorder", &KeltoPlatformHost::registerAudioRecorderChannel},
        {KeltoCredentialStore::kChannel, &KeltoPlatformHost::registerCredentialChannel},
        {"kelto/desktop_permissions", &KeltoPlatformHost::registerDesktopPermissionChannel},
        {"kelto/desktop_test_window", &KeltoPlatformHost::registerDesktopTestChannel},
        {"kelto/driver_install", &KeltoPlatformHost::registerDriverInstallChannel},
        {"kelto/foreground_control", &KeltoPlatformHost::registerForegroundChannel},
    };
    return table;
}

QStringList KeltoPlatformHost::registrationOrder() {
    QStringList names;
    for (const Step& step : steps()) names << QString::fromLatin1(step.name);
    return names;
}

KeltoPlatformHost::KeltoPlatformHost(Messenger* messenger, PlatformViewRegistry* platformViews, QWidget* window,
                                     std::shared_ptr<KeychainBackend> keychain, QObject* parent)
    : QObject(parent), m_keychain(keychain ? std::move(keychain) : systemKeychain()) {
    const Engine engine{messenger, platformViews, window};
    for (const Step& step : steps()) (this->*step.run)(engine);
}

void KeltoPlatformHost::registerGuestViewFactory(const Engine&) {}

void KeltoPlatformHost::createJorvNativeServices(const Engine&) {}

void KeltoPlatformHost::createJorvWindowHost(const Engine&) {}

void KeltoPlatformHost::registerJorvKeyChannel(const Engine& engine) {
    auto provider = std::make_shared<KeltoJorvKeyProvider>(KeltoJorvKeyProvider::defaultService(), m_keychain);
    MethodChannel(QString::fromLatin1(KeltoJorvKeyProvider::kChannel), engine.messenger, ChannelSide::Host)
        .setMethodCallHandler(KeltoJorvKeyProvider::channelHandler(provider, &credentialQueue()));
}

void KeltoPlatformHost::registerPasteboardChannel(const Engine&) {}

void KeltoPlatformHost::registerAudioRecorderChannel(const Engine&) {}

void KeltoPlatformHost::registerCredentialChannel(const Engine& engine) {
    auto store = std::make_shared<KeltoCredentialStore>(KeltoCredentialStore::defaultService(), m_keychain);
    MethodChannel(QString::fromLatin1(KeltoCredentialStore::kChannel), engine.messenger, ChannelSide::Host)
        .setMethodCallHandler(KeltoCredentialStore::channelHandler(store, &credentialQueue()));
}

void KeltoPlatformHost::registerDesktopPermissionChannel(const Engine&) {}

void KeltoPlatformHost::registerDesktopTestChannel(const Engine&) {}

void KeltoPlatformHost::registerDriverInstallChannel(const Engine&) {}

void KeltoPlatformHost::registerForegroundChannel(const Engine&) {}

}  // namespace kelto
