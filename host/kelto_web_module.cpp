#include "host/kelto_web_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "engine/diagnostics.h"
#include "host/kelto_glass_container_view.h"

namespace kelto {

namespace webmodule {
namespace {

struct Opened {
    bool tried = false;
    KeltoWebModule* module = nullptr;
};

Opened& opened() {
    static Opened state;
    return state;
}

}  // namespace

QString defaultPath() {
    QString chosen = qEnvironmentVariable("KELTO_WEB_MODULE");
    if (!chosen.isEmpty()) return chosen;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../lib/libkelto_web.so"));
}

KeltoWebModule* load() {
    Opened& state = opened();
    if (state.tried) return state.module;
    state.tried = true;
    // Kept for the process: its pages and guests may live until exit.
    auto* library = new QLibrary(defaultPath());
    using Entry = KeltoWebModule* (*)();
    auto entry = reinterpret_cast<Entry>(library->resolve(kEntryPoint));
    if (!entry) {
        diagnostic(QStringLiteral("web module unavailable: ") + library->errorString());
        delete library;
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
