#pragma once

// The pursuit-goal control of a conversation (pause, complete, …).

#include <QString>

#include <QCoroTask>

namespace kelto {

class PursuitGoalPort {
public:
    virtual ~PursuitGoalPort() = default;

    virtual QCoro::Task<void> controlPursuitGoal(QString action, QString projectId, QString reason) = 0;
};

}  // namespace kelto
