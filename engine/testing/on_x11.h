#pragma once

// Included by test files whose windows need the real X server (Xvfb under
// scripts/test): chosen before the test main creates the application, which
// otherwise falls back to the offscreen platform.

#include <QtGlobal>

namespace kelto::test {

inline const bool kOnX11 = [] {
    if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

}  // namespace kelto::test
