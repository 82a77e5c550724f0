#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/runtime/run_environment.h"
#include "app/runtime/runtime_bridge_discovery.h"
#include "app/runtime/testing/runtime_standin.h"

namespace kelto {
namespace {

// The capitals in the second host matter: the test below passes that host in lower case and has to
// get a match all the same.
AccountServiceSettings settings() {
    AccountServiceSettings s;
    s.makerAuthHosts = {QStringLiteral("login.maker.test"), QStringLiteral("Account.Maker.test")};
    s.makerApiBaseUrl = QStringLiteral("https://api.maker.test");
    return s;
}

TEST(RuntimeSessionEnvironmentTest, AccountVariables) {
    const auto none = runenv::zemtrelRuntimeEnvironment(std::nullopt, std::nullopt, std::nullopt, settings());
    EXPECT_TRUE(none.isEmpty());

    // An empty token is not a missing one. It gives all 18 variables with empty values, where no
    // account at all gives no entries.
    const auto blank = runenv::zemtrelRuntimeEnvironment(QString(), std::nullopt, std::nullopt, settings());
    EXPECT_EQ(blank.entries().size(), 18);
    for (const auto& [name, value] : blank.entries()) EXPECT_TRUE(value.isEmpty()) << name.toStdString();

    // The key is trimmed and stands in as access token. The account token is then present but
    // empty, while the service code is missing altogether, hence the comparison with nullopt.
    const auto keyOnly =
        runenv::zemtrelRuntimeEnvironment(std::nullopt, QStringLiteral(" key-1 "), std::nullopt, settings());
    EXPECT_EQ(keyOnly.value(QStringLiteral("ZEMTREL_ACCESS_TOKEN")), QStringLiteral("key-1"));
    EXPECT_EQ(keyOnly.value(QStringLiteral("ZEMTREL_ACCOUNT_TOKEN")), QString());
    EXPECT_EQ(keyOnly.value(QStringLiteral("ZEMTREL_SERVICE_CODE")), std::nullopt);

    // With both given, the key becomes the access token and the token the account token. The
    // address loses its outer blanks but keeps its slash, and since its host is in the list the
    // API address comes from the settings.
    const auto maker = runenv::zemtrelRuntimeEnvironment(QStringLiteral("t"), QStringLiteral("k"),
                                                         QStringLiteral(" https://account.maker.test/ "), settings());
    EXPECT_EQ(maker.value(QStringLiteral("ZEMTREL_ACCESS_TOKEN")), QStringLiteral("k"));
    EXPECT_EQ(maker.value(QStringLiteral("ZEMTREL_ACCOUNT_TOKEN")), QStringLiteral("t"));
    EXPECT_EQ(maker.value(QStringLiteral("ZEMTREL_ACCOUNT_BASE_URL")), QStringLiteral("https://account.maker.test/"));
    EXPECT_EQ(maker.value(QStringLiteral("ZEMTREL_API_BASE_URL")), QStringLiteral("https://api.maker.test"));
    EXPECT_EQ(maker.value(QStringLiteral("ZEMTREL_SERVICE_CODE")), QStringLiteral("kelto"));

    EXPECT_EQ(runenv::zemtrelApiBaseUrlFor(QStringLiteral("http://127.0.0.1:9/"), settings()),
              QStringLiteral("http://127.0.0.1:9/"));
    EXPECT_EQ(runenv::zemtrelApiBaseUrlFor(QStringLiteral("  "), settings()), std::nullopt);
}

TEST(RuntimeSessionEnvironmentTest, LaterEntriesReplaceInPlace) {
    RunEnvironment env;
    env.set(QStringLiteral("A"), QStringLiteral("1"));
    env.set(QStringLiteral("B"), QStringLiteral("2"));
    // Setting A again changes its value but not its place: it still stands before B.
    env.set(QStringLiteral("A"), QStringLiteral("3"));
    EXPECT_EQ(dumpJsonString(env.toJson()), QStringLiteral(R"({"A":"3","B":"2"})"));
}

TEST(RuntimeSessionEnvironmentTest, FindingTheRuntimeFolder) {
    QTemporaryDir tmp;
    const QString runtime = test::copyStandin(tmp.filePath(QStringLiteral("runtime-root")));
    const QString exe = tmp.filePath(QStringLiteral("app/bin"));
    const QString nested = runtime + QStringLiteral("/a/b");
    QDir().mkpath(exe);
    QDir().mkpath(nested);
    const QString fallback = exe + QStringLiteral("/../Resources/KeltoRuntime");

    // The fields are the executable's folder, the current folder, the override and the development
    // flag. The blank override counts as none, and without the flag the runtime two levels above
    // the current folder is ignored.
    bridge::DiscoveryInputs in{exe, nested, QStringLiteral("  "), false};
    EXPECT_EQ(bridge::discoverBridgeRoot(in), fallback);  // no walk from the current folder
    in.developmentBuild = true;
    EXPECT_EQ(bridge::discoverBridgeRoot(in), runtime);
    in.overrideFolder = tmp.filePath(QStringLiteral("app"));  // not a runtime folder: falls through
    EXPECT_EQ(bridge::discoverBridgeRoot(in), runtime);
    in = {exe, QStringLiteral("/"), runtime + QStringLiteral("/./"), false};
    EXPECT_EQ(bridge::discoverBridgeRoot(in), runtime);  // links and dots resolved
    in = {QStringLiteral("/"), QStringLiteral("/"), QString(), true};
    // The walk ends at the root without a find, and joining the fallback to "/" must not double
    // the slash.
    EXPECT_EQ(bridge::discoverBridgeRoot(in), QStringLiteral("/../Resources/KeltoRuntime"));
}

TEST(RuntimeSessionEnvironmentTest, OnlyADevelopmentBuildSearchesFromTheCurrentFolder) {
    EXPECT_FALSE(RuntimeSessionOptions{}.developmentBuild);
    QTemporaryDir tmp;
    const QString runtime = test::copyStandin(tmp.filePath(QStringLiteral("runtime-root")));
    const QString exe = tmp.filePath(QStringLiteral("app/bin"));
    const QString nested = runtime + QStringLiteral("/a/b");
    QDir().mkpath(exe);
    QDir().mkpath(nested);
    test::ScopedEnv env;
    env.unset("KELTO_BRIDGE_ROOT").unset("WENDRIX_BRIDGE_ROOT");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(nested));
    auto discovered = [&exe](bool development) {
        RuntimeSessionOptions options;
        options.executableFolder = exe;
        options.developmentBuild = development;
        options.prewarmEnabled = false;
        return RuntimeSessionController(std::move(options)).bridgeRoot();
    };
    // Both results are taken before the old folder is set again, and nothing is compared until
    // then, because the current folder belongs to the whole process and so to the other tests.
    const QString shipped = discovered(false);
    const QString development = discovered(true);
    QDir::setCurrent(before);
    EXPECT_EQ(shipped, exe + QStringLiteral("/../Resources/KeltoRuntime"));
    EXPECT_EQ(development, runtime);
}

TEST(RuntimeSessionEnvironmentTest, NodeCandidatesNeedExecuteBits) {
    QTemporaryDir tmp;
    const QString runtime = test::copyStandin(tmp.path());
    QDir().mkpath(runtime + QStringLiteral("/bin"));
    const QString wrapper = runtime + QStringLiteral("/bin/node");
    test::writeFile(wrapper, "#!/bin/sh\nexec /usr/bin/node \"$@\"\n");
    EXPECT_FALSE(bridge::isExecutable(wrapper));
    EXPECT_FALSE(bridge::isExecutable(runtime + QStringLiteral("/bin")));
    auto resolved = test::await(bridge::resolveInvocation(runtime, QStringLiteral("/nowhere"), &Clock::current()));
    ASSERT_TRUE(resolved);
    // Another node still answers, so the machine running this test needs one outside the runtime
    // folder.
    EXPECT_NE(resolved->executable, wrapper);

    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    resolved = test::await(bridge::resolveInvocation(runtime, QStringLiteral("/nowhere"), &Clock::current()));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->executable, wrapper);
    EXPECT_EQ(resolved->arguments(), (QStringList{runtime + QStringLiteral("/runtime/cli.js"), "bridge", "--stdin"}));
    EXPECT_EQ(resolved->arguments(true).last(), QStringLiteral("--kelto-warm"));
    // The runtime's own bin folder comes first, so its node wins there as well; the rest is a
    // fixed list without the inherited PATH.
    EXPECT_EQ(resolved->environment.value(QStringLiteral("PATH")),
              runtime + QStringLiteral("/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
    EXPECT_EQ(resolved->environment.value(QStringLiteral("KELTO_HOST_ROOT")), runtime);

    // A usable node is not enough: without the script to run there is no invocation.
    QFile::remove(runtime + QStringLiteral("/runtime/cli.js"));
    EXPECT_FALSE(test::await(bridge::resolveInvocation(runtime, QStringLiteral("/nowhere"), &Clock::current())));
}

}  // namespace
}  // namespace kelto
