#pragma once

// The Jorv neighbours until the Jorv host exists: a service that stays
// signed out (and "stopped" after its shutdown), a channel and a window
// centre that do nothing.

#include "app/shell/interfaces/jorv_factory.h"

namespace kelto {

class AbsentJorv final : public JorvFactory {
public:
    std::unique_ptr<JorvServicePort> makeService() override;
    std::unique_ptr<JorvWindowCenterPort> makeWindowCenter(JorvServicePort& service) override;
    std::unique_ptr<JorvSharedChannelPort> makeSharedChannel(JorvSharedCredentialLoader loader) override;
};

}  // namespace kelto
