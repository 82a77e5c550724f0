// kelto-jorv-app: one web-kind Jorv app in a window of its own.

#include <QCoreApplication>

#include <vector>

#include "runner/jorv_app_runner_main.h"
#include "runner/kelto_kuv_view.h"

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    kelto::registerJorvKuvScheme();
    // The web engine's own switches: WebRTC only through a proxy, and the
    // proxy a dead loopback port that loopback addresses do not bypass.
    std::vector<char*> arguments(argv, argv + argc);
    static char webrtc[] = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    static char proxy[] = "--proxy-server=http://127.0.0.1:9";
    static char bypass[] = "--proxy-bypass-list=<-loopback>";
    for (char* extra : {webrtc, proxy, bypass}) arguments.push_back(extra);
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    return kelto::JorvAppRunnerMain::main(count, arguments.data(), kelto::JorvAppVariant::Web,
                                          kelto::KeltoKuvView::factory());
}
