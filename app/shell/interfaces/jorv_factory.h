#pragma once

// How the shell makes its Jorv neighbours, each at most once. The Jorv host
// implements it; without one (`AbsentJorv`) the service stays "signedOut".

#include <memory>

#include "app/shell/interfaces/jorv_service_port.h"
#include "app/shell/interfaces/jorv_shared_channel_port.h"
#include "app/shell/interfaces/jorv_window_center_port.h"

namespace kelto {

class JorvFactory {
public:
    virtual ~JorvFactory() = default;

    virtual std::unique_ptr<JorvServicePort> makeService() = 0;
    // Lives no longer than `service`.
    virtual std::unique_ptr<JorvWindowCenterPort> makeWindowCenter(JorvServicePort& service) = 0;
    virtual std::unique_ptr<JorvSharedChannelPort> makeSharedChannel(JorvSharedCredentialLoader loader) = 0;
};

}  // namespace kelto
