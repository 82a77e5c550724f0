// The main of web guest tests: a QApplication on the X server the suite
// runs under, started the way the web runner starts.

#include <QApplication>

#include <vector>

#include <gtest/gtest.h>

#include "runner/kelto_kuv_view.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("DISPLAY") ? "xcb" : "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    kelto::registerJorvKuvScheme();
    std::vector<char*> arguments(argv, argv + argc);
    for (const char* extra : kelto::KeltoKuvView::engineSwitches()) arguments.push_back(const_cast<char*>(extra));
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    QApplication app(count, arguments.data());
    return RUN_ALL_TESTS();
}
