// Widget tests run with a QApplication, on the offscreen platform unless the
// environment chooses another (the X11 tests run under Xvfb).

#include <QApplication>

#include <gtest/gtest.h>

#include "engine/testing/settle_after_tests.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    kelto::test::settleAfterEachTest();
    return RUN_ALL_TESTS();
}
