// kelto-jorv-flutter-app: one natively rendered Jorv app in a window of its own.

#include <QCoreApplication>

#include "runner/jorv_app_runner_main.h"
#include "runner/kelto_jorv_flutter_view.h"
#include "runner/kuv_package_resources.h"

int main(int argc, char** argv) {
    // Both runners start the same way; this one never shows a web page.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    kelto::registerJorvKuvScheme();
    return kelto::JorvAppRunnerMain::main(argc, argv, kelto::JorvAppVariant::Flutter,
                                          kelto::KeltoJorvFlutterView::factory());
}
