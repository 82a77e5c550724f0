#include "host/kelto_web_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>

#include <memory>

#include "engine/diagnostics.h"
#include "host/kelto_glass_container_view.h"

// Exported by Qt GUI without a public declaration; Qt WebEngine declares
// it the same way to find the context its pages share.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace kelto {

namespace webmodule {
namespace {

struct Opened {
    bool tried = false;
    // Kept for the process (its destructor leaves the library loaded): its
    // pages and guests may live until exit.
    std::unique_ptr<QLibrary> library;
    KeltoWebModule* module = nullptr;
};

Opened& opened() {
    static Opened state;
    return state;
}

QOpenGLContext* g_shareContext = nullptr;

void deleteShareContext() {
    if (QOpenGLContext::globalShareContext() == g_shareContext) qt_gl_set_global_share_context(nullptr);
    delete g_shareContext;
    g_shareContext = nullptr;
}

}  // namespace

void ensureSharedGlContext() {
    if (QOpenGLContext::globalShareContext()) return;
    // Qt WebEngine looks for this context when its library loads and draws
    // its pages through it (without one it draws nothing); windows share it
    // once they show a page. Made here rather than by
    // Qt::AA_ShareOpenGLContexts before the application, which loads the GL
    // driver at start, before any page exists.
    g_shareContext = new QOpenGLContext;
    g_shareContext->setFormat(QSurfaceFormat::defaultFormat());
    if (!g_shareContext->create()) diagnostic(QStringLiteral("web module: no shared GL context"));
    qt_gl_set_global_share_context(g_shareContext);
    // Post routines run while the GUI application still exists.
    qAddPostRoutine(deleteShareContext);
}

QString defaultPath() {
    QString chosen = qEnvironmentVariable("KELTO_WEB_MODULE");
    if (!chosen.isEmpty()) return chosen;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../lib/libkelto_web.so"));
}

KeltoWebModule* load() {
    Opened& state = opened();
    if (state.tried) return state.module;
    state.tried = true;
    ensureSharedGlContext();
    state.library = std::make_unique<QLibrary>(defaultPath());
    using Entry = KeltoWebModule* (*)();
    auto entry = reinterpret_cast<Entry>(state.library->resolve(kEntryPoint));
    if (!entry) {
        diagnostic(QStringLiteral("web module unavailable: ") + state.library->errorString());
        return nullptr;
    }
    state.module = entry();
    return state.module;
}

bool loaded() { return opened().module != nullptr; }

}  // namespace webmodule

KeltoDeferredBrowserHost::KeltoDeferredBrowserHost(Messenger* messenger, KeltoGlassContainerView* container,
                                                   QWidget* interfaceView, QObject* parent)
    : QObject(parent), m_messenger(messenger), m_container(container), m_interfaceView(interfaceView) {
    QPointer<KeltoDeferredBrowserHost> self(this);
    MethodChannel(QStringLiteral("kelto/browser_host"), messenger, ChannelSide::Host)
        .setMethodCallHandler([self](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
            if (!self) throw ChannelError(QStringLiteral("browser_closed"), QStringLiteral("浏览器已关闭"));
            auto answering = self->handle(method, arguments);
            Json answer = co_await answering;
            co_return answer;
        });
}

QCoro::Task<Json> KeltoDeferredBrowserHost::handle(QString method, Json arguments) {
    if (!m_forward) {
        KeltoWebModule* module = webmodule::load();
        if (!module) throw ChannelError(QStringLiteral("browser_unavailable"), QStringLiteral("浏览器组件无法加载"));
        // The real host sets its own handler on the channel; later calls go
        // straight to it, and this one is handed over.
        m_host = module->createBrowserHost(m_messenger, m_container, m_interfaceView, m_container);
        m_forward = module->browserHandler(m_host);
    }
    auto answering = m_forward(method, arguments);
    Json answer = co_await answering;
    co_return answer;
}

JorvGuestViewFactory deferredGuestViewFactory() {
    return [](std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments) -> JorvGuestView* {
        KeltoWebModule* module = webmodule::load();
        if (!module) return nullptr;
        static const JorvGuestViewFactory make = module->guestViewFactory();
        return make(std::move(bridge), arguments);
    };
}

}  // namespace kelto
