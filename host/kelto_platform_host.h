#pragma once
// The main engine's platform services: the guest-view factory, the Jorv
// objects and the service channels, registered in one fixed order.

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

#include "engine/method_channel.h"
#include "engine/platform_view_registry.h"
#include "runner/jorv_guest_view.h"

namespace kelto {

class KeltoAudioRecorder;
class KeltoJorvNativeServices;
class KeltoJorvWindowHost;
class KeltoDesktopTestWindow;
class KeltoDriverInstall;
class KeychainBackend;
class SerialQueue;

class KeltoPlatformHost : public QObject {
    Q_OBJECT
public:
    // `keychain` defaults to the process's Secret Service backend.
    KeltoPlatformHost(Messenger* messenger, PlatformViewRegistry* platformViews, QWidget* window,
                      std::shared_ptr<KeychainBackend> keychain = nullptr, QObject* parent = nullptr);
    ~KeltoPlatformHost() override;

    // Keychain work of "wendrix/credentials" and "kelto/jorv_keys" together,
    // so no two keychain operations of the process ever overlap.
    static SerialQueue& credentialQueue();
    // The Secret Service backend; used only on credentialQueue().
    static std::shared_ptr<KeychainBackend> systemKeychain();
    // Every driver installer operation, one at a time.
    static SerialQueue& driverInstallQueue();
    // Every foreground lease inspection and recovery, one at a time.
    static SerialQueue& foregroundQueue();
    // The process's one driver installer (the root setting), made at its
    // first use; call it only on driverInstallQueue().
    static KeltoDriverInstall& driverInstaller();

    // What each step of the construction brings into being, in the order
    // the steps run.
    static QStringList registrationOrder();

    // Makes the guest view of each "kelto/kuv" platform view: the web guest,
    // from the web module, opened with the first one.
    static JorvGuestViewFactory guestViewFactory();
    // What Kelto sets before its QApplication exists for the web pages it
    // shows: nothing at present (the guests' scheme and the shared GL
    // context come with the web module, before any web engine object). No
    // engine switches: in Kelto only the guest page's own removal of WebRTC
    // keeps it off the network.
    static void prepareProcess();

    KeltoJorvNativeServices* jorvNativeServices() const { return m_jorvNativeServices.get(); }
    KeltoJorvWindowHost* jorvWindows() const { return m_jorvWindows.get(); }

private:
    struct Engine {
        Messenger* messenger;
        PlatformViewRegistry* platformViews;
        QWidget* window;
    };
    struct Step {
        const char* name;
        void (KeltoPlatformHost::*run)(const Engine&);
    };
    static const std::vector<Step>& steps();

    void registerGuestViewFactory(const Engine& engine);
    void createJorvNativeServices(const Engine& engine);
    void createJorvWindowHost(const Engine& engine);
    void registerJorvKeyChannel(const Engine& engine);
    void registerPasteboardChannel(const Engine& engine);
    void registerAudioRecorderChannel(const Engine& engine);
    void registerCredentialChannel(const Engine& engine);
    void registerDesktopPermissionChannel(const Engine& engine);
    void registerDesktopTestChannel(const Engine& engine);
    void registerDriverInstallChannel(const Engine& engine);
    void registerForegroundChannel(const Engine& engine);

    std::unique_ptr<KeltoJorvNativeServices> m_jorvNativeServices;
    std::unique_ptr<KeltoJorvWindowHost> m_jorvWindows;
    std::shared_ptr<KeychainBackend> m_keychain;
    // The state two channels keep between calls; their handlers hold it weakly.
    std::shared_ptr<KeltoAudioRecorder> m_audioRecorder;
    std::shared_ptr<KeltoDesktopTestWindow> m_desktopTest;
};

}  // namespace kelto
