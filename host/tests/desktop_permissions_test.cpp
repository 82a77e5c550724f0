// "kelto/desktop_permissions" with probes the test sets.

#include <gtest/gtest.h>

#include "host/kelto_desktop_permissions.h"
#include "host/tests/channel_test_support.h"

using namespace kelto;
using namespace kelto::test;

TEST(DesktopPermissions, StatusIsReadAtEachAnswerAndNothingIsPrompted) {
    bool screen = false;
    int asked = 0;
    Messenger messenger;
    MethodChannel("kelto/desktop_permissions", &messenger, ChannelSide::Host)
        .setMethodCallHandler(KeltoDesktopPermissions::channelHandler({[&] {
                                                                           ++asked;
                                                                           return screen;
                                                                       },
                                                                       [] { return true; }, "ai.zemtrel.wendrix"}));
    auto status = [](bool screenRecording) {
        return Json{{"supported", true},
                    {"screen_recording", screenRecording},
                    {"accessibility", true},
                    {"scope", "kelto_gui_process"},
                    {"bundle_id", "ai.zemtrel.wendrix"},
                    {"operation_verified", false}};
    };
    EXPECT_EQ(callChannel(messenger, "kelto/desktop_permissions", "status").value, status(false));
    screen = true;
    for (const char* method : {"status", "requestScreenRecording", "requestAccessibility"}) {
        EXPECT_EQ(callChannel(messenger, "kelto/desktop_permissions", method).value, status(true)) << method;
    }
    EXPECT_EQ(asked, 4);

    // Any argument value is refused before anything is asked; an unknown
    // method is not implemented whatever it carries.
    for (const Json& arguments : {Json::object(), Json{{"target", "x"}}, Json(false), Json::array()}) {
        for (const char* method : {"status", "requestScreenRecording", "requestAccessibility"}) {
            const ChannelAnswer answer = callChannel(messenger, "kelto/desktop_permissions", method, arguments);
            EXPECT_EQ(answer.code, "invalid_permission_request") << method << arguments.dump();
            EXPECT_EQ(answer.message, "权限请求不接受目标或动作参数。");
        }
    }
    EXPECT_EQ(asked, 4);
    EXPECT_TRUE(callChannel(messenger, "kelto/desktop_permissions", "requestCamera", Json{{"a", 1}}).notImplemented);
    EXPECT_TRUE(callChannel(messenger, "kelto/desktop_permissions", "requestCamera").notImplemented);
}

TEST(DesktopPermissions, AnEmptyBundleIdentifierAndTheSystemProbes) {
    const Json status = KeltoDesktopPermissions::status({[] { return false; }, [] { return false; }, QString()});
    EXPECT_EQ(status["bundle_id"], "");
    // The shipped probes name the build's bundle identifier.
    EXPECT_EQ(KeltoDesktopPermissions::systemProbes().bundleIdentifier, KELTO_BUNDLE_IDENTIFIER);
}
