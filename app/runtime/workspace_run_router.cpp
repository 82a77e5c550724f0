/*
 * Checks a host command against the scope of its run and passes it to one of three handlers.
 * route() tests the office rules first, then takes the extension branch, the Jorv branch or the
 * general one, and awaits the chosen handler's task for the result. It keeps no state between
 * calls: scope, handlers and body arrive by value and live in the coroutine's frame. The remaining
 * functions derive from the same scope whether an endpoint is wanted, and its body limit and
 * time-out.
 */
#include "app/runtime/workspace_run_router.h"

#include <QStringList>

#include "engine/failure.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

// The list is built on the first call and shared by later ones. Matching is exact and
// case-sensitive, so a new action is refused in an authoring run until it is added here.
const QStringList& extensionActions() {
    static const QStringList actions{QStringLiteral("extension_inspect"), QStringLiteral("extension_check"),
                                     QStringLiteral("extension_install"), QStringLiteral("extension_manage")};
    return actions;
}

const QStringList& jorvActions() {
    static const QStringList actions{QStringLiteral("jorv_inspect"), QStringLiteral("jorv_prepare"),
                                     QStringLiteral("jorv_check"),   QStringLiteral("jorv_preview"),
                                     QStringLiteral("jorv_replay"),  QStringLiteral("jorv_deliver")};
    return actions;
}

// The body's echo of the run's binding: an object with exactly the binding's
// keys, in any order, and equal values.
bool echoesBinding(const Json& body, std::string_view key, const Json& binding) {
    const Json* echo = jsonread::object(body, key);
    // Equal sizes together with the loop below prove equal key sets: an echo with both binding
    // keys and a third one has size 3 against 2 and fails here, before any value is compared.
    if (!echo || !echo->is_object() || echo->size() != binding.size()) return false;
    for (const auto& [name, value] : binding.items()) {
        const Json* given = jsonread::member(*echo, name);
        if (!given || *given != value) return false;
    }
    return true;
}

}  // namespace

QCoro::Task<Json> WorkspaceRunRouter::route(WorkspaceRunScope scope, WorkspaceCommandHandlers handlers,
                                            QString projectId, QString workspaceFolder, Json body,
                                            WorkspaceCurrentTest isCurrent) {
    const QString action = jsonread::string(body, "action");
    const QString operation = jsonread::string(body, "operation");

    // An office run without the document context, such as a sheet analysis, is refused whatever
    // its action is.
    if (scope.officeRun && !(scope.officeDocument && action == QLatin1String("office_document"))) {
        throw StateError(QStringLiteral("office_document_scope_denied"));
    }
    // This looks at the operation alone, so an "office_document" command that passed the test
    // above is still refused here when it asks for "presentation_preview" outside a slide
    // redesign.
    if ((operation == QLatin1String("import_presentation") || operation == QLatin1String("presentation_preview")) &&
        !scope.slideRedesign) {
        throw StateError(QStringLiteral("office_presentation_scope_denied"));
    }
    // The extension binding is tested first, so it decides the route if a scope carries both
    // bindings.
    if (scope.extensionAuthoring) {
        const ExtensionAuthoringBinding binding = *scope.extensionAuthoring;
        // The echo has to be compared before the body is moved into the handler call below. An
        // action outside the list, a differing echo and an absent handler all end in the same
        // code.
        if (!extensionActions().contains(action) || !echoesBinding(body, "extension_authoring", binding.toJson()) ||
            !handlers.extension) {
            throw StateError(QStringLiteral("extension_authoring_scope_denied"));
        }
        auto task = handlers.extension->handleExtensionCommand(std::move(projectId), std::move(workspaceFolder),
                                                               std::move(body), std::move(isCurrent), binding);
        co_return co_await task;
    }
    if (scope.jorvAuthoring) {
        const JorvAuthoringBinding binding = *scope.jorvAuthoring;
        if (!jorvActions().contains(action) || !echoesBinding(body, "jorv_authoring", binding.toJson()) ||
            !handlers.jorv) {
            throw StateError(QStringLiteral("jorv_authoring_scope_denied"));
        }
        auto task = handlers.jorv->handleJorvCommand(std::move(projectId), std::move(workspaceFolder), std::move(body),
                                                     std::move(isCurrent), binding);
        co_return co_await task;
    }
    // The prefixes also catch names that are in neither action list. An absent workspace handler
    // gives this same code.
    if (action.startsWith(QLatin1String("jorv_")) || action.startsWith(QLatin1String("extension_")) ||
        !handlers.workspace) {
        throw StateError(QStringLiteral("jorv_authoring_profile_required"));
    }
    auto task = handlers.workspace->handleWorkspaceCommand(std::move(projectId), std::move(workspaceFolder),
                                                           std::move(body), std::move(isCurrent));
    co_return co_await task;
}

bool WorkspaceRunRouter::needsEndpoint(const WorkspaceRunScope& scope, const WorkspaceCommandHandlers& handlers) {
    // An extension authoring run gets its endpoint even without an extension handler; route() then
    // refuses its commands.
    return handlers.workspace || (scope.jorvAuthoring && handlers.jorv) || scope.extensionAuthoring.has_value();
}

qint64 WorkspaceRunRouter::bodyLimitFor(const WorkspaceRunScope& scope) {
    // A slide redesign may send 1,433,600 bytes (1400 KiB), other runs 65,536 (64 KiB).
    return scope.slideRedesign ? kSlideRedesignBodyLimitBytes : kBodyLimitBytes;
}

qint64 WorkspaceRunRouter::handlerTimeoutFor(const WorkspaceRunScope& scope) {
    // Only the Jorv binding lengthens the wait, to 330 seconds; an extension authoring run keeps
    // the 40 seconds.
    return scope.jorvAuthoring ? kJorvAuthoringHandlerTimeoutMs : kHandlerTimeoutMs;
}

}  // namespace kelto
