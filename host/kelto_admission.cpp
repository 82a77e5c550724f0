#include "host/kelto_admission.h"

#include "host/kelto_application_instance.h"
#include "host/kelto_glass_container_view.h"
#include "host/kelto_diagnostics_host.h"
#include "host/kelto_platform_host.h"
#include "host/kelto_startup_block_view.h"
#include "host/kelto_web_module.h"

namespace kelto {

MainFlutterWindow::Steps keltoStartupSteps() {
    MainFlutterWindow::Steps steps;
    steps.admission = []() -> std::optional<QString> { return KeltoApplicationInstance::shared().acquire().blocked; };
    steps.showBlockView = [](MainFlutterWindow* window, const QString& explanation) {
        KeltoStartupBlockViewController::show(window, explanation);
    };
    steps.startDiagnostics = [] { KeltoDiagnosticsHost::shared().start(); };
    steps.registerDiagnosticsChannel = [](Messenger* messenger) {
        KeltoDiagnosticsHost::shared().registerChannel(messenger);
    };
    steps.createBrowserHost = [](Messenger* messenger, KeltoGlassContainerView* container, QWidget* interfaceView) {
        // Kept by the window for its whole life; the web engine comes with the first call.
        new KeltoDeferredBrowserHost(messenger, container, interfaceView, container);
    };
    steps.createPlatformHost = [](Messenger* messenger, PlatformViewRegistry* views, QWidget* window) {
        // The window keeps its host for the rest of its life.
        new KeltoPlatformHost(messenger, views, window, nullptr, window);
    };
    return steps;
}

}  // namespace kelto
