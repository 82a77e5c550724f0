#pragma once
// The native end of "kelto/driver_install": the outside driver's
// installation step by step. Argument shapes are checked on the main
// thread; every installer operation runs on the given serial queue, one at
// a time, in the order the calls were accepted.

#include <functional>

#include "engine/method_channel.h"

namespace kelto {

class KeltoDriverInstall;
class SerialQueue;

class KeltoDriverInstallChannel {
public:
    static constexpr const char* kChannel = "kelto/driver_install";

    // `installer` is called on `queue` for each operation (the process's one
    // installer is made there at the first).
    static MethodHandler channelHandler(std::function<KeltoDriverInstall&()> installer, SerialQueue* queue);
};

}  // namespace kelto
