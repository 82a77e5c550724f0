// Tests of headless targets run with a QCoreApplication: what they test must
// not need a window system.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "engine/testing/settle_after_tests.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    kelto::test::settleAfterEachTest();
    return RUN_ALL_TESTS();
}
