#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/jorv/jorv_service_controller.h"
#include "app/jorv/process_jorv_transport.h"
#include "app/jorv/testing/jorv_testing.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// Base64 text of 32 bytes, the length activation accepts; 31 and 33 bytes are refused further
// down.
const QByteArray kKey = QByteArray(32, 'k').toBase64();

AccountStorageIdentity identity(const char* account = "acct-1") {
    return AccountStorageIdentity(QString::fromLatin1(account), QStringLiteral("zemtrel"),
                                  QStringLiteral("https://account.zemtrel.com"));
}

// A controller over a messenger whose native ends the test scripts.
struct ControllerFixture : ::testing::Test {
    // Built before the controller, so vaults are created in a temporary home.
    test::TempHome home;
    Messenger messenger;
    // The answer of "readOrCreate"; throw for a channel error.
    std::function<QCoro::Task<Json>(const Json&)> readKey = [](const Json&) -> QCoro::Task<Json> {
        co_return Json{{"key", kKey.toStdString()}, {"deviceId", "device-1"}};
    };
    std::vector<Json> systemCalls;
    Json scheduleAnswer = Json{{"status", "scheduled"}};
    bool scheduleFails = false;
    // Declared after the messenger and therefore destroyed before it, since the controller is
    // handed a plain pointer to it.
    std::unique_ptr<JorvServiceController> controller;
    QStringList statuses;
    std::vector<Json> events;

    ControllerFixture() {
        messenger.setHandler(ChannelSide::Host, QStringLiteral("kelto/jorv_keys"),
                             [this](const QString&, const Json& args) { return readKey(args); });
        messenger.setHandler(ChannelSide::Host, QStringLiteral("kelto/jorv_system"),
                             [this](const QString& method, const Json& args) -> QCoro::Task<Json> {
                                 Json call = args;
                                 // Method and arguments share one object, so a test can check both
                                 // on a single entry. The entry is stored before a scripted
                                 // failure is thrown.
                                 call["method"] = method.toStdString();
                                 systemCalls.push_back(call);
                                 if (method == QLatin1String("bind")) co_return Json{{"available", true}};
                                 if (scheduleFails) throw ChannelError(QStringLiteral("INVALID_NOTIFICATION"), {});
                                 co_return scheduleAnswer;
                             });
    }

    // Connects before any activation, so that "starting" is seen too. A second make replaces the
    // earlier controller, while statuses and events go on collecting.
    void make(JorvServiceController::Options options) {
        controller = std::make_unique<JorvServiceController>(&messenger, std::move(options));
        QObject::connect(controller.get(), &JorvServiceController::changed, [this] {
            // The signal may come without a new status; dropping repeats leaves a plain list of
            // transitions.
            if (statuses.isEmpty() || statuses.back() != controller->status()) statuses << controller->status();
        });
        QObject::connect(controller.get(), &JorvServiceController::events,
                         [this](const Json& e) { events.push_back(e); });
    }
    void useRuntime(const test::JorvRuntimeFolder& runtime) {
        const QString& path = runtime.path();
        // The launcher holds its own copy of the path, but the folder must outlive the service
        // because its directory is temporary.
        make({[path] { return ProcessJorvTransport::launch(path); }, {}});
    }
    int eventCount(const char* name) const {
        int n = 0;
        for (const Json& e : events) n += e.value("event", "") == name ? 1 : 0;
        return n;
    }
    QString vaultOf(const AccountStorageIdentity& id) const {
        // Resolves links and gives an empty string for a path that does not exist, so it is of use
        // only once activation has made the vault.
        return QFileInfo(home.path() + "/.local/share/WendrixFlutter/profiles/v2/" + id.key() + "/jorv")
            .canonicalFilePath();
    }
};

using FakeService = test::FakeJorvService;

// Gives the code alone when the failure has no message, otherwise "code: message".
QString failureCode(QCoro::Task<Json>&& task) {
    try {
        test::await(std::move(task));
    } catch (const Failure& failure) {
        return failure.toString();
    }
    return QStringLiteral("(no failure)");
}

// Signal 0 delivers nothing and just asks whether the process exists. An ended child still counts
// as present until it has been reaped.
bool processGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0; }

}  // namespace

TEST_F(ControllerFixture, ActivatesTheStandInAndEndsItOnSignOut) {
    test::JorvRuntimeFolder runtime;
    // Written before the activation, which is when the instances are asked for.
    runtime.control(Json{{"instances", Json::array({Json{{"id", "inst-1"}, {"title", "记账"}}})}});
    useRuntime(runtime);
    const auto id = identity();
    test::await(controller->activate(id, 7));
    EXPECT_EQ(statuses, (QStringList{"starting", "ready"}));
    EXPECT_EQ(dumpJson(controller->instances()), R"([{"id":"inst-1","title":"记账"}])");
    EXPECT_EQ(dumpJson(controller->available()), R"({"notifications":true,"sharing":true})");
    EXPECT_EQ(controller->scope(), id.key());

    const Json start = runtime.log().at(0)["start"];
    EXPECT_EQ(start["env"].size(), 2u);
    const auto init = runtime.logged(QStringLiteral("initialize"));
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0]["scope"], id.key().toStdString());
    EXPECT_EQ(init[0]["deviceId"], "device-1");
    EXPECT_EQ(init[0]["generation"], 7);
    EXPECT_EQ(init[0]["vaultPath"], vaultOf(id).toStdString());
    EXPECT_EQ(init[0]["vaultMode"], "700");
    // The digest is taken over the Base64 text, not over the 32 decoded bytes. It proves that the
    // right key arrived without the log having to hold it.
    EXPECT_EQ(init[0]["keyDigest"], QCryptographicHash::hash(kKey, QCryptographicHash::Sha256).toHex().toStdString());
    EXPECT_EQ(init[0]["host"]["nativeNotifications"], true);
    EXPECT_EQ(init[0]["host"]["kind"], "macos");
    // The key itself is nowhere in the log.
    EXPECT_FALSE(test::readFile(runtime.path() + "/standin-log.jsonl").contains(kKey));
    ASSERT_EQ(systemCalls.at(0)["method"], "bind");
    EXPECT_EQ(systemCalls.at(0)["scope"], id.key().toStdString());

    const qint64 pid = start["pid"].get<qint64>();
    // Events arrive later than the activation's end. Waiting for the first here keeps it apart
    // from the one that signing out causes.
    ASSERT_TRUE(test::spinUntil([&] { return eventCount("account.changed") == 1; }));
    // No identity means signing out: the service is shut down and the system channel is bound to
    // an empty scope.
    test::await(controller->activate(std::nullopt, 8));
    EXPECT_EQ(controller->status(), "signedOut");
    EXPECT_EQ(controller->scope(), std::nullopt);
    ASSERT_TRUE(test::spinUntil([&] { return eventCount("account.changed") == 2; }));
    EXPECT_EQ(runtime.logged(QStringLiteral("service.shutdown")).size(), 1u);
    // The process ends in its own time after the shutdown request, so its exit is waited for.
    EXPECT_TRUE(test::spinUntil([&] { return processGone(pid); }));
    EXPECT_EQ(systemCalls.back()["scope"], "");                          // unbound
    EXPECT_EQ(runtime.logged(QStringLiteral("initialize")).size(), 1u);  // signed out starts nothing
}

TEST_F(ControllerFixture, OfTwoQuickActivationsOnlyTheSecondStarts) {
    test::JorvRuntimeFolder runtime;
    useRuntime(runtime);
    auto first = controller->activate(identity("acct-1"), 1);
    // Started before the first is awaited, so it overtakes an activation that is still under way.
    auto second = controller->activate(identity("acct-2"), 2);
    test::await(std::move(first));
    test::await(std::move(second));
    EXPECT_EQ(controller->status(), "ready");
    const auto init = runtime.logged(QStringLiteral("initialize"));
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0]["scope"], identity("acct-2").key().toStdString());
    // The first may have started its service before it saw the second: it
    // ends it again.
    std::vector<qint64> pids;
    for (const Json& entry : runtime.log()) {
        // A process writes a "start" entry when it comes up, so these entries give the number of
        // services launched.
        if (entry.contains("start")) pids.push_back(entry["start"]["pid"].get<qint64>());
    }
    ASSERT_GE(pids.size(), 1u);
    const auto gone = [&] {
        int n = 0;
        for (qint64 pid : pids) n += processGone(pid) ? 1 : 0;
        return n;
    };
    // One service must stay alive whichever way the race went: with one process none is gone, with
    // two exactly one is.
    EXPECT_TRUE(test::spinUntil([&] { return gone() == int(pids.size()) - 1; }));
    test::await(controller->shutdown());
    // The shutdown ends the survivor as well, so no process is left behind.
    EXPECT_TRUE(test::spinUntil([&] { return gone() == int(pids.size()); }));
}

// Neither a polite close nor a time-out can end these services: the clock
// is a manual one nobody advances, and a close's "service.shutdown" line is
// never taken.
TEST_F(ControllerFixture, AServiceOvertakenWhileItStartsIsEndedAtOnce) {
    test::ScopedManualClock clock;
    FakeService first;
    FakeService second;
    first.wire->holdSends = JorvCompleter<bool>();
    JorvCompleter<bool> started;
    int launches = 0;
    make({[&]() -> QCoro::Task<std::unique_ptr<JorvTransport>> {
              if (++launches == 1) {
                  // Holds the first launch open until the test releases it, while the second
                  // launch goes straight through.
                  auto starting = started.wait();
                  co_await starting;
                  auto launching = first.launcher()();
                  co_return co_await launching;
              }
              auto launching = second.launcher()();
              co_return co_await launching;
          },
          {}});
    // Not awaited: it is stuck in its launch while the second activation runs to the end.
    auto overtaken = controller->activate(identity("acct-1"), 1);
    test::await(controller->activate(identity("acct-2"), 2));
    ASSERT_EQ(controller->status(), "ready");
    ASSERT_EQ(launches, 2);

    // Now the first launch delivers its transport to an activation that is no longer the current
    // one.
    started.complete(true);
    test::await(std::move(overtaken));
    // The flag is set by the transport's destructor, so this checks that the unwanted service was
    // let go and not merely left unused.
    EXPECT_TRUE(test::spinUntil([&] { return first.wire->released; }, 2000));
    // The fake records a line before it holds it, so an empty list means that neither "initialize"
    // nor "service.shutdown" was tried.
    EXPECT_TRUE(first.wire->sent.empty());
    EXPECT_EQ(controller->status(), "ready");
    first.wire->holdSends->complete(true);
}

// The failed service never takes its "service.shutdown" line, so its close
// lasts the whole second it may wait for it.
TEST_F(ControllerFixture, TheRetryAndShutdownWaitForAFailedServicesClose) {
    test::ScopedManualClock clock;
    // One round retries the activation, the other shuts down; either has to wait for the same
    // unfinished close.
    for (const bool retry : {true, false}) {
        FakeService failing;
        // A number is no valid instance, so the activation fails after the service has started and
        // there is something to close.
        failing.instances = Json::array({3});
        JorvCompleter<bool> held;
        // The fake's own answers are kept and called first, so the service still gets as far as
        // its bad list.
        const auto answer = failing.wire->onSend;
        failing.wire->onSend = [&, answer](const Json& line) {
            answer(line);
            // The fake looks at holdSends right after this callback, so the shutdown line itself
            // is the one that hangs.
            if (line.value("method", "") == "service.shutdown") failing.wire->holdSends = held;
        };
        FakeService next;
        int launches = 0;
        make({[&]() -> QCoro::Task<std::unique_ptr<JorvTransport>> {
                  auto launching = (++launches == 1 ? failing : next).launcher()();
                  co_return co_await launching;
              },
              {}});
        // Returns with the status "failed" although the close of the failed service is still going
        // on.
        test::await(controller->activate(identity(), 1));
        ASSERT_EQ(controller->status(), "failed") << retry;
        ASSERT_EQ(failing.wire->requests("service.shutdown").size(), 1u) << retry;

        auto going = retry ? controller->activate(identity(), 2) : controller->shutdown();
        // Gives the event loop a chance to go on too early. With the clock standing still, neither
        // a launch nor a close may happen.
        test::spinFor(20);
        EXPECT_FALSE(going.isReady()) << retry;
        EXPECT_EQ(launches, 1) << retry;
        EXPECT_FALSE(failing.wire->closed) << retry;

        // Ends the wait for the shutdown write. The old transport is closed first, and then the
        // retry launches the second service.
        clock->advance(JorvClient::kShutdownReplyMs);
        test::await(std::move(going));
        EXPECT_TRUE(failing.wire->closed) << retry;
        EXPECT_EQ(launches, retry ? 2 : 1) << retry;
        EXPECT_EQ(controller->status(), retry ? "ready" : "stopped") << retry;
        // Releases the write that still hangs, so that nothing waits on it beyond this round.
        held.complete(true);
        test::await(controller->shutdown());
        // The launcher refers to locals of this round, so the controller has to go before they do.
        controller.reset();
    }
}

TEST_F(ControllerFixture, BrokenOutputStopsTheServiceForTheUser) {
    struct Case {
        const char* name;
        Json control;
        Json output;
        QString callFailure;
    };
    // The first three break the stream: a line one unit over the cap, JSON that is not an object,
    // and a byte that UTF-8 does not allow. The last one ends the process instead, which the
    // waiting call sees as SERVICE_CLOSED rather than SERVICE_FAILED.
    const std::vector<Case> cases = {
        {"over the cap", Json::object(),
         Json{{"repeat", {{"text", "x"}, {"count", ProcessJorvTransport::kMaxLineUnits + 1}}}}, "SERVICE_FAILED"},
        {"an array", Json::object(), Json{{"lines", Json::array({"[1]"})}}, "SERVICE_FAILED"},
        {"bad UTF-8", Json::object(), Json{{"bytes", QByteArray("\xFF\n").toBase64().toStdString()}}, "SERVICE_FAILED"},
        {"exit mid-call", Json{{"rules", {{"standin.emit", {{"mode", "exit"}}}}}}, Json::object(), "SERVICE_CLOSED"},
    };
    for (const auto& c : cases) {
        test::JorvRuntimeFolder runtime;
        useRuntime(runtime);
        test::await(controller->activate(identity(), 1));
        ASSERT_EQ(controller->status(), "ready") << c.name;
        // Written once the service is ready, so the start itself is not disturbed.
        runtime.control(c.control);
        EXPECT_EQ(failureCode(controller->call(QStringLiteral("standin.emit"), c.output)), c.callFailure) << c.name;
        // The call can fail before the controller has changed its status, so the status is waited
        // for separately.
        ASSERT_TRUE(test::spinUntil([&] { return controller->status() == "failed"; }, 60000)) << c.name;
        EXPECT_EQ(controller->message(), "应用运行服务已停止，请重试。") << c.name;
        EXPECT_EQ(controller->instances().size(), 0u);
        // After a failure calls are refused until an activation succeeds again.
        EXPECT_EQ(failureCode(controller->call(QStringLiteral("apps.list"))), "SESSION_UNAVAILABLE");
        // The retry starts a fresh service.
        test::await(controller->activate(identity(), 1));
        EXPECT_EQ(controller->status(), "ready") << c.name;
        test::await(controller->shutdown());
        controller.reset();
    }
}

TEST_F(ControllerFixture, BadKeysAndMissingPartsFailTheActivation) {
    test::ScopedManualClock clock;
    // A case without a key reader uses the default one, and bundled set to false launches from a
    // folder that has no node.
    struct Case {
        const char* name;
        std::function<QCoro::Task<Json>(const Json&)> readKey;
        bool bundled;
        Json instances;
        QString message;
    };
    const auto answer = [](const Json& value) {
        return [value](const Json&) -> QCoro::Task<Json> { co_return value; };
    };
    const QString generic = QStringLiteral("无法启动应用服务，请检查钥匙串或安装包后重试。");
    // A wrong key length, an empty device id or no answer is reported as KEY_UNAVAILABLE. Text
    // that is not Base64 and a channel error give the general message instead.
    const std::vector<Case> cases = {
        {"31 bytes", answer(Json{{"key", QByteArray(31, 'k').toBase64().toStdString()}, {"deviceId", "d"}}), true,
         Json::array(), "KEY_UNAVAILABLE"},
        {"33 bytes", answer(Json{{"key", QByteArray(33, 'k').toBase64().toStdString()}, {"deviceId", "d"}}), true,
         Json::array(), "KEY_UNAVAILABLE"},
        {"empty device", answer(Json{{"key", kKey.toStdString()}, {"deviceId", ""}}), true, Json::array(),
         "KEY_UNAVAILABLE"},
        {"no answer", answer(Json()), true, Json::array(), "KEY_UNAVAILABLE"},
        {"not Base64", answer(Json{{"key", "not*base64!"}, {"deviceId", "d"}}), true, Json::array(), generic},
        {"channel error",
         [](const Json&) -> QCoro::Task<Json> { throw ChannelError(QStringLiteral("keychain_unavailable"), {}); }, true,
         Json::array(), generic},
        {"no node", nullptr, false, Json::array(), "JORV_NOT_BUNDLED: 当前应用包未包含 JORV 运行服务。"},
        {"bad library", nullptr, true, Json::array({Json{{"id", "a"}}, 3}), "INVALID_LIBRARY"},
    };
    for (const auto& c : cases) {
        if (c.readKey) readKey = c.readKey;
        FakeService service;
        service.instances = c.instances;
        JorvServiceController::Launcher launch = service.launcher();
        if (!c.bundled) {
            launch = []() -> QCoro::Task<std::unique_ptr<JorvTransport>> {
                // Lives in the coroutine's frame, so the folder stays on disk until the launch has
                // been awaited.
                test::JorvRuntimeFolder runtime(false, true);
                auto launching = ProcessJorvTransport::launch(runtime.path());
                co_return co_await launching;
            };
        }
        make({launch, {}});
        // The list belongs to the fixture and would otherwise still hold the transitions of the
        // previous case.
        statuses.clear();
        test::await(controller->activate(identity(), 1));
        EXPECT_EQ(controller->status(), "failed") << c.name;
        EXPECT_EQ(controller->message().value_or("(none)"), c.message) << c.name;
        EXPECT_EQ(statuses, (QStringList{"starting", "failed"})) << c.name;
        controller.reset();
        // Puts the good reader back for the cases that bring none of their own.
        readKey = answer(Json{{"key", kKey.toStdString()}, {"deviceId", "device-1"}});
    }

    // Eight seconds of silence from the key channel.
    JorvCompleter<Json> never;
    readKey = [never](const Json&) -> QCoro::Task<Json> {
        auto waiting = never.wait();
        co_return co_await waiting;
    };
    FakeService service;
    make({service.launcher(), {}});
    auto activating = controller->activate(identity(), 1);
    // Lets the activation reach the key request and start its timer. Advancing the clock before
    // that would not count towards the time-out.
    test::spinFor(20);
    clock->advance(JorvServiceController::kKeyTimeoutMs - 1);
    test::spinFor(20);
    EXPECT_EQ(controller->status(), "starting");
    clock->advance(1);
    test::await(std::move(activating));
    EXPECT_EQ(controller->message(), "KEY_TIMEOUT");
    // The key comes before the first request, so nothing was written to the service.
    EXPECT_TRUE(service.wire->sent.empty());
    never.complete(Json());  // the silent read ends with the test
}

TEST_F(ControllerFixture, ShutdownFailsPendingCallsAndLateRepliesAreSessionChanged) {
    test::ScopedManualClock clock;
    FakeService service;
    make({service.launcher(), {}});
    test::await(controller->activate(identity(), 1));
    ASSERT_EQ(controller->status(), "ready");
    EXPECT_EQ(dumpJson(controller->available()), R"({"sharing":true,"odd":false})");

    // Two calls are open at the shutdown: this one gets its reply just before, the other gets
    // none.
    auto answered = controller->call(QStringLiteral("apps.open"), Json{{"instanceId", "a"}});
    auto pending = controller->call(QStringLiteral("session.close"));
    const auto open = service.wire->requests(QStringLiteral("apps.open"));
    ASSERT_EQ(open.size(), 1u);
    service.reply(open[0], Json{{"sessionId", "s"}});  // received, not yet handed over
    auto stopping = controller->shutdown();
    // Checked before anything is awaited: the status changes inside the shutdown call itself, not
    // at its end.
    EXPECT_EQ(controller->status(), "stopped");
    test::await(std::move(stopping));
    // The reply was in time, but its session has ended, so the value is withheld. The call without
    // a reply fails with the closing client instead.
    EXPECT_EQ(failureCode(std::move(answered)), "SESSION_CHANGED");
    EXPECT_EQ(failureCode(std::move(pending)), "SERVICE_CLOSED");
    EXPECT_TRUE(service.wire->closed);
    EXPECT_EQ(service.wire->requests(QStringLiteral("service.shutdown")).size(), 1u);
    EXPECT_EQ(failureCode(controller->call(QStringLiteral("apps.list"))), "SESSION_UNAVAILABLE");
    // One event comes from the activation and one from the shutdown.
    ASSERT_TRUE(test::spinUntil([&] { return eventCount("account.changed") == 2; }));
}

TEST_F(ControllerFixture, CallsTimeOutAfterTheirMethodsTime) {
    test::ScopedManualClock clock;
    FakeService service;
    make({service.launcher(), {}});
    test::await(controller->activate(identity(), 1));
    auto open = controller->call(QStringLiteral("apps.open"));
    auto backup = controller->call(QStringLiteral("maintenance.backup"));
    clock->advance(JorvServiceController::kCallTimeoutMs);
    EXPECT_EQ(failureCode(std::move(open)), "RESULT_UNKNOWN: 请求结果尚未确认，请重新查询。");
    // The two calls began at the same moment. With the 30,000 and 300,000 ms checked below, the
    // backup has now waited 30,000 + 269,999 = 299,999 ms, one short of its limit.
    clock->advance(JorvServiceController::kLongCallTimeoutMs - JorvServiceController::kCallTimeoutMs - 1);
    test::spinFor(20);
    // Still a single line: a long wait does not make the controller send the request again.
    EXPECT_EQ(service.wire->requests(QStringLiteral("maintenance.backup")).size(), 1u);
    clock->advance(1);
    EXPECT_EQ(failureCode(std::move(backup)), "RESULT_UNKNOWN: 请求结果尚未确认，请重新查询。");
    for (const char* method : {"jorv_deliver", "acceptance.check", "studio.preview", "maintenance.restore"})
        EXPECT_EQ(JorvServiceController::timeoutFor(QString::fromLatin1(method)), 300'000) << method;
    EXPECT_EQ(JorvServiceController::timeoutFor(QStringLiteral("guest.call")), 30'000);
}

TEST_F(ControllerFixture, MaintenanceChecksItsAnswer) {
    FakeService service;
    make({service.launcher(), {}});
    test::await(controller->activate(identity(), 1));
    Json answer = Json{{"state", "succeeded"},
                       {"operation", "backup"},
                       {"encrypted", true},
                       {"activeVaultChanged", false},
                       {"path", "/tmp/b"}};
    // Scripts the service's answer for one maintenance run and returns how it ended. The reply is
    // copied into the callback, which stays installed after this function returns.
    const auto run = [&](const QString& operation, const Json& reply) {
        service.wire->onSend = [&service, reply](const Json& line) {
            if (QString::fromStdString(line.value("method", "")).startsWith("maintenance.")) service.reply(line, reply);
        };
        return failureCode(controller->maintain(operation, QStringLiteral("/tmp/b")));
    };
    EXPECT_EQ(run(QStringLiteral("backup"), answer), "(no failure)");
    const auto sent = service.wire->requests(QStringLiteral("maintenance.backup"));
    ASSERT_EQ(sent.size(), 1u);
    // Compared without printing: the key never reaches test output.
    EXPECT_TRUE(dumpJson(sent[0]["params"]) == R"({"destination":"/tmp/b","key":")" + kKey.toStdString() + "\"}");
    // Differs from the accepted answer in one member: a success that reports a change to the
    // active vault must not pass.
    Json changedVault = answer;
    changedVault["activeVaultChanged"] = true;
    EXPECT_EQ(run(QStringLiteral("backup"), changedVault), "INVALID_MAINTENANCE_RESULT");
    EXPECT_EQ(run(QStringLiteral("restore"), answer), "INVALID_MAINTENANCE_RESULT");  // another operation
    // Refused because of its name, whatever the service would answer.
    EXPECT_EQ(run(QStringLiteral("delete"), answer), "MAINTENANCE_METHOD_DENIED");
}

TEST_F(ControllerFixture, NativeNotificationsAreClaimedScheduledAndCompleted) {
    FakeService service;
    make({service.launcher(), {}});
    test::await(controller->activate(identity(), 1));
    Json claim = Json{{"id", "n1"}, {"instanceId", "a"}, {"title", "t"}, {"body", "b"}};
    // The way of a notification: the event names a request, the controller claims it from the
    // service, schedules the claimed content on the system channel and reports the outcome back.
    service.wire->onSend = [&](const Json& line) {
        const std::string method = line.value("method", "");
        if (method == "notifications.nativeClaim") service.reply(line, claim);
        if (method == "notifications.nativeComplete") service.reply(line, nullptr);
    };
    const auto completions = [&] { return service.wire->requests(QStringLiteral("notifications.nativeComplete")); };
    struct Case {
        Json answer;
        bool fails;
        const char* status;
    };
    // An answer without a status and a channel error are both reported as "failed", so the service
    // hears back in each case.
    for (const Case& c : {Case{Json{{"status", "scheduled"}}, false, "scheduled"},
                          Case{Json::object(), false, "failed"}, Case{Json(), true, "failed"}}) {
        scheduleAnswer = c.answer;
        scheduleFails = c.fails;
        // The recorded lines pile up over the cases, so each one waits for a single completion
        // more than before.
        const size_t before = completions().size();
        service.wire->push(Json{{"event", "native.notification"}, {"value", {{"requestRef", "r1"}}}});
        ASSERT_TRUE(test::spinUntil([&] { return completions().size() == before + 1; }));
        EXPECT_EQ(dumpJson(completions().back()["params"]),
                  R"({"requestRef":"r1","status":")" + std::string(c.status) + "\"}");
    }
    // Left by the last case, whose scheduling failed: the fixture stores the call before it
    // throws.
    const Json schedule = systemCalls.back();
    EXPECT_EQ(schedule["method"], "notifications.schedule");
    EXPECT_EQ(schedule["id"], "n1");
    // The claim holds no scope; the controller adds that of the active account.
    EXPECT_EQ(schedule["scope"], identity().key().toStdString());
    EXPECT_EQ(service.wire->requests(QStringLiteral("notifications.nativeClaim")).back()["params"]["requestRef"], "r1");

    // Opened notifications of this scope only.
    for (const auto& scope : {identity("other").key(), identity().key()}) {
        test::await(messenger.send(ChannelSide::Host, QStringLiteral("kelto/jorv_system"),
                                   QStringLiteral("notification.open"),
                                   Json{{"scope", scope.toStdString()}, {"instanceId", "a"}, {"id", "n1"}}));
    }
    ASSERT_TRUE(test::spinUntil([&] { return eventCount("notification.open") == 1; }));
    // Leaves time for a second event to turn up before the count is checked again.
    test::spinFor(20);
    EXPECT_EQ(eventCount("notification.open"), 1);
}

TEST_F(ControllerFixture, ManagedWorkspacesLieInsideTheVaultsApps) {
    FakeService service;
    make({service.launcher(), {}});
    // No account is active yet, so there is no vault for a path to lie in.
    EXPECT_FALSE(controller->isManagedWorkspace(home.path()));
    test::await(controller->activate(identity(), 1));
    const QString vault = vaultOf(identity());
    QDir().mkpath(vault + "/apps/one");
    // Begins with the same letters as "apps", which a plain comparison of path beginnings would
    // take for a match.
    QDir().mkpath(vault + "/apps2");
    QFile::link(vault + "/apps/one", home.path() + "/link-in");
    QFile::link(vault + "/apps2", home.path() + "/link-out");
    // Links are judged by their target: this one lies outside the vault but leads into it.
    EXPECT_TRUE(controller->isManagedWorkspace(home.path() + "/link-in"));
    EXPECT_TRUE(controller->isManagedWorkspace(vault + "/apps"));
    // A path that does not exist yet must be placed correctly too.
    EXPECT_TRUE(controller->isManagedWorkspace(vault + "/apps/not-made-yet"));
    EXPECT_FALSE(controller->isManagedWorkspace(home.path() + "/link-out"));
    EXPECT_FALSE(controller->isManagedWorkspace(vault + "/apps2"));
    // The vault is the parent of the managed folder and does not itself count.
    EXPECT_FALSE(controller->isManagedWorkspace(vault));
}
