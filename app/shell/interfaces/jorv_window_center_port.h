#pragma once

// The Jorv window centre as the shell makes it: created on the service with
// the shell's call-backs, destroyed with the shell.

#include <QString>

#include <functional>
#include <optional>

#include <QCoroTask>

#include "engine/json.h"

namespace kelto {

struct JorvWindowCenterCallbacks {
    // (prompt) → the new authoring conversation's id, or none.
    std::function<QCoro::Task<std::optional<QString>>(QString prompt)> createApplication;
    // (project id) → the authoring conversation's record, or none.
    std::function<std::optional<Json>(const QString& projectId)> workspaceSnapshot;
    std::function<QCoro::Task<void>(QString projectId, QString text)> sendWorkspaceMessage;
    std::function<void(const QString& projectId)> stopWorkspaceRun;
    std::function<void(const QString& projectId)> showWorkspaceConversation;
    std::function<void(const QString& instanceId, const Json& action)> manageApplication;
    std::function<void(const Json& request)> showSystemRequest;
    std::function<void()> showLibrary;
};

class JorvWindowCenterPort {
public:
    virtual ~JorvWindowCenterPort() = default;

    virtual void setCallbacks(JorvWindowCenterCallbacks callbacks) = 0;
    // Brings the main window forward.
    virtual void focusMain() = 0;
    // Opens an app instance in its own window; fails with the window's error.
    virtual QCoro::Task<void> openApp(QString instanceId) = 0;
    virtual void showHome() = 0;
};

}  // namespace kelto
