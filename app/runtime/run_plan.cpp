/*
 * Works out what a run may do, then builds the request and environment that carry it. planRun
 * checks the inputs first and throws on a refusal, so flags are derived only from inputs that
 * passed. request reads those flags beside the inputs, so both must belong to the same run. Its
 * result is then wrapped by requestLine or claimLine. A run's environment and a warm one share
 * environmentFor, which keeps their variables in step.
 */
#include "app/runtime/run_plan.h"

#include <QRegularExpression>

#include "app/runtime/runtime_information_cache.h"
#include "engine/failure.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

std::string s(const QString& text) { return text.toStdString(); }

// An absent value and one of white space alone both count as no text.
bool hasText(const std::optional<QString>& value) { return value && !text::isBlank(*value); }

// Throws at the first failed check, so the order decides which code is reported when several
// things are wrong. The skills list is filled along the way and is complete only on a normal
// return.
void checkInputs(const RuntimeRunInputs& in, bool hasExtensionHandler, QStringList* skills) {
    // Each context counts as 0 or 1: a document together with a quick edit gives 2 and is refused
    // below.
    const int officeCount = int(in.officeDocument.has_value()) + int(in.officeQuickEdit.has_value()) +
                            int(in.officeSheetAnalysis.has_value()) + int(in.officeSlideRedesign.has_value());
    const bool binding = in.jorvAuthoring || in.extensionAuthoring;
    if (officeCount > 1) throw FormatError(QStringLiteral("invalid_office_request"));
    if (officeCount == 1 && (binding || in.pursuitGoal)) throw FormatError(QStringLiteral("invalid_office_request"));
    // Repeats are dropped before the limit is tested: a, b, a, c, d becomes a, b, c, d, which is
    // four and passes.
    for (const QString& path : in.selectedSkillPaths) {
        if (!skills->contains(path)) skills->append(path);
    }
    if (skills->size() > 4) throw FormatError(QStringLiteral("invalid_selected_skills"));
    for (const QString& path : *skills) {
        // Paths must be absolute. The length counts UTF-16 units, so 4096 passes and 4097 does
        // not.
        if (!path.startsWith(QLatin1Char('/')) || path.size() > 4096)
            throw FormatError(QStringLiteral("invalid_selected_skills"));
    }
    if (!skills->isEmpty() && (binding || in.executionMode == AgentExecutionMode::cluster))
        throw FormatError(QStringLiteral("selected_skills_unavailable_in_this_mode"));
    // The anchored pattern must match the whole text: exactly 64 lower-case hex digits. An owner
    // that is present but empty is refused too, while an absent one passes.
    static const QRegularExpression ownerPattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}")));
    if (in.extensionOwner && !ownerPattern.match(*in.extensionOwner).hasMatch())
        throw FormatError(QStringLiteral("invalid_extension_owner"));
    if (in.extensionAuthoring) {
        static const QRegularExpression leasePattern(
            QRegularExpression::anchoredPattern(QStringLiteral("creator_[a-zA-Z0-9_-]{1,100}")));
        const ExtensionAuthoringBinding& b = *in.extensionAuthoring;
        // An extension binding excludes a Jorv one and needs an owner, which has already matched
        // the pattern above. Testing the owner here only has to cover its absence.
        const bool ok = !in.jorvAuthoring && in.extensionOwner && leasePattern.match(b.leaseRef).hasMatch() &&
                        b.skillRoot.startsWith(QLatin1Char('/')) && hasExtensionHandler;
        if (!ok) throw FormatError(QStringLiteral("invalid_extension_authoring_binding"));
    }
    if (in.jorvAuthoring) {
        const JorvAuthoringBinding& b = *in.jorvAuthoring;
        if (b.appId.isEmpty() || b.contractRef.isEmpty())
            throw FormatError(QStringLiteral("invalid_jorv_authoring_binding"));
    }
}

// Reads officeRun and slideRedesign from the plan, so planRun must set both before calling this.
WorkspaceRunScope scopeOf(const RuntimeRunInputs& inputs, const RunPlan& plan) {
    WorkspaceRunScope scope;
    scope.officeRun = plan.officeRun;
    scope.officeDocument = inputs.officeDocument.has_value();
    scope.slideRedesign = plan.slideRedesign;
    scope.extensionAuthoring = inputs.extensionAuthoring;
    scope.jorvAuthoring = inputs.jorvAuthoring;
    return scope;
}

// The run's variables; a pre-started process (`warm`) gets each task value
// blank instead of left out, and no lifecycle.
RunEnvironment environmentFor(const RuntimeRunInputs& in, const runplan::EnvironmentExtras& extras, bool warm) {
    RunEnvironment env;
    env.add(extras.base);
    env.add(extras.endpoint);
    // Set for each run, blank when there is no owner, unlike the variables below that a fresh run
    // may leave out.
    env.set(QStringLiteral("KELTO_EXTENSION_OWNER"), in.extensionOwner.value_or(QString()));
    if (extras.mcpConfigPath || warm)
        env.set(QStringLiteral("KELTO_MCP_CONFIG_PATH"), extras.mcpConfigPath.value_or(QString()));
    env.add(runenv::zemtrelRuntimeEnvironment(in.accessToken, in.apiKey, in.accountBaseUrl, extras.accountService));
    if (!warm) {
        env.set(QStringLiteral("KELTO_NATIVE_TASK_LIFECYCLE"),
                in.pursuitGoal ? QStringLiteral("budgeted") : QStringLiteral("interactive"));
    }
    env.set(QStringLiteral("KELTO_INTERACTIVE_MODEL_TIMEOUT_SEC"), QStringLiteral("1800"));
    // Absent and empty become the same here, so a fresh run leaves the variable out for both, and
    // a warm process gets it blank for both.
    const QString hotDirectory = in.hotUpdateBundleDirectory.value_or(QString());
    if (!hotDirectory.isEmpty() || warm) env.set(QStringLiteral("KELTO_ACTIVE_HOT_UPDATE_DIR"), hotDirectory);
    const QString hotVersion = in.hotUpdateBundleVersion.value_or(QString());
    if (!hotVersion.isEmpty() || warm) env.set(QStringLiteral("KELTO_ACTIVE_HOT_UPDATE_VERSION"), hotVersion);
    env.set(QStringLiteral("KELTO_HOST_ROOT"), extras.runtimeFolder);
    return env;
}

}  // namespace

RunPlan planRun(const RuntimeRunInputs& in, const RunPlanSettings& settings) {
    RunPlan plan;
    // Must stay first: it refuses bad inputs before anything is derived and fills plan.skills with
    // the list that request sends.
    checkInputs(in, settings.hasExtensionHandler, &plan.skills);
    plan.officeRun = in.officeDocument || in.officeQuickEdit || in.officeSheetAnalysis || in.officeSlideRedesign;
    // The presence test comes first because the next operand dereferences the document.
    plan.slideRedesign = in.officeDocument &&
                         jsonread::string(*in.officeDocument, "format") == QStringLiteral("pptx") &&
                         runplan::isSlideCommand(in.prompt);
    plan.hasBinding = in.jorvAuthoring || in.extensionAuthoring;
    // Uses the two flags set above. An office run or a binding turns MCP off even when the inputs
    // ask for it.
    plan.mcpOn = in.mcpEnabled && !plan.officeRun && !plan.hasBinding;
    plan.scope = scopeOf(in, plan);
    plan.catalogScope = runplan::catalogScope(in, settings.accountService);
    return plan;
}

namespace runplan {

bool isSlideCommand(const QString& prompt) {
    // "/ppt" and "/PPT sales" match. "/pptx" does not, since white space or the end must follow,
    // and neither does a prompt with a leading space.
    static const QRegularExpression slideCommand(QStringLiteral("\\A/ppt(?:[" KELTO_ECMA_SPACE "]|\\z)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    return slideCommand.match(prompt).hasMatch();
}

QString catalogScope(const RuntimeRunInputs& in, const AccountServiceSettings& settings) {
    return RuntimeInformationCache::scopeKey(in.accessToken, in.apiKey, in.accountBaseUrl, in.accountOwnerKey,
                                             settings);
}

Json request(const RuntimeRunInputs& in, const RunPlan& plan, const RequestExtras& extras) {
    // Office and authoring runs lose the terminal, the desktop and the browser below, whatever the
    // inputs allow.
    const bool restricted = plan.officeRun || plan.hasBinding;
    Json r = Json::object();
    QString goal = in.prompt;
    // checkInputs refuses both bindings together, so at most one branch fits. Without prompts the
    // user's text goes out unchanged.
    if (in.extensionAuthoring && extras.prompts)
        goal = extras.prompts->extensionAuthoringPrompt(in.prompt);
    else if (in.jorvAuthoring && extras.prompts)
        goal = extras.prompts->jorvAuthoringIterationPrompt(in.prompt, in.jorvAuthoring->toJson());
    r["goal"] = s(goal);
    if (in.jorvAuthoring) r["jorvAuthoring"] = in.jorvAuthoring->toJson();
    if (in.officeDocument) r["officeDocument"] = *in.officeDocument;
    if (in.officeQuickEdit) r["officeQuickEdit"] = *in.officeQuickEdit;
    if (in.officeSlideRedesign) r["officeSlideRedesign"] = *in.officeSlideRedesign;
    if (in.officeSheetAnalysis) r["officeSheetAnalysis"] = *in.officeSheetAnalysis;
    if (in.extensionAuthoring) r["extensionAuthoring"] = in.extensionAuthoring->toJson();
    if (extras.catalogSnapshot) r["catalogSnapshot"] = *extras.catalogSnapshot;
    r["workspaceRoot"] = s(in.workspaceRoot);
    r["model"] = s(in.model);
    // Only an absent id is replaced: project "p1" gives "gui-p1". An id that is present but empty
    // is sent as it is, whereas an empty resume id below counts as absent.
    r["sessionId"] = s(in.sessionId ? *in.sessionId : QStringLiteral("gui-") + in.projectId);
    if (in.resumeTaskId && !in.resumeTaskId->isEmpty()) r["resumeTaskId"] = s(*in.resumeTaskId);
    // A pursuit goal run gets the shorter limit, 240 s against 900 s.
    r["timeoutSec"] = in.pursuitGoal ? 240 : 900;
    r["enableTerminal"] = in.terminalEnabled && !restricted;
    r["enableDesktop"] = !restricted;
    r["enableBrowser"] = !restricted;
    r["browserVisible"] = true;
    r["enableMcp"] = plan.mcpOn;
    // An office run does not carry the tool snapshot, even when the caller passes one.
    if (extras.mcpToolSnapshot && !plan.officeRun) r["mcpToolSnapshot"] = *extras.mcpToolSnapshot;
    r["executionMode"] = s(enumName(in.executionMode));
    r["contextMemoryEnhancement"] = in.contextMemoryEnhancementEnabled;
    r["permissionMode"] = s(enumName(in.permissionMode));
    // Payloads replace the plain attachments only when they form a non-empty array; the two are
    // not merged.
    const bool payloads = in.attachmentPayloads.is_array() && !in.attachmentPayloads.empty();
    r["attachments"] = payloads ? in.attachmentPayloads : in.attachments;
    r["messages"] = in.messages;
    if (!plan.skills.isEmpty()) {
        Json list = Json::array();
        for (const QString& path : plan.skills) list.push_back(s(path));
        r["selectedSkillPaths"] = list;
    }
    if (in.topicMemoryPrompt) r["topicMemoryPrompt"] = *in.topicMemoryPrompt;
    if (in.reasoningLevel) r["reasoningLevel"] = s(*in.reasoningLevel);
    // This flag and the next are written only when true, so the key is missing otherwise.
    if (in.pursuitGoal) r["pursuitGoal"] = true;
    if (in.preflightAlreadyDone) r["preflightAlreadyDone"] = true;
    if (hasText(in.apiKey) || hasText(in.accessToken)) r["accountProvider"] = "zemtrel";
    return r;
}

Json requestLine(const Json& request) {
    // Works on a copy, so the same request can still be wrapped by claimLine.
    Json line = request;
    line["protocol_version"] = 1;
    return line;
}

Json claimLine(const Json& request, const RunEnvironment& environment) {
    Json claim = Json::object();
    claim["protocol_version"] = 1;
    // The request is nested under its own key here, while requestLine puts the version among the
    // request's own fields.
    claim["request"] = request;
    claim["environment"] = environment.toJson();
    return claim;
}

RunEnvironment environment(const RuntimeRunInputs& inputs, const EnvironmentExtras& extras) {
    return environmentFor(inputs, extras, false);
}

RunEnvironment warmEnvironment(const RunEnvironment& base, const QString& runtimeFolder,
                               const AccountServiceSettings& accountService) {
    RuntimeRunInputs neutral;
    // Assigning an empty string makes the value present but blank, which is not the same as
    // leaving it absent.
    neutral.accessToken = QString();
    neutral.apiKey = QString();
    neutral.accountBaseUrl = QString();
    // The endpoint and the MCP path stay at their defaults: no endpoint variables are added, and
    // the MCP path comes out blank because warm is true.
    EnvironmentExtras extras;
    extras.base = base;
    extras.runtimeFolder = runtimeFolder;
    extras.accountService = accountService;
    return environmentFor(neutral, extras, true);
}

}  // namespace runplan
}  // namespace kelto
