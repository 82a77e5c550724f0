/*
 * Brings up the platform services of one engine by running a fixed table of steps from the
 * constructor. Each step receives the same messenger, view registry and window, and either
 * registers a handler or creates an object the host then owns. Queues, the default keychain and
 * the driver installer are shared by the whole process and made at first use, so they outlive any
 * single host. The two keychain channels use the same backend and the same queue.
 */
#include "host/kelto_platform_host.h"

#include <QCoreApplication>

#include "engine/serial_queue.h"
#include "host/kelto_audio_recorder.h"
#include "host/kelto_credential_store.h"
#include "host/kelto_desktop_permissions.h"
#include "host/kelto_desktop_test_window.h"
#include "host/kelto_driver_install_channel.h"
#include "host/kelto_foreground_channel.h"
#include "host/kelto_jorv_key_provider.h"
#include "host/kelto_jorv_native_services.h"
#include "host/kelto_jorv_window_host.h"
#include "host/kelto_kuv_factory.h"
#include "host/kelto_pasteboard_channel.h"
#include "host/kelto_web_module.h"
#include "host/keychain_backend.h"
#include "tools/kelto_driver_install.h"

namespace kelto {

// A function-local static is initialised once even if threads race for it. Here and in the queues
// below the object is never deleted, so no destructor runs at process exit.
SerialQueue& KeltoPlatformHost::credentialQueue() {
    // Lives as long as the process; pending replies may outlast any window.
    static auto* queue = new SerialQueue(QStringLiteral(KELTO_MAKER_PREFIX ".wendrix.credentials"));
    return *queue;
}

std::shared_ptr<KeychainBackend> KeltoPlatformHost::systemKeychain() {
    // The empty deleter means that dropping the last reference, even during static destruction,
    // does not run the backend's destructor on the wrong thread.
    static const auto backend = std::shared_ptr<KeychainBackend>(new SecretServiceKeychain, [](KeychainBackend*) {
        // Its D-Bus objects belong to the queue's thread; left to process exit.
    });
    return backend;
}

// Separate from credentialQueue(), so driver work does not take turns with keychain work.
SerialQueue& KeltoPlatformHost::driverInstallQueue() {
    static auto* queue = new SerialQueue(QStringLiteral(KELTO_MAKER_PREFIX ".wendrix.driver-install"));
    return *queue;
}

SerialQueue& KeltoPlatformHost::foregroundQueue() {
    static auto* queue = new SerialQueue(QStringLiteral(KELTO_MAKER_PREFIX ".kelto.foreground-maintenance"));
    return *queue;
}

KeltoDriverInstall& KeltoPlatformHost::driverInstaller() {
    // Its lease, staging folder and download last for the process.
    static auto* installer = new KeltoDriverInstall();
    return *installer;
}

// The one list behind both the constructor and registrationOrder(). Rows run from top to bottom,
// and a register or create method without a row here is not run by the constructor. Channel rows
// reuse the kChannel constant, so the listed name matches the registered one.
const std::vector<KeltoPlatformHost::Step>& KeltoPlatformHost::steps() {
    static const std::vector<Step> table = {
        {"kelto/kuv", &KeltoPlatformHost::registerGuestViewFactory},
        {"kelto/jorv_system", &KeltoPlatformHost::createJorvNativeServices},
        {"kelto/jorv_windows", &KeltoPlatformHost::createJorvWindowHost},
        {KeltoJorvKeyProvider::kChannel, &KeltoPlatformHost::registerJorvKeyChannel},
        {KeltoPasteboardChannel::kChannel, &KeltoPlatformHost::registerPasteboardChannel},
        {KeltoAudioRecorder::kChannel, &KeltoPlatformHost::registerAudioRecorderChannel},
        {KeltoCredentialStore::kChannel, &KeltoPlatformHost::registerCredentialChannel},
        {KeltoDesktopPermissions::kChannel, &KeltoPlatformHost::registerDesktopPermissionChannel},
        {KeltoDesktopTestWindow::kChannel, &KeltoPlatformHost::registerDesktopTestChannel},
        {KeltoDriverInstallChannel::kChannel, &KeltoPlatformHost::registerDriverInstallChannel},
        {KeltoForegroundChannel::kChannel, &KeltoPlatformHost::registerForegroundChannel},
    };
    return table;
}

// Reads the table without running it, so it needs no host.
QStringList KeltoPlatformHost::registrationOrder() {
    QStringList names;
    for (const Step& step : steps()) names << QString::fromLatin1(step.name);
    return names;
}

KeltoPlatformHost::KeltoPlatformHost(Messenger* messenger, PlatformViewRegistry* platformViews, QWidget* window,
                                     std::shared_ptr<KeychainBackend> keychain, QObject* parent)
    : QObject(parent), m_keychain(keychain ? std::move(keychain) : systemKeychain()) {
    // m_keychain is already set by the initialiser list, which matters because the key and
    // credential steps read it. `engine` lives only for this constructor, so a step must copy the
    // pointers it wants to keep and not hold the reference.
    const Engine engine{messenger, platformViews, window};
    // The steps run synchronously, and an exception from one ends the construction before the
    // later ones run.
    for (const Step& step : steps()) (this->*step.run)(engine);
}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs their full definitions.
KeltoPlatformHost::~KeltoPlatformHost() = default;

JorvGuestViewFactory KeltoPlatformHost::guestViewFactory() { return deferredGuestViewFactory(); }

void KeltoPlatformHost::prepareProcess() {
    // The guests' scheme is registered, and the GL context the pages share
    // made, when the web module is opened.
}

void KeltoPlatformHost::registerGuestViewFactory(const Engine& engine) {
    // Without a registry this step does nothing, yet registrationOrder() still lists "kelto/kuv":
    // the list shows steps, not results.
    if (!engine.platformViews) return;
    KeltoKuvFactory::registerWith(*engine.platformViews,
                                  std::make_shared<KeltoKuvFactory>(engine.messenger, guestViewFactory()));
}

// Owned by the host and destroyed with it; jorvNativeServices() hands out a plain pointer that is
// valid no longer than that.
void KeltoPlatformHost::createJorvNativeServices(const Engine& engine) {
    m_jorvNativeServices = std::make_unique<KeltoJorvNativeServices>(engine.messenger, engine.window);
}

void KeltoPlatformHost::createJorvWindowHost(const Engine& engine) {
    m_jorvWindows = std::make_unique<KeltoJorvWindowHost>(engine.messenger);
}

// The provider is handed to the handler and the host keeps no pointer to it. It works on the same
// m_keychain as the credential store, so it must also be given the same queue; a different one
// would let their keychain operations overlap.
void KeltoPlatformHost::registerJorvKeyChannel(const Engine& engine) {
    auto provider = std::make_shared<KeltoJorvKeyProvider>(KeltoJorvKeyProvider::defaultService(), m_keychain);
    MethodChannel(QString::fromLatin1(KeltoJorvKeyProvider::kChannel), engine.messenger, ChannelSide::Host)
        .setMethodCallHandler(KeltoJorvKeyProvider::channelHandler(provider, &credentialQueue()));
}

// No pasteboard source is passed, so the handler uses the application's clipboard.
void KeltoPlatformHost::registerPasteboardChannel(const Engine& engine) {
    MethodChannel(QString::fromLatin1(KeltoPasteboardChannel::kChannel), engine.messenger, ChannelSide::Host)
        .setMethodCallHandler(KeltoPasteboardChannel::channelHandler());
}

void KeltoPlatformHost::registerAudioRecorderChannel(const Engine& engine) {
    // Kept in a member because the handler holds it only weakly: a local pointer would let the
    // recorder die when this method returns.
    m_audioRecorder = std::make_shared<KeltoAudioRecorder>(KeltoAudioRecorder::defaultOptions());
    MethodChannel(QString::fromLatin1(KeltoAudioRecorder::kChannel), engine.messenger, ChannelSide::Host)
        .setMethodCallHandler(KeltoAudioRecorder::channelHandler(m_audioRecorder));
}

// Pairs with registerJorvKeyChannel(): same backend, same queue, but a service name of its own.
void KeltoPlatformHost::registerCredentialChannel(const Engine& engine) {
    auto store = std::make_shared<KeltoCredentialStore>(KeltoCredentialStore::defaultService(), m_keychain);
    MethodChannel(QString::fromLatin1(KeltoCredentialStore::kChannel), engine.messenger, ChannelSide::Host)
        .setMethodCallHandler(KeltoCredentialStore::channelHandler(store, &credentialQueue()));
}

void KeltoPlatformHost::registerDesktopPermissionChannel(const Engine& engine) {
    MethodChannel(QString::fromLatin1(KeltoDesktopPermissions::kChannel), engine.messenger, ChannelSide::Host)
        .setMethodCallHandler(KeltoDesktopPermissions::channelHandler(KeltoDesktopPermissions::systemProbes()));
}

void KeltoPlatformHost::registerDesktopTestChannel(const Engine& engine) {
    // Held by the host for the same reason as the audio recorder.
    m_desktopTest = std::make_shared<KeltoDesktopTestWindow>(KeltoDesktopTestWindow::defaultOptions());
    MethodChannel(QString::fromLatin1(KeltoDesktopTestWindow::kChannel), engine.messenger, ChannelSide::Host)
        .setMethodCallHandler(KeltoDesktopTestWindow::channelHandler(m_desktopTest));
}

void KeltoPlatformHost::registerDriverInstallChannel(const Engine& engine) {
    // The installer goes in as a function, not as an object, so registering the channel does not
    // create it. The queue is created here, because it is passed by address.
    MethodChannel(QString::fromLatin1(KeltoDriverInstallChannel::kChannel), engine.messenger, ChannelSide::Host)
        .setMethodCallHandler(KeltoDriverInstallChannel::channelHandler(&driverInstaller, &driverInstallQueue()));
}

void KeltoPlatformHost::registerForegroundChannel(const Engine& engine) {
    MethodChannel(QString::fromLatin1(KeltoForegroundChannel::kChannel), engine.messenger, ChannelSide::Host)
        .setMethodCallHandler(
            KeltoForegroundChannel::channelHandler(KeltoForegroundChannel::systemCollaborators(), &foregroundQueue()));
}

}  // namespace kelto
