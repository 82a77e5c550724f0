#pragma once
// The native end of "kelto/foreground_control": looks at the foreground
// lease and, once the user confirms, clears an interrupted session's marker,
// through the maintenance path of the foreground-control protocol, on the
// same files the foreground-control tool uses. Checks run on the main
// thread, lease work on the given serial queue.

#include <QString>

#include <functional>

#include "engine/method_channel.h"

namespace kelto {

class SerialQueue;

class KeltoForegroundChannel {
public:
    static constexpr const char* kChannel = "kelto/foreground_control";

    // Both call-backs run on `queue` and may throw.
    struct Collaborators {
        std::function<QString()> leaseFolder;
        std::function<bool()> driverRunning;
    };
    // The lease folder of the bundle identifier and the driver under the
    // installer's root ("<root>/CuaDriver.app").
    static Collaborators systemCollaborators();

    static MethodHandler channelHandler(Collaborators collaborators, SerialQueue* queue);
};

}  // namespace kelto
