#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class QKeyEvent;

#include <functional>
#include <memory>
#include <optional>

#include "engine/entry_points.h"
#include "engine/method_channel.h"
#include "engine/platform_view_registry.h"
#include "engine/clock.h"

namespace kelto {

class KeltoGlassContainerView;
class KeltoLifecycle;
class KeltoGlassViewController;
class KeltoWindowButtons;

// The main window: a frameless top-level whose interface draws its own title
// bar, under the window buttons the host draws. It sets itself up, is
// admitted, creates the engine
// (messenger, platform views, the interface's root widget), registers every
// channel and only then, on the next turn of the event loop, runs the
// interface's entry point.
class MainFlutterWindow : public QWidget {
    Q_OBJECT
public:
    // What start-up asks of subsystems that join it later; each defaults to
    // the step doing nothing (admission always admits).
    struct Steps {
        // Explanation text when a second copy must not start.
        std::function<std::optional<QString>()> admission;
        std::function<void()> startDiagnostics;
        std::function<void(Messenger*)> registerDiagnosticsChannel;
        std::function<void(Messenger*, KeltoGlassContainerView*, QWidget*)> createBrowserHost;
        std::function<void(Messenger*, PlatformViewRegistry*, QWidget*)> createPlatformHost;
        // Shows the block view for an explanation; its retry calls back.
        std::function<void(MainFlutterWindow*, const QString&)> showBlockView;
    };

    static constexpr const char* kSavedFrameName = "KeltoMainWindow.v1";

    explicit MainFlutterWindow(QString interfaceLibraryPath = InterfaceLibrary::defaultPath(), Steps steps = {});
    ~MainFlutterWindow() override;

    // Window set-up and the start-up sequence; call once, after construction.
    void awakeFromNib();
    void startFlutterIfAllowed();
    // Makes `view` the window's content in place of an earlier block view.
    void setBlockView(QWidget* view);
    QWidget* blockView() const { return m_blockView; }

    bool started() const { return m_started; }
    bool workbenchLayout() const { return m_workbenchLayout; }
    bool leftButtonHeld() const { return m_leftButtonHeld; }
    Messenger* messenger() const { return m_messenger.get(); }
    // Asks the interface before the window closes (every quit path).
    KeltoLifecycle* lifecycle() const { return m_lifecycle; }
    PlatformViewRegistry* platformViews() const { return m_platformViews.get(); }
    KeltoGlassContainerView* container() const { return m_container; }
    QWidget* interfaceView() const { return m_interfaceView; }
    KeltoWindowButtons* windowButtons() const { return m_windowButtons; }
    QRect visibleFrame() const;

    // Where the saved frame lives ($XDG_CONFIG_HOME/<bundle id>/Kelto.conf);
    // none without a home folder, and then no frame is saved or restored.
    static std::optional<QString> settingsPath();
    // Keeps every main window inside its screen's usable area.
    static void enforceUsableWindowFrames();
    static void scheduleUsableWindowFrameEnforcement();

signals:
    // The entry point has been called.
    void interfaceStarted();
    // The interface library or its entry point could not be loaded.
    void interfaceFailed(const QString& reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void registerWindowChannel(Messenger* messenger);
    QCoro::Task<Json> handleWindowCall(const QString& method, const Json& arguments);
    void layoutTrafficLights();
    void zoom();
    // Ctrl+Q, and Ctrl+W unless a web page has the keyboard.
    bool closesWindow(const QKeyEvent* event) const;
    bool focusInWebPage() const;
    void saveFrameSoon();
    void saveFrame();
    std::optional<QRect> restoredFrame() const;
    void runEntryPoint();
    // The window's colour as the X server fills it (nothing elsewhere).
    void setServerBackground();

    QString m_interfaceLibraryPath;
    Steps m_steps;
    bool m_started = false;
    bool m_workbenchLayout = true;
    bool m_frameReady = false;
    // The left button is down on this window now (a system move needs it).
    bool m_leftButtonHeld = false;
    std::unique_ptr<Messenger> m_messenger;
    std::unique_ptr<PlatformViewRegistry> m_platformViews;
    std::unique_ptr<MethodChannel> m_windowChannel;
    std::unique_ptr<InterfaceLibrary> m_library;
    std::unique_ptr<KeltoGlassViewController> m_glassController;
    EngineContext m_context;
    KeltoGlassContainerView* m_container = nullptr;
    QWidget* m_interfaceView = nullptr;
    QWidget* m_blockView = nullptr;
    KeltoWindowButtons* m_windowButtons = nullptr;
    KeltoLifecycle* m_lifecycle = nullptr;
    Timer m_saveTimer;
};

}  // namespace kelto
