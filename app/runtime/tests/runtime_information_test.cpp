#include <gtest/gtest.h>

#include <QDir>

#include "app/runtime/runtime_session_controller.h"
#include "app/runtime/tests/runtime_command_fixture.h"
#include "engine/json_read.h"

using namespace kelto;

using test::account;
using test::CommandFixture;

namespace {

// The token does not enter the scope key while an owner and a base address are given, so a steered
// load shares its scope with a plain account() load of the same owner.
RuntimeAccountAccess steered(const char* scenario) {
    RuntimeAccountAccess access = account();
    access.accessToken = QString::fromLatin1(scenario);
    return access;
}

struct PendingLoad {
    // The outer optional stays empty until the load ends; the inner one is the load's answer,
    // empty when it gave nothing.
    std::optional<std::optional<RuntimeInfo>> result;
    QCoro::Task<void> task;
};

void startLoad(RuntimeSessionController& c, PendingLoad& load, RuntimeAccountAccess access, QString owner) {
    // The lambda captures nothing and takes everything as parameters: those live in the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement. `c` and `load` are still references and must outlive the task.
    load.task = [](RuntimeSessionController& c, PendingLoad& load, RuntimeAccountAccess access,
                   QString owner) -> QCoro::Task<void> {
        auto loading = c.loadRuntimeInfo(std::move(access), std::move(owner));
        load.result.emplace(co_await loading);
    }(c, load, std::move(access), std::move(owner));
}

}  // namespace

TEST(RuntimeInformationTest, ReadsTheAnswerAndItsRequest) {
    CommandFixture f;
    const auto info = f.drive(f.controller->loadRuntimeInfo(account(), QStringLiteral("owner-a")));
    ASSERT_TRUE(info);
    EXPECT_EQ(f.lastRequest().toStdString(),
              R"({"command":"runtime_info","model":"auto","includeLocalCapabilities":true,"protocol_version":1})");
    EXPECT_EQ(info->contextWindow, 128000);
    // The nameless choice is dropped; "auto" counts as available; m1 takes
    // its deployment's levels from the catalog snapshot.
    ASSERT_EQ(info->models.size(), 2);
    EXPECT_TRUE(info->models[0].available);
    EXPECT_EQ(info->models[1].value, "m1");
    EXPECT_FALSE(info->models[1].available);
    EXPECT_EQ(info->models[1].reasoningLevels, (QStringList{"low", "high"}));
    EXPECT_EQ(info->defaultModel, "m1");

    // The first load's snapshot for this owner does not fill in the levels missing from this
    // answer.
    const auto bare =
        f.drive(f.controller->loadRuntimeInfo(steered("scenario:no-snapshot"), QStringLiteral("owner-a")));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->contextWindow, 16000);
    EXPECT_EQ(bare->models[1].reasoningLevels, std::nullopt);

    // Anything but a "runtime_info" answer gives nothing.
    EXPECT_FALSE(f.drive(f.controller->loadRuntimeInfo(steered("scenario:non-json"), QString()), 100));
    EXPECT_FALSE(f.drive(f.controller->loadRuntimeInfo(steered("scenario:exit-1"), QString())));
}

TEST(RuntimeInformationTest, ConcurrentLoadsShareOneProcessUntilAnAbort) {
    CommandFixture f;
    auto& c = *f.controller;
    PendingLoad first, second;
    startLoad(c, first, account(), QStringLiteral("owner-a"));
    startLoad(c, second, account(), QStringLiteral("owner-a"));
    // QCoro tasks start at once, so both loads have already run to their first wait and the second
    // has joined the first.
    EXPECT_EQ(c.runtimeInformation().pendingLoads(), 1);
    ASSERT_TRUE(test::spinUntil([&] { return first.result && second.result; }));
    ASSERT_TRUE(*first.result);
    ASSERT_TRUE(*second.result);
    EXPECT_EQ(f.startedCount(), 1);
    EXPECT_EQ(c.runtimeInformation().pendingLoads(), 0);

    // A stop of everything while a load is pending: it gives nothing, and
    // the next load starts a process of its own.
    PendingLoad stale, fresh;
    startLoad(c, stale, account(), QStringLiteral("owner-a"));
    c.abort();
    EXPECT_EQ(c.runtimeInformation().pendingLoads(), 0);
    startLoad(c, fresh, account(), QStringLiteral("owner-a"));
    ASSERT_TRUE(test::spinUntil([&] { return stale.result && fresh.result; }));
    EXPECT_FALSE(*stale.result);
    EXPECT_TRUE(*fresh.result);
    // One process for the shared pair, one for the aborted load and one for the fresh load.
    EXPECT_EQ(f.startedCount(), 3);

    // Finished loads are never reused.
    EXPECT_TRUE(f.drive(c.loadRuntimeInfo(account(), QStringLiteral("owner-a"))));
    EXPECT_EQ(f.startedCount(), 4);
}

TEST(RuntimeInformationTest, AnswersWithoutASnapshotClearOnlyTheirOwnScope) {
    CommandFixture f;
    auto& c = *f.controller;
    const AccountServiceSettings settings = AccountServiceSettings::defaults();
    const auto scopeOf = [&](const char* owner) {
        const RuntimeAccountAccess a = account();
        return RuntimeInformationCache::scopeKey(a.accessToken, a.apiKey, a.baseUrl, QString::fromLatin1(owner),
                                                 settings);
    };
    ASSERT_TRUE(f.drive(c.loadRuntimeInfo(account(), QStringLiteral("owner-a"))));
    ASSERT_TRUE(c.runtimeInformation().snapshot());
    EXPECT_EQ(c.runtimeInformation().snapshotScope(), scopeOf("owner-a"));
    EXPECT_EQ(jsonread::string((*c.runtimeInformation().snapshot())["gateway"], "defaultModel"), "m1");

    // owner-b's answer has no snapshot, but the stored one belongs to owner-a and stays; the next
    // load's owner is trimmed to owner-a and clears it.
    ASSERT_TRUE(f.drive(c.loadRuntimeInfo(steered("scenario:no-snapshot"), QStringLiteral("owner-b"))));
    EXPECT_TRUE(c.runtimeInformation().snapshot());
    ASSERT_TRUE(f.drive(c.loadRuntimeInfo(steered("scenario:no-snapshot"), QStringLiteral(" owner-a "))));
    EXPECT_FALSE(c.runtimeInformation().snapshot());

    ASSERT_TRUE(f.drive(c.loadRuntimeInfo(account(), QStringLiteral("owner-b"))));
    EXPECT_EQ(c.runtimeInformation().snapshotScope(), scopeOf("owner-b"));
    c.abort();
    EXPECT_FALSE(c.runtimeInformation().snapshot());
}

TEST(RuntimeInformationTest, ScopeKeysAndSnapshotFreshness) {
    const AccountServiceSettings settings = AccountServiceSettings::defaults();
    // A blank owner counts as none, so the key falls back to the token and the API key, with null
    // for each value not given.
    EXPECT_EQ(RuntimeInformationCache::scopeKey(QStringLiteral("t"), std::nullopt, std::nullopt, QStringLiteral("  "),
                                                settings),
              R"(["token:t","key:null",null])");
    EXPECT_EQ(RuntimeInformationCache::scopeKey(QStringLiteral("t"), QStringLiteral("k"),
                                                QStringLiteral("http://127.0.0.1:9/"), QStringLiteral(" o "), settings),
              R"(["account:o","http://127.0.0.1:9/"])");

    RuntimeInformationCache cache;
    const qint64 now = 1'700'000'000'000;
    // The age is 1,799,999 ms here, the last fresh millisecond; at now + 1 it reaches 1,800,000 ms
    // and the snapshot is old.
    cache.storeSnapshot(Json{{"fetchedAt", now - 1'799'999}}, QStringLiteral("s"));
    EXPECT_TRUE(cache.freshSnapshot(QStringLiteral("s"), now));
    EXPECT_FALSE(cache.freshSnapshot(QStringLiteral("other"), now));
    EXPECT_FALSE(cache.freshSnapshot(QStringLiteral("s"), now + 1));
    // A fetch time after now (the clock went back) counts as old.
    EXPECT_FALSE(cache.freshSnapshot(QStringLiteral("s"), now - 1'800'000));
    // Age 0 would be fresh, but a fetch time stored as a floating-point number is not accepted.
    cache.storeSnapshot(Json{{"fetchedAt", double(now)}}, QStringLiteral("s"));
    EXPECT_FALSE(cache.freshSnapshot(QStringLiteral("s"), now));
}

TEST(RuntimeInformationTest, AnAvailableCatalogPreparesTheNextRun) {
    CommandFixture f(/*prewarm=*/true);
    ASSERT_TRUE(f.drive(f.controller->loadRuntimeInfo(account(), QStringLiteral("owner-a"))));
    EXPECT_FALSE(f.controller->warmPool().isPreparing() || f.controller->warmPool().hasProcess());
    const auto info = f.drive(f.controller->loadRuntimeInfo(steered("scenario:catalog"), QStringLiteral("owner-a")));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->catalogAvailable);
    // The load only begins the preparation, so the process may appear after the answer.
    EXPECT_TRUE(test::spinUntil([&] { return f.controller->warmPool().hasProcess(); }));
}
