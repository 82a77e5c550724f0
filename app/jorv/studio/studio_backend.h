#pragma once

// How a design session reaches the design store: calls, a refresh of the
// other side's state, and its service events. The studio window reaches it
// over its native channel, the main window through the Jorv service.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "engine/json.h"

namespace kelto {

class StudioBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StudioBackend() override;

    // The call's value; a JorvFailure otherwise.
    virtual QCoro::Task<Json> call(QString method, Json params = Json::object()) = 0;
    // Asks the other side for fresh state (apps, home snapshot).
    virtual QCoro::Task<void> refresh() = 0;
    virtual void dispose() = 0;

signals:
    // Service events ("account.changed", "service.failed", ...), each an
    // object with an "event" member, on a later event-loop turn.
    void events(const Json& event);
};

}  // namespace kelto
