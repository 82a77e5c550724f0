// kelto-jorv-app: one web-kind Jorv app in a window of its own.

#include <QCoreApplication>

#include <vector>

#include "runner/jorv_app_runner_main.h"
#include "runner/kelto_kuv_view.h"

int main(int argc, char** argv) {
    // Qt needs this attribute before the application object exists, so it is set ahead of the
    // runner's main.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    kelto::registerJorvKuvScheme();
    std::vector<char*> arguments(argv, argv + argc);
    for (const char* extra : kelto::KeltoKuvView::engineSwitches()) arguments.push_back(const_cast<char*>(extra));
    const int count = int(arguments.size());
    // An argv array ends with a null pointer; count was taken before it and so covers the real
    // arguments only.
    arguments.push_back(nullptr);
    return kelto::JorvAppRunnerMain::main(count, arguments.data(), kelto::JorvAppVariant::Web,
                                          kelto::KeltoKuvView::factory());
}
