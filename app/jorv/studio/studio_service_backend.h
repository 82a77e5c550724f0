#pragma once

// The design store of the main window: the signed-in account's Jorv service
// session. It owns nothing and disposes nothing.

#include <QPointer>

#include "app/jorv/jorv_service_controller.h"
#include "app/jorv/studio/studio_backend.h"

namespace kelto {

class StudioServiceBackend final : public StudioBackend {
    Q_OBJECT
public:
    explicit StudioServiceBackend(JorvServiceController* controller, QObject* parent = nullptr);

    QCoro::Task<Json> call(QString method, Json params = Json::object()) override;
    QCoro::Task<void> refresh() override;
    void dispose() override {}

private:
    QPointer<JorvServiceController> m_controller;
};

}  // namespace kelto
