/*
 * Decides what the shell's Jorv parts run on. forBundle looks for the runtime folder once: without
 * it the caller gets `rest` back as it was, with it a factory that builds the service itself and
 * passes the other two requests on to `rest`.
 */
#include "app/jorv/jorv_shell_factory.h"

#include <QFileInfo>

#include "app/jorv/jorv_shell_service.h"
#include "app/jorv/process_jorv_transport.h"

namespace kelto {

JorvShellFactory::JorvShellFactory(Messenger* messenger, JorvServiceController::Options options,
                                   std::unique_ptr<JorvFactory> rest)
    : m_messenger(messenger), m_options(std::move(options)), m_rest(std::move(rest)) {}

QString JorvShellFactory::runtimeFolder() {
    const QString named = qEnvironmentVariable(kRuntimeFolderVariable);
    return named.isEmpty() ? ProcessJorvTransport::defaultRuntimeFolder() : named;
}

std::unique_ptr<JorvFactory> JorvShellFactory::forBundle(Messenger* messenger, std::unique_ptr<JorvFactory> rest) {
    const QString folder = runtimeFolder();
    // Only the folder is checked; a missing node binary or script inside it shows up later, as a
    // failed launch.
    if (!QFileInfo(folder).isDir()) return rest;
    JorvServiceController::Options options;
    // Captured by value, so later launches use the folder checked here.
    options.launch = [folder] { return ProcessJorvTransport::launch(folder); };
    return std::make_unique<JorvShellFactory>(messenger, std::move(options), std::move(rest));
}

std::unique_ptr<JorvServicePort> JorvShellFactory::makeService() {
    // The options are copied, not moved, so a further call still finds them.
    return std::make_unique<JorvShellService>(m_messenger, m_options);
}

std::unique_ptr<JorvWindowCenterPort> JorvShellFactory::makeWindowCenter(JorvServicePort& service) {
    return m_rest->makeWindowCenter(service);
}

std::unique_ptr<JorvSharedChannelPort> JorvShellFactory::makeSharedChannel(JorvSharedCredentialLoader loader) {
    return m_rest->makeSharedChannel(std::move(loader));
}

}  // namespace kelto
