/*
 * Puts the shell's service port on a controller it owns, mostly by plain forwarding. Activation
 * runs detached, while calls and shutdown are awaited by the caller. Events pass through a single
 * connection, which setEventHandler replaces and the destructor cuts.
 */
#include "app/jorv/jorv_shell_service.h"

#include "engine/detach.h"

namespace kelto {

JorvShellService::JorvShellService(Messenger* messenger, JorvServiceController::Options options)
    : m_controller(std::make_unique<JorvServiceController>(messenger, std::move(options))) {}

JorvShellService::~JorvShellService() {
    // Cut before dispose, so nothing emitted while disposing reaches the handler.
    QObject::disconnect(m_events);
    m_controller->dispose();
}

QString JorvShellService::status() const { return m_controller->status(); }

void JorvShellService::activate(const std::optional<AccountStorageIdentity>& identity, qint64 generation) {
    // The activation reports its own failures as the service's status.
    detach(m_controller->activate(identity, generation), QStringLiteral("Jorv activation"));
}

QCoro::Task<Json> JorvShellService::call(QString method, Json args) {
    QCoro::Task<Json> calling = m_controller->call(std::move(method), std::move(args));
    co_return co_await calling;
}

QCoro::Task<void> JorvShellService::shutdown() {
    QCoro::Task<void> stopping = m_controller->shutdown();
    co_await stopping;
}

// Having no scope and having an empty one look the same to callers.
QString JorvShellService::scope() const { return m_controller->scope().value_or(QString()); }

Json JorvShellService::instances() const { return m_controller->instances(); }

void JorvShellService::setEventHandler(EventHandler handler) {
    // Dropping the old connection first keeps two handlers from hearing one event; an empty
    // handler just stops delivery.
    QObject::disconnect(m_events);
    m_events = {};
    if (!handler) return;
    m_events = QObject::connect(m_controller.get(), &JorvServiceController::events, m_controller.get(),
                                [handler = std::move(handler)](const Json& event) { handler(event); });
}

}  // namespace kelto
