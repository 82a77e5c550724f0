// The run's plan from its inputs alone: derived flags, the request, the
// lines and the environment, without a process.

#include <gtest/gtest.h>

#include "app/runtime/run_plan.h"
#include "app/runtime/runtime_information_cache.h"

namespace kelto {
namespace {

Json json(const char* text) { return parseJson(QString::fromUtf8(text)); }

// A small set of inputs for an ordinary run, from which each test changes just what it looks at.
// The project id p1 reappears in the request as the session id gui-p1.
RuntimeRunInputs basic() {
    RuntimeRunInputs in;
    in.projectId = QStringLiteral("p1");
    in.prompt = QStringLiteral("hi");
    in.model = QStringLiteral("m");
    in.workspaceRoot = QStringLiteral("/w");
    in.permissionMode = PermissionMode::ask;
    return in;
}

TEST(RunPlanTest, FlagsFollowFromTheInputs) {
    struct Row {
        const char* name;
        std::function<void(RuntimeRunInputs&)> change;
        bool office, slide, binding, mcp;
    };
    // The four booleans are office, slide, binding and mcp, in that order. An office run or a
    // binding switches MCP off even where the inputs enable it.
    const QList<Row> rows{
        {"plain", [](auto&) {}, false, false, false, false},
        {"mcp", [](auto& in) { in.mcpEnabled = true; }, false, false, false, true},
        {"office turns mcp off",
         [](auto& in) {
             in.mcpEnabled = true;
             // An empty object is enough to make this an office run: what counts is that the value
             // is there, not what it holds.
             in.officeQuickEdit = Json::object();
         },
         true, false, false, false},
        {"slide redesign",
         [](auto& in) {
             in.officeDocument = Json{{"format", "pptx"}};
             // The command matches in either case and may be followed by an ideographic space. It
             // takes a pptx document as well, since the docx row with the same command is no
             // redesign.
             in.prompt = QStringLiteral("/PPT\u3000redo");
         },
         true, true, false, false},
        {"docx is no slide",
         [](auto& in) {
             in.officeDocument = Json{{"format", "docx"}};
             in.prompt = QStringLiteral("/ppt");
         },
         true, false, false, false},
        {"jorv binding turns mcp off",
         [](auto& in) {
             in.mcpEnabled = true;
             in.jorvAuthoring = JorvAuthoringBinding{"a", "c"};
         },
         false, false, true, false},
    };
    for (const Row& row : rows) {
        RuntimeRunInputs in = basic();
        row.change(in);
        const RunPlan plan = planRun(in, {});
        EXPECT_EQ(plan.officeRun, row.office) << row.name;
        EXPECT_EQ(plan.slideRedesign, row.slide) << row.name;
        EXPECT_EQ(plan.hasBinding, row.binding) << row.name;
        EXPECT_EQ(plan.mcpOn, row.mcp) << row.name;
        // The scope carries its own copy of these facts, so it has to agree with the plan's flags
        // for every row.
        EXPECT_EQ(plan.scope.officeRun, row.office) << row.name;
        EXPECT_EQ(plan.scope.slideRedesign, row.slide) << row.name;
        EXPECT_EQ(plan.scope.jorvAuthoring.has_value(), row.binding) << row.name;
    }
}

TEST(RunPlanTest, BindingsAreObjectsOfExactlyTheirTwoTexts) {
    // The members stand in the opposite order to the struct's fields, which shows that they are
    // read by name and not by position.
    EXPECT_EQ(JorvAuthoringBinding::fromJson(json(R"({"contractRef":"c","appId":"a"})")),
              (JorvAuthoringBinding{"a", "c"}));
    EXPECT_EQ(ExtensionAuthoringBinding::fromJson(json(R"({"leaseRef":"creator_x","skillRoot":"/s"})")),
              (ExtensionAuthoringBinding{"creator_x", "/s"}));
    // Refused in turn: a missing member, one of the wrong type, an extra one, an array and null.
    // Each yields no binding rather than a partly filled one.
    for (const char* refused : {R"({"appId":"a"})", R"({"appId":"a","contractRef":7})",
                                R"({"appId":"a","contractRef":"c","more":"x"})", R"(["a","c"])", "null"})
        EXPECT_EQ(JorvAuthoringBinding::fromJson(json(refused)), std::nullopt) << refused;
}

TEST(RunPlanTest, RequestCarriesTheInputsAndRestrictsBoundRuns) {
    RuntimeRunInputs in = basic();
    in.terminalEnabled = true;
    // The same path twice, which the request must list once.
    in.selectedSkillPaths = {QStringLiteral("/s"), QStringLiteral("/s")};
    in.attachments = Json::array({"a"});
    in.accessToken = QStringLiteral("t");
    Json request = runplan::request(in, planRun(in, {}), {});
    EXPECT_EQ(request["goal"], "hi");
    EXPECT_EQ(request["sessionId"], "gui-p1");
    EXPECT_EQ(request["timeoutSec"], 900);
    EXPECT_EQ(request["enableTerminal"], true);
    EXPECT_EQ(request["enableDesktop"], true);
    EXPECT_EQ(request["selectedSkillPaths"], Json::array({"/s"}));
    EXPECT_EQ(request["attachments"], Json::array({"a"}));
    // This appears when the inputs hold an access token; the second request below has none and
    // leaves the member out.
    EXPECT_EQ(request["accountProvider"], "zemtrel");
    EXPECT_FALSE(request.contains("catalogSnapshot"));

    in = basic();
    // Asked for on purpose, so that the false expected below can come just from the binding and
    // not from a missing wish.
    in.terminalEnabled = true;
    in.pursuitGoal = true;
    in.attachmentPayloads = Json::array({"payload"});
    in.jorvAuthoring = JorvAuthoringBinding{"a", "c"};
    runplan::RequestExtras extras;
    extras.catalogSnapshot = Json{{"models", Json::array()}};
    request = runplan::request(in, planRun(in, {}), extras);
    // A bound run gets 240 seconds instead of the 900 of the ordinary one, even with pursuitGoal
    // set.
    EXPECT_EQ(request["timeoutSec"], 240);
    EXPECT_EQ(request["enableTerminal"], false);
    EXPECT_EQ(request["enableBrowser"], false);
    // Payloads go out under the same attachments member that the first request filled from
    // in.attachments.
    EXPECT_EQ(request["attachments"], Json::array({"payload"}));
    EXPECT_EQ(request["jorvAuthoring"]["appId"], "a");
    EXPECT_EQ(request["catalogSnapshot"], *extras.catalogSnapshot);
    EXPECT_FALSE(request.contains("accountProvider"));

    EXPECT_EQ(runplan::requestLine(Json{{"goal", "g"}}), (Json{{"goal", "g"}, {"protocol_version", 1}}));
    RunEnvironment env;
    env.set(QStringLiteral("A"), QStringLiteral("1"));
    // Compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(dumpJsonString(runplan::claimLine(Json{{"goal", "g"}}, env)),
              QStringLiteral(R"({"protocol_version":1,"request":{"goal":"g"},"environment":{"A":"1"}})"));
}

TEST(RunPlanTest, CatalogIsReusedOnlyForTheSameAccountWhileFresh) {
    RuntimeRunInputs in = basic();
    in.accessToken = QStringLiteral("t");
    const QString tokenScope = runplan::catalogScope(in, {});
    // The owner key is trimmed and takes the place of the token in the scope, as the exact text
    // below shows.
    in.accountOwnerKey = QStringLiteral(" owner ");
    const QString ownerScope = runplan::catalogScope(in, {});
    EXPECT_EQ(ownerScope, QStringLiteral(R"(["account:owner",null])"));
    EXPECT_NE(tokenScope, ownerScope);

    RuntimeInformationCache cache;
    const Json snapshot{{"fetchedAt", 1'000}};
    // The last moment at which the snapshot still counts: its age is one millisecond under the
    // limit. At fresh + 1 the age equals the limit and it is refused.
    const qint64 fresh = 1'000 + RuntimeInformationCache::kSnapshotFreshMs - 1;
    cache.storeSnapshot(snapshot, ownerScope);
    EXPECT_EQ(cache.freshSnapshot(ownerScope, fresh), snapshot);
    EXPECT_EQ(cache.freshSnapshot(tokenScope, fresh), std::nullopt);
    EXPECT_EQ(cache.freshSnapshot(ownerScope, fresh + 1), std::nullopt);
    EXPECT_EQ(cache.freshSnapshot(ownerScope, 999), std::nullopt);  // clock went back
    // A time given as text makes the snapshot unusable. At 1000 the earlier one would have had age
    // zero and been returned, so this also shows that storing replaced it.
    cache.storeSnapshot(Json{{"fetchedAt", "1000"}}, ownerScope);
    EXPECT_EQ(cache.freshSnapshot(ownerScope, 1'000), std::nullopt);
}

TEST(RunPlanTest, WarmEnvironmentIsTheRunsWithEveryTaskValueBlank) {
    RunEnvironment base;
    base.set(QStringLiteral("PATH"), QStringLiteral("/node:/usr/bin"));
    base.set(QStringLiteral("KELTO_HOST_ROOT"), QStringLiteral("/rt"));

    RuntimeRunInputs in = basic();
    in.accessToken = QStringLiteral("t");
    in.extensionOwner = QString(64, QLatin1Char('a'));
    in.hotUpdateBundleDirectory = QStringLiteral("/hot");
    // A null version stands for an input that was never given; the run must then omit the variable
    // instead of setting it empty.
    in.hotUpdateBundleVersion = QString();
    runplan::EnvironmentExtras extras;
    extras.base = base;
    extras.runtimeFolder = QStringLiteral("/rt");
    extras.mcpConfigPath = QStringLiteral("/tmp/mcp.json");
    const RunEnvironment run = runplan::environment(in, extras);
    EXPECT_EQ(run.value(QStringLiteral("KELTO_MCP_CONFIG_PATH")), QStringLiteral("/tmp/mcp.json"));
    EXPECT_EQ(run.value(QStringLiteral("KELTO_NATIVE_TASK_LIFECYCLE")), QStringLiteral("interactive"));
    EXPECT_EQ(run.value(QStringLiteral("KELTO_ACTIVE_HOT_UPDATE_DIR")), QStringLiteral("/hot"));
    EXPECT_EQ(run.value(QStringLiteral("KELTO_ACTIVE_HOT_UPDATE_VERSION")), std::nullopt);  // empty: left out
    EXPECT_EQ(run.value(QStringLiteral("ZEMTREL_ACCOUNT_TOKEN")), QStringLiteral("t"));
    EXPECT_EQ(run.value(QStringLiteral("KELTO_HOST_ROOT")), QStringLiteral("/rt"));

    // Built from the base and the runtime folder, without the run's inputs, so no task value such
    // as the token can reach it through them.
    const RunEnvironment warm = runplan::warmEnvironment(base, QStringLiteral("/rt"), {});
    EXPECT_EQ(warm.value(QStringLiteral("PATH")), QStringLiteral("/node:/usr/bin"));
    EXPECT_EQ(warm.value(QStringLiteral("KELTO_NATIVE_TASK_LIFECYCLE")), std::nullopt);
    EXPECT_EQ(warm.value(QStringLiteral("KELTO_INTERACTIVE_MODEL_TIMEOUT_SEC")), QStringLiteral("1800"));
    // Each of these must be present but empty. A variable that was left out would read as nullopt,
    // which is not equal to an empty string.
    for (const char* name : {"KELTO_MCP_CONFIG_PATH", "KELTO_EXTENSION_OWNER", "KELTO_ACTIVE_HOT_UPDATE_DIR",
                             "KELTO_ACTIVE_HOT_UPDATE_VERSION", "ZEMTREL_ACCESS_TOKEN", "KELTO_WEB_SEARCH_API_KEY"})
        EXPECT_EQ(warm.value(QString::fromLatin1(name)), QString()) << name;
    EXPECT_EQ(warm.value(QStringLiteral("ZEMTREL_SERVICE_CODE")), std::nullopt);
    // Every name the run sets is set in the warm process too, but the lifecycle.
    for (const auto& entry : run.entries()) {
        // The lifecycle is absent from the warm process, as checked above, and the ZEMTREL_ names
        // are passed over because not all of them are set there: ZEMTREL_SERVICE_CODE, for one, is
        // missing.
        if (entry.first == QStringLiteral("KELTO_NATIVE_TASK_LIFECYCLE") ||
            entry.first.startsWith(QStringLiteral("ZEMTREL_")))
            continue;
        // Asks just for presence, because a blank value counts as set.
        EXPECT_TRUE(warm.value(entry.first).has_value()) << entry.first.toStdString();
    }
}

}  // namespace
}  // namespace kelto
