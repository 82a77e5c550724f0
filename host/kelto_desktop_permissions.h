#pragma once
// The native end of "kelto/desktop_permissions": whether this process may
// read the screen and drive input, for window capture and desktop control.
// X11 has no privacy prompts: a request asks nothing and answers the status.

#include <QString>

#include <functional>

#include "engine/method_channel.h"

namespace kelto {

class KeltoDesktopPermissions {
public:
    static constexpr const char* kChannel = "kelto/desktop_permissions";

    struct Probes {
        // Asked at each answer.
        std::function<bool()> screenRecording;
        std::function<bool()> accessibility;
        QString bundleIdentifier;
    };
    // The X server's answers (a root-window image can be read; XTEST is
    // there) and the bundle identifier setting.
    static Probes systemProbes();

    // {"supported", "screen_recording", "accessibility", "scope", "bundle_id", "operation_verified"}.
    static Json status(const Probes& probes);

    // Runs wholly on the calling (main) thread.
    static MethodHandler channelHandler(Probes probes);
};

}  // namespace kelto
