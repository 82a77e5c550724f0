#pragma once

// Whether a folder is a Jorv-managed app workspace, asked before an
// ordinary run may start in it.

#include <QString>

#include <QCoroTask>

namespace kelto {

class JorvAuthoringPort {
public:
    virtual ~JorvAuthoringPort() = default;

    virtual QCoro::Task<bool> isManagedWorkspace(QString workspaceRoot) = 0;
};

}  // namespace kelto
