/*
 * Fills empty turn ports with one inert object and defines its coroutine answers. These complete
 * at once with an empty or negative result, except the skill root, which has no usable empty value
 * and fails instead.
 */
#include "app/shell/absent_turn_neighbours.h"

#include "engine/failure.h"

namespace kelto {

TurnNeighbours AbsentTurnNeighbours::fill(TurnNeighbours ports) {
    // Each call makes a new object, owned jointly by the entries it fills and freed with the last
    // of them. Ports already set are kept.
    auto absent = std::make_shared<AbsentTurnNeighbours>();
    if (!ports.office) ports.office = absent;
    if (!ports.skills) ports.skills = absent;
    if (!ports.titles) ports.titles = absent;
    if (!ports.pursuit) ports.pursuit = absent;
    if (!ports.panel) ports.panel = absent;
    if (!ports.runtimeLogs) ports.runtimeLogs = absent;
    if (!ports.notices) ports.notices = absent;
    if (!ports.jorvAuthoring) ports.jorvAuthoring = absent;
    return ports;
}

QCoro::Task<QList<LocalSkillRecord>> AbsentTurnNeighbours::loadLocalSkillRecords() { co_return {}; }

QCoro::Task<bool> AbsentTurnNeighbours::matchesExtensionWorkspace(QString, QString, QString) { co_return false; }

QCoro::Task<QString> AbsentTurnNeighbours::pluginStudioSkillRoot() {
    throw StateError(QStringLiteral("kelto-plugin-studio is not installed"));
    // Unreachable, yet it makes the function a coroutine, so the StateError surfaces when the task
    // is awaited.
    co_return QString();
}

QCoro::Task<void> AbsentTurnNeighbours::refreshMemorySurface() { co_return; }

QCoro::Task<void> AbsentTurnNeighbours::controlPursuitGoal(QString, QString, QString) { co_return; }

// The number is neither clamped nor scaled: 37 gives "剩余 37%", and 120 would give "剩余 120%".
QString AbsentTurnNeighbours::formatUsagePercent(qint64 percent) const {
    return QStringLiteral("剩余 ") + QString::number(percent) + QLatin1Char('%');
}

QCoro::Task<void> AbsentTurnNeighbours::enqueue(QString, Json) { co_return; }

QCoro::Task<bool> AbsentTurnNeighbours::isManagedWorkspace(QString) { co_return false; }

}  // namespace kelto
