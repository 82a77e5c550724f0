#pragma once

// The outbox of finished runs' log folders, uploaded by the feedback flush.

#include <QString>

#include <QCoroTask>

#include "engine/json.h"

namespace kelto {

class RuntimeLogOutboxPort {
public:
    virtual ~RuntimeLogOutboxPort() = default;

    // Stores {"artifactDir", "taskId", "sessionId"} under the account key.
    virtual QCoro::Task<void> enqueue(QString accountKey, Json payload) = 0;
    virtual void flush() = 0;
};

}  // namespace kelto
