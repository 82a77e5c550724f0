#pragma once

// The Jorv neighbours the shell gets from the Jorv host: the account's
// service session on the bundled service. The window centre and the
// shared-space channel come from `rest` until they are built here.

#include <QString>

#include <memory>
#include <optional>

#include "app/jorv/jorv_service_controller.h"
#include "app/shell/interfaces/jorv_factory.h"

namespace kelto {

class Messenger;

class JorvShellFactory final : public JorvFactory {
public:
    // Names the Jorv runtime folder in place of the bundle's (development
    // and tests run the service stand-in through it).
    static constexpr const char* kRuntimeFolderVariable = "KELTO_JORV_RUNTIME_ROOT";

    JorvShellFactory(Messenger* messenger, JorvServiceController::Options options, std::unique_ptr<JorvFactory> rest);

    // The runtime folder the service starts from: the variable's folder when
    // set, else the bundle's.
    static QString runtimeFolder();
    // The real service on `runtimeFolder()`, or `rest` alone when that
    // folder does not exist (a build without the Jorv runtime).
    static std::unique_ptr<JorvFactory> forBundle(Messenger* messenger, std::unique_ptr<JorvFactory> rest);

    std::unique_ptr<JorvServicePort> makeService() override;
    std::unique_ptr<JorvWindowCenterPort> makeWindowCenter(JorvServicePort& service) override;
    std::unique_ptr<JorvSharedChannelPort> makeSharedChannel(JorvSharedCredentialLoader loader) override;

private:
    Messenger* m_messenger;
    JorvServiceController::Options m_options;
    std::unique_ptr<JorvFactory> m_rest;
};

}  // namespace kelto
