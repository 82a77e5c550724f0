#pragma once

// Routes one host command of a run to the shell's handler for the run's kind,
// after checking it against the run's scope. A command out of scope fails with
// "Bad state: <code>", which the endpoint answers with 400:
//
// - an office run allows only "office_document", and only with an office
//   document context (office_document_scope_denied);
// - the presentation operations need a slide-redesign run
//   (office_presentation_scope_denied);
// - an extension authoring run takes the four extension actions with the
//   binding echoed exactly (extension_authoring_scope_denied), a Jorv
//   authoring run the six Jorv actions likewise (jorv_authoring_scope_denied);
// - any other run sends the rest to the workspace handler and refuses actions
//   that begin with "jorv_" or "extension_" (jorv_authoring_profile_required).

#include <QCoroTask>
#include <QString>

#include "app/runtime/workspace_command_handlers.h"
#include "app/runtime/workspace_run_scope.h"
#include "engine/json.h"

namespace kelto {

class WorkspaceRunRouter {
public:
    static QCoro::Task<Json> route(WorkspaceRunScope scope, WorkspaceCommandHandlers handlers, QString projectId,
                                   QString workspaceFolder, Json body, WorkspaceCurrentTest isCurrent);

    // Whether a run of this scope opens an endpoint at all: with a workspace
    // handler, for a Jorv authoring run with a Jorv handler, and for every
    // extension authoring run.
    static bool needsEndpoint(const WorkspaceRunScope& scope, const WorkspaceCommandHandlers& handlers);

    static constexpr qint64 kBodyLimitBytes = 65'536;
    static constexpr qint64 kSlideRedesignBodyLimitBytes = 1'433'600;
    static constexpr qint64 kHandlerTimeoutMs = 40'000;
    static constexpr qint64 kJorvAuthoringHandlerTimeoutMs = 330'000;

    static qint64 bodyLimitFor(const WorkspaceRunScope& scope);
    static qint64 handlerTimeoutFor(const WorkspaceRunScope& scope);
};

}  // namespace kelto
