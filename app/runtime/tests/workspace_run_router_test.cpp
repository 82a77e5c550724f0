/*
 * Sends JSON requests through WorkspaceRunRouter::route with fake handlers and checks which
 * handler got the call, or which failure text came back. A default scope stands for an ordinary
 * run; the fixtures and officeRun build the extension, jorv and office runs. The local route
 * helper turns both outcomes into one pair, so accepted and refused requests are checked the same
 * way. Each test makes its own Handlers, so its call counts cover only its own requests. The last
 * test asks the router directly about endpoints, body limits and timeouts, without routing
 * anything.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/runtime/tests/workspace_test_fixtures.h"
#include "app/runtime/workspace_command_handler_fakes.h"
#include "app/runtime/workspace_run_router.h"
#include "engine/failure.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

using namespace workspacetest;

// The scope is marked as an office run whatever the arguments are, so officeRun(false) is an
// office run without the document permission, not an ordinary run.
WorkspaceRunScope officeRun(bool document, bool slides = false) {
    WorkspaceRunScope scope;
    scope.officeRun = true;
    scope.officeDocument = document;
    scope.slideRedesign = slides;
    return scope;
}

Json body(const char* text) { return parseJson(std::string_view(text)); }

// The route's answer, or the text of its failure.
std::pair<std::optional<Json>, QString> route(const WorkspaceRunScope& scope, const WorkspaceCommandHandlers& handlers,
                                              const Json& request) {
    // The await sits inside the try so that a Failure raised by the router or by a handler lands
    // in the same catch. An exception of another type is not caught here and fails the test
    // instead.
    try {
        // The currency callback copies this flag, so it does not depend on the local variable's
        // lifetime and answers true whenever it is asked.
        bool current = true;
        return {test::await(WorkspaceRunRouter::route(scope, handlers, kProject, kFolder, request,
                                                      [current] { return current; })),
                QString()};
    } catch (const Failure& failure) {
        // A refusal has no JSON and a text; a success has JSON and an empty text. Tests can
        // therefore assert on the first element and print the second.
        return {std::nullopt, failure.toString()};
    }
}

TEST(WorkspaceRunRouter, OrdinaryRunSendsCommandsToTheWorkspaceHandler) {
    Handlers h;
    // The body names "/x" as its workspace_root, while route passes kFolder. The folder check
    // below shows that the caller's folder is used, not the one in the request.
    const auto [result, error] = route({}, h.all(), body(R"({"workspace_root":"/x","action":"open_file","path":"a"})"));
    ASSERT_TRUE(result) << error.toStdString();
    EXPECT_EQ((*result)["handled"], "open_file");
    ASSERT_EQ(h.workspace->calls.size(), 1);
    const auto& call = h.workspace->calls.first();
    EXPECT_EQ(call.projectId, kProject);
    EXPECT_EQ(call.workspaceFolder, kFolder);
    EXPECT_EQ(call.body["path"], "a");
    EXPECT_TRUE(call.currentWhenAnswering);
    EXPECT_TRUE(h.extension->calls.isEmpty());
    EXPECT_TRUE(h.jorv->calls.isEmpty());
}

TEST(WorkspaceRunRouter, OrdinaryRunRefusesAuthoringActions) {
    Handlers h;
    // "jorv_anything" and the bare prefix "extension_" are in the list so that the refusal cannot
    // depend on the action being one that an authoring run accepts.
    for (const char* action : {"jorv_inspect", "jorv_anything", "extension_check", "extension_"}) {
        Json request = Json::object();
        request["action"] = action;
        const auto [result, error] = route({}, h.all(), request);
        EXPECT_FALSE(result) << action;
        EXPECT_EQ(error, "Bad state: jorv_authoring_profile_required") << action;
    }
    // Without a workspace handler nothing reaches anyone.
    const auto [result, error] = route({}, {nullptr, h.extension, h.jorv}, body(R"({"action":"open_file"})"));
    EXPECT_FALSE(result);
    // The action is a plain open_file, yet the missing workspace handler gives the same code as a
    // refused authoring action.
    EXPECT_EQ(error, "Bad state: jorv_authoring_profile_required");
    EXPECT_TRUE(h.workspace->calls.isEmpty());
}

TEST(WorkspaceRunRouter, ExtensionRunWithItsBindingReachesTheExtensionHandler) {
    Handlers h;
    // The two bodies list leaseRef and skillRoot in opposite order, so the binding has to be
    // compared by field and not by its serialized text.
    for (
        const char* request :
        {R"({"action":"extension_install","extension_authoring":{"leaseRef":"creator_abc","skillRoot":"/skills/abc"}})",
         R"({"action":"extension_manage","extension_authoring":{"skillRoot":"/skills/abc","leaseRef":"creator_abc"}})"}) {
        const auto [result, error] = route(extensionRun(), h.all(), body(request));
        ASSERT_TRUE(result) << error.toStdString();
    }
    ASSERT_EQ(h.extension->calls.size(), 2);
    // The handler receives the binding as a typed value, equal to the one extensionRun put in the
    // scope.
    EXPECT_EQ(h.extension->calls[0].extensionBinding,
              (ExtensionAuthoringBinding{QStringLiteral("creator_abc"), QStringLiteral("/skills/abc")}));
    EXPECT_TRUE(h.workspace->calls.isEmpty());
}

TEST(WorkspaceRunRouter, ExtensionRunRefusesWhatIsOutOfItsScope) {
    Handlers h;
    // The first five break the binding: an extra field, another lease, a missing skillRoot, an
    // array in place of the object, and no binding. The last three carry the right binding with an
    // action this run does not accept, including one from the jorv family.
    const char* refused[] = {
        R"({"action":"extension_install","extension_authoring":{"leaseRef":"creator_abc","skillRoot":"/skills/abc","x":1}})",
        R"({"action":"extension_install","extension_authoring":{"leaseRef":"creator_other","skillRoot":"/skills/abc"}})",
        R"({"action":"extension_install","extension_authoring":{"leaseRef":"creator_abc"}})",
        R"({"action":"extension_install","extension_authoring":["creator_abc","/skills/abc"]})",
        R"({"action":"extension_install"})",
        R"({"action":"extension_publish","extension_authoring":{"leaseRef":"creator_abc","skillRoot":"/skills/abc"}})",
        R"({"action":"open_file","extension_authoring":{"leaseRef":"creator_abc","skillRoot":"/skills/abc"}})",
        R"({"action":"jorv_check","extension_authoring":{"leaseRef":"creator_abc","skillRoot":"/skills/abc"}})",
    };
    for (const char* request : refused) {
        const auto [result, error] = route(extensionRun(), h.all(), body(request));
        EXPECT_FALSE(result) << request;
        EXPECT_EQ(error, "Bad state: extension_authoring_scope_denied") << request;
    }
    // Here the binding matches the run but the extension handler is null; the answer is a refusal
    // with the same code, not a fallback to the workspace handler that is present.
    const auto [result, error] = route(
        extensionRun(), {h.workspace, nullptr, h.jorv},
        body(
            R"({"action":"extension_check","extension_authoring":{"leaseRef":"creator_abc","skillRoot":"/skills/abc"}})"));
    EXPECT_FALSE(result);
    EXPECT_EQ(error, "Bad state: extension_authoring_scope_denied");
    // Checked after all nine requests, so a single one that slipped through to a handler would
    // show up here.
    EXPECT_TRUE(h.extension->calls.isEmpty());
    EXPECT_TRUE(h.workspace->calls.isEmpty());
}

TEST(WorkspaceRunRouter, JorvRunWithItsBindingReachesTheJorvHandler) {
    Handlers h;
    for (const char* action :
         {"jorv_inspect", "jorv_prepare", "jorv_check", "jorv_preview", "jorv_replay", "jorv_deliver"}) {
        // Only the binding is fixed; the action is added on each pass, giving one accepted request
        // for each of the six names.
        Json request = body(R"({"jorv_authoring":{"appId":"app-1","contractRef":"contract-9"}})");
        request["action"] = action;
        const auto [result, error] = route(jorvRun(), h.all(), request);
        ASSERT_TRUE(result) << action << ": " << error.toStdString();
        EXPECT_EQ((*result)["handled"], action);
    }
    ASSERT_EQ(h.jorv->calls.size(), 6);
    EXPECT_EQ(h.jorv->calls[0].jorvBinding,
              (JorvAuthoringBinding{QStringLiteral("app-1"), QStringLiteral("contract-9")}));
}

TEST(WorkspaceRunRouter, JorvRunRefusesWhatIsOutOfItsScope) {
    Handlers h;
    // Four bodies break the binding: an extra field, another appId, contractRef as the number 9
    // where the run holds a string, and no binding. Three keep it intact but ask for an unknown
    // jorv action, an extension action or an ordinary one.
    const char* refused[] = {
        R"({"action":"jorv_check","jorv_authoring":{"appId":"app-1","contractRef":"contract-9","extra":true}})",
        R"({"action":"jorv_check","jorv_authoring":{"appId":"app-2","contractRef":"contract-9"}})",
        R"({"action":"jorv_check","jorv_authoring":{"appId":"app-1","contractRef":9}})",
        R"({"action":"jorv_check"})",
        R"({"action":"jorv_publish","jorv_authoring":{"appId":"app-1","contractRef":"contract-9"}})",
        R"({"action":"extension_check","jorv_authoring":{"appId":"app-1","contractRef":"contract-9"}})",
        R"({"action":"open_file","jorv_authoring":{"appId":"app-1","contractRef":"contract-9"}})",
    };
    for (const char* request : refused) {
        const auto [result, error] = route(jorvRun(), h.all(), body(request));
        EXPECT_FALSE(result) << request;
        EXPECT_EQ(error, "Bad state: jorv_authoring_scope_denied") << request;
    }
    EXPECT_TRUE(h.jorv->calls.isEmpty());
}

TEST(WorkspaceRunRouter, OfficeRunAllowsOnlyTheOfficeDocumentCommand) {
    Handlers h;
    {
        const auto [result, error] =
            route(officeRun(true), h.all(), body(R"({"action":"office_document","operation":"read"})"));
        ASSERT_TRUE(result) << error.toStdString();
        // Office documents have no handler of their own: the workspace handler takes the command.
        EXPECT_EQ(h.workspace->calls.size(), 1);
    }
    // Class template deduction turns each literal into a const char*, so the three pairs share one
    // type although the strings differ in length; the braced list needs that. The jorv_check case
    // must yield the office code, not the authoring code an ordinary run gives for such actions.
    for (const auto& [scope, request] : {std::pair{officeRun(true), R"({"action":"open_file"})"},
                                         std::pair{officeRun(false), R"({"action":"office_document"})"},
                                         std::pair{officeRun(true), R"({"action":"jorv_check"})"}}) {
        const auto [result, error] = route(scope, h.all(), body(request));
        EXPECT_FALSE(result) << request;
        EXPECT_EQ(error, "Bad state: office_document_scope_denied") << request;
    }
    // Still the one call from the accepted read above: none of the three refusals reached the
    // handler.
    EXPECT_EQ(h.workspace->calls.size(), 1);
}

TEST(WorkspaceRunRouter, PresentationOperationsNeedASlideRedesignRun) {
    Handlers h;
    for (const char* operation : {"import_presentation", "presentation_preview"}) {
        Json request = body(R"({"action":"office_document"})");
        request["operation"] = operation;
        // The document permission alone is not enough for these operations, and the refusal has
        // its own code, distinct from office_document_scope_denied.
        const auto [denied, error] = route(officeRun(true), h.all(), request);
        EXPECT_FALSE(denied);
        EXPECT_EQ(error, "Bad state: office_presentation_scope_denied");
        // An ordinary run is held to the same rule, so leaving the office scope does not open
        // these operations.
        const auto [ordinary, ordinaryError] = route({}, h.all(), request);
        EXPECT_FALSE(ordinary);
        EXPECT_EQ(ordinaryError, "Bad state: office_presentation_scope_denied");
        const auto [allowed, allowedError] = route(officeRun(true, true), h.all(), request);
        EXPECT_TRUE(allowed) << allowedError.toStdString();
    }
}

TEST(WorkspaceRunRouter, HandlerFailuresPassThrough) {
    Handlers h;
    // The expected text is this message behind the "Bad state: " prefix of a StateError, which
    // shows that the router neither replaces nor rewraps it.
    h.workspace->fail = [] { throw StateError(QStringLiteral("browser_unavailable")); };
    const auto [result, error] = route({}, h.all(), body(R"({"action":"browser_open"})"));
    EXPECT_FALSE(result);
    EXPECT_EQ(error, "Bad state: browser_unavailable");
}

TEST(WorkspaceRunRouter, WhichRunsOpenAnEndpointAndWithWhatLimits) {
    Handlers h;
    // An endpoint depends on the handler that matches the run: the workspace one for an ordinary
    // run, the jorv one for a jorv run. Other handlers do not count.
    EXPECT_TRUE(WorkspaceRunRouter::needsEndpoint({}, {h.workspace, nullptr, nullptr}));
    EXPECT_FALSE(WorkspaceRunRouter::needsEndpoint({}, {nullptr, h.extension, h.jorv}));
    EXPECT_TRUE(WorkspaceRunRouter::needsEndpoint(jorvRun(), {nullptr, nullptr, h.jorv}));
    EXPECT_FALSE(WorkspaceRunRouter::needsEndpoint(jorvRun(), {nullptr, h.extension, nullptr}));
    // An extension run needs its endpoint even with no handlers at all; its requests are then
    // answered with the scope refusal tested above.
    EXPECT_TRUE(WorkspaceRunRouter::needsEndpoint(extensionRun(), {}));

    // 65,536 is 64 * 1024 and 1,433,600 is 1400 * 1024. Only the slide redesign flag raises the
    // limit; the document permission leaves it as it is.
    EXPECT_EQ(WorkspaceRunRouter::bodyLimitFor({}), 65'536);
    EXPECT_EQ(WorkspaceRunRouter::bodyLimitFor(officeRun(true)), 65'536);
    EXPECT_EQ(WorkspaceRunRouter::bodyLimitFor(officeRun(true, true)), 1'433'600);
    EXPECT_EQ(WorkspaceRunRouter::handlerTimeoutFor({}), 40'000);
    EXPECT_EQ(WorkspaceRunRouter::handlerTimeoutFor(extensionRun()), 40'000);
    // Of the scopes checked here, only the jorv run gets the longer timeout; the extension run
    // keeps the ordinary one.
    EXPECT_EQ(WorkspaceRunRouter::handlerTimeoutFor(jorvRun()), 330'000);
}

}  // namespace
}  // namespace kelto
