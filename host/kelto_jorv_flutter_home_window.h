#pragma once
// The Jorv studio window: a window of its own running the studio's entry
// point in a second engine of the main process. The studio's requests pass
// an allow-list and go to the host; the studio is asked before the user may
// close the window.

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "engine/clock.h"
#include "engine/entry_points.h"
#include "engine/json.h"
#include "engine/method_channel.h"

namespace kelto {

struct KeltoJorvStudioOptions {
    // The interface library whose jorvStudioMain runs in the window.
    QString libraryPath = InterfaceLibrary::defaultPath();
    // Where the frame is remembered; none: nowhere. Default: the main
    // window's settings file.
    std::function<std::optional<QString>()> settingsPath;
};

class KeltoJorvFlutterHomeWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kChannel = "kelto/jorv_flutter_studio";
    static constexpr const char* kSavedFrameName = "KeltoJorvFlutterStudio.v1";
    static constexpr const char* kTitle = "JORV 应用与设计器";

    using Options = KeltoJorvStudioOptions;

    // The request relay: (method, params) → the answer map.
    using RequestHandler = std::function<QCoro::Task<Json>(QString method, Json params)>;

    KeltoJorvFlutterHomeWindow(RequestHandler onRequest, std::function<void()> onClose, Options options = {});
    ~KeltoJorvFlutterHomeWindow() override;

    // Restores the remembered frame (or centres), fits it to the screen, shows
    // and activates the window.
    void show();
    // Brings the open window forward.
    void activate();
    // Sends "notify" to the studio without waiting.
    void notify(const Json& arguments);

    bool approved() const { return m_approved; }
    void setApproved(bool approved) { m_approved = approved; }
    bool checking() const { return m_checking; }
    Messenger* messenger() const { return m_messenger.get(); }
    QWidget* root() const { return m_root; }
    // Whether the studio's entry point ran.
    bool started() const { return m_started; }

    // Whether a studio request passes the allow-list check.
    static bool allowed(const Json& arguments);
    // `frame` fitted into `visible` (never larger, moved inside).
    static QRect fitted(const QRect& frame, const QRect& visible);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool windowShouldClose();
    void windowWillClose();
    void runEntryPoint();
    std::optional<QRect> savedFrame() const;
    void saveFrame();

    Options m_options;
    std::function<void()> m_onClose;
    std::unique_ptr<Messenger> m_messenger;
    std::unique_ptr<MethodChannel> m_channel;
    std::unique_ptr<InterfaceLibrary> m_library;
    EngineContext m_context;
    QWidget* m_root = nullptr;
    bool m_approved = false;
    bool m_checking = false;
    bool m_started = false;
    bool m_shown = false;
    bool m_closed = false;
    Timer m_saveTimer;
};

}  // namespace kelto
