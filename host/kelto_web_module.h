#pragma once

// The host's web engine part (the in-app browser and the Jorv web guests)
// is a library of its own, libkelto_web.so, opened when the first page or
// guest needs it: Qt WebEngine loaded at start costs the first frame well
// over 100 ms and about 26 MB before any page exists.

#include <QObject>
#include <QPointer>
#include <QString>

#include "engine/method_channel.h"
#include "runner/jorv_guest_view.h"

class QWidget;

namespace kelto {

class KeltoGlassContainerView;
class Messenger;

class KeltoWebModule {
public:
    virtual ~KeltoWebModule() = default;

    // The in-app browser on `container`'s page layer; its channel handler
    // replaces whatever was set for the browser channel before.
    virtual QObject* createBrowserHost(Messenger* messenger, KeltoGlassContainerView* container, QWidget* interfaceView,
                                       QObject* parent) = 0;
    // Answers one call of the browser channel on a host made above.
    virtual MethodHandler browserHandler(QObject* host) = 0;
    virtual JorvGuestViewFactory guestViewFactory() = 0;
};

namespace webmodule {

// The library's one entry point, `extern "C"`, looked up by name.
inline constexpr const char* kEntryPoint = "kelto_web_module";

// `<executable folder>/../lib/libkelto_web.so`, or KELTO_WEB_MODULE when set.
QString defaultPath();
// Makes the GL context web pages share, once, unless the application has one
// (Qt::AA_ShareOpenGLContexts set before it); load() calls it first.
void ensureSharedGlContext();
// Opens the library once and keeps it for the process. Null, with a
// diagnostic written once, when it cannot be opened; later calls answer the
// same without trying again.
KeltoWebModule* load();
// Whether load() has opened it (tests of start-up: nothing web before a page).
bool loaded();

}  // namespace webmodule

// The browser channel until the first call: then the module is opened, the
// real browser host made on the same container, and the call handed to it.
class KeltoDeferredBrowserHost final : public QObject {
    Q_OBJECT
public:
    KeltoDeferredBrowserHost(Messenger* messenger, KeltoGlassContainerView* container, QWidget* interfaceView,
                             QObject* parent = nullptr);

    // The real host once made.
    QObject* host() const { return m_host; }

private:
    QCoro::Task<Json> handle(QString method, Json arguments);

    Messenger* m_messenger;
    KeltoGlassContainerView* m_container;
    QPointer<QWidget> m_interfaceView;
    QPointer<QObject> m_host;
    MethodHandler m_forward;
};

// Guest views made by the module's factory, opening it on the first view.
JorvGuestViewFactory deferredGuestViewFactory();

}  // namespace kelto
