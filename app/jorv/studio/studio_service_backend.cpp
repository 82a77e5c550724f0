/*
 * Forwards studio calls and refreshes to a Jorv service controller that it does not own, and
 * passes the controller's events on as its own.
 */
#include "app/jorv/studio/studio_service_backend.h"

#include "app/jorv/jorv_failure.h"

namespace kelto {

StudioServiceBackend::StudioServiceBackend(JorvServiceController* controller, QObject* parent)
    : StudioBackend(parent), m_controller(controller) {
    if (controller) connect(controller, &JorvServiceController::events, this, &StudioBackend::events);
}

QCoro::Task<Json> StudioServiceBackend::call(QString method, Json params) {
    QPointer<JorvServiceController> controller = m_controller;
    // A call owes its caller a value, so a controller that is gone throws here, while refresh()
    // just returns.
    if (!controller) throw JorvFailure::sessionUnavailable();
    auto calling = controller->call(std::move(method), std::move(params));
    Json value = co_await calling;
    co_return value;
}

QCoro::Task<void> StudioServiceBackend::refresh() {
    QPointer<JorvServiceController> controller = m_controller;
    if (!controller) co_return;
    auto refreshing = controller->refresh();
    co_await refreshing;
}

}  // namespace kelto
