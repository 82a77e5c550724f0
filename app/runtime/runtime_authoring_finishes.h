#pragma once

// The shell's call-backs at the end of an authoring run. The extension one
// is awaited by the run's clean-up; the Jorv one is called once per run,
// when the run ends or is stopped, bounded by 5 s, and every later call
// waits for that first one.

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

#include "engine/clock.h"
#include "engine/json.h"

namespace kelto {

using RuntimeAuthoringFinished =
    std::function<QCoro::Task<void>(QString projectId, QString workspaceRoot, Json binding)>;

struct RuntimeJorvFinish;

class RuntimeAuthoringFinishes {
public:
    explicit RuntimeAuthoringFinishes(Clock* clock) : m_clock(clock) {}

    void setExtensionFinished(RuntimeAuthoringFinished fn) { m_extensionFinished = std::move(fn); }
    void setJorvFinished(RuntimeAuthoringFinished fn) { m_jorvFinished = std::move(fn); }

    // Registers the Jorv finish of a run that is starting (when the shell
    // gave a call-back).
    void registerJorv(const QString& projectId, const QString& workspaceRoot, const Json& binding);
    bool hasJorv(const QString& projectId) const { return m_jorvFinishes.contains(projectId); }
    QStringList jorvProjects() const { return m_jorvFinishes.keys(); }
    // Calls the project's Jorv finish once and waits for it; nothing without one.
    QCoro::Task<void> finishJorv(QString projectId);
    void forgetJorv(const QString& projectId) { m_jorvFinishes.remove(projectId); }

    // The extension call-back, awaited; its failure does not matter to the run.
    QCoro::Task<void> finishExtension(QString projectId, QString workspaceRoot, Json binding);

private:
    Clock* m_clock;
    RuntimeAuthoringFinished m_extensionFinished;
    RuntimeAuthoringFinished m_jorvFinished;
    QHash<QString, std::shared_ptr<RuntimeJorvFinish>> m_jorvFinishes;
};

}  // namespace kelto
