// The entry point of libkelto_web.so.

#include "host/kelto_web_module.h"

#include "host/kelto_browser_host.h"
#include "runner/kelto_kuv_view.h"
#include "runner/kuv_package_resources.h"

namespace kelto {
namespace {

class WebModule final : public KeltoWebModule {
public:
    // The guests' scheme must be known before any web engine object exists;
    // nothing of the web engine was made before the library was opened.
    WebModule() { registerJorvKuvScheme(); }

    QObject* createBrowserHost(Messenger* messenger, KeltoGlassContainerView* container, QWidget* interfaceView,
                               QObject* parent) override {
        return new KeltoBrowserHost(messenger, container, interfaceView, parent);
    }

    MethodHandler browserHandler(QObject* host) override {
        return KeltoBrowserHost::channelHandler(QPointer<KeltoBrowserHost>(static_cast<KeltoBrowserHost*>(host)));
    }

    JorvGuestViewFactory guestViewFactory() override { return KeltoKuvView::factory(); }
};

}  // namespace
}  // namespace kelto

extern "C" Q_DECL_EXPORT kelto::KeltoWebModule* kelto_web_module() {
    static kelto::WebModule module;
    return &module;
}
