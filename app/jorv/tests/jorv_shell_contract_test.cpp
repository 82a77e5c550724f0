// What the shell relies on of its Jorv service port, asked of the recording
// fake the shell's tests use and of the real service session on the
// stand-in alike, so the fake cannot promise what the service does not keep.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "app/jorv/jorv_shell_factory.h"
#include "app/jorv/jorv_shell_service.h"
#include "app/jorv/process_jorv_transport.h"
#include "app/jorv/testing/jorv_testing.h"
#include "app/shell/testing/recording_jorv.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// The second and third arguments never vary, so two identities made here differ by account alone,
// and the tests tell them apart by key().
AccountStorageIdentity identity(const char* account) {
    return AccountStorageIdentity(QString::fromLatin1(account), QStringLiteral("zemtrel"),
                                  QStringLiteral("https://account.zemtrel.com"));
}

// One implementation of the port under test.
class Subject {
public:
    virtual ~Subject() = default;
    virtual JorvFactory& factory() = 0;
    // The log of the neighbours the factory does not make itself.
    virtual const QStringList& restLog() const = 0;
};

// The recording fake is both the factory under test and its own neighbours, so the rest log is
// simply the fake's log.
class FakeSubject final : public Subject {
public:
    JorvFactory& factory() override { return m_jorv; }
    const QStringList& restLog() const override { return *m_jorv.log; }
    // Not part of Subject: SetUp reaches the fake through it to script the service's answers,
    // which the real service gives by itself.
    test::RecordingJorv& jorv() { return m_jorv; }

private:
    test::RecordingJorv m_jorv;
};

// The real factory, launching its process from a test runtime folder. The parts it does not build
// itself come from a recording fake, whose log shows what was passed on.
class RealSubject final : public Subject {
public:
    RealSubject() {
        // Answers the request for keys at once with fixed values: 32 bytes of 'k' in Base64 and
        // one device id. It is set before the factory exists, so no request can come too early.
        m_messenger.setHandler(
            ChannelSide::Host, QStringLiteral("kelto/jorv_keys"), [](const QString&, const Json&) -> QCoro::Task<Json> {
                co_return Json{{"key", QByteArray(32, 'k').toBase64().toStdString()}, {"deviceId", "device-1"}};
            });
        auto rest = std::make_unique<test::RecordingJorv>();
        // Taken before the move below hands ownership to the factory. The pointer is therefore
        // good only while m_factory lives.
        m_rest = rest.get();
        JorvServiceController::Options options;
        // The path is copied into the launch callback, which so holds no reference to this object.
        const QString folder = m_runtime.path();
        options.launch = [folder] { return ProcessJorvTransport::launch(folder); };
        m_factory = std::make_unique<JorvShellFactory>(&m_messenger, std::move(options), std::move(rest));
    }
    JorvFactory& factory() override { return *m_factory; }
    const QStringList& restLog() const override { return *m_rest->log; }

private:
    // Members go in reverse order: the factory first, then the messenger it points to, then the
    // runtime folder it launches from, and this home last.
    test::TempHome m_home;
    test::JorvRuntimeFolder m_runtime;
    Messenger m_messenger;
    test::RecordingJorv* m_rest = nullptr;
    std::unique_ptr<JorvShellFactory> m_factory;
};

using SubjectMaker = std::function<std::unique_ptr<Subject>()>;

// The parameter is a name and a maker. Each test body runs once for each implementation, on a
// subject built fresh in SetUp.
class JorvPortContract : public ::testing::TestWithParam<std::pair<const char*, SubjectMaker>> {
protected:
    void SetUp() override {
        subject = GetParam().second();
        service = subject->factory().makeService();
        // Set before any test activates the service, so the event counts start from the first
        // change.
        service->setEventHandler([this](const Json& event) { events.push_back(event); });
        // The fake has no process to ask, so its answer to "apps.list" is the very list
        // instances() returns, which the first test compares. Other methods get an empty object.
        if (auto* fake = dynamic_cast<FakeSubject*>(subject.get())) {
            fake->jorv().service->answer = [fake](const QString& method, const Json&) {
                return method == "apps.list" ? fake->jorv().service->instances() : Json::object();
            };
        }
    }
    void TearDown() override {
        // The process ends before the clock it waits on goes.
        if (service) test::await(service->shutdown());
        // The service goes before the subject, which owns the messenger and runtime folder its
        // factory was given.
        service.reset();
        subject.reset();
    }

    // An event without an "event" field reads as an empty string and matches no name asked for
    // here.
    int eventCount(const char* name) const {
        int n = 0;
        for (const Json& event : events) n += event.value("event", "") == name ? 1 : 0;
        return n;
    }
    // Waits for the status to leave "starting", not to reach "ready", so a start that fails
    // returns false without using up the time limit. A status still "signedOut" ends the wait too,
    // so activate has to move it on promptly.
    bool becomesReady() {
        return test::spinUntil([this] { return service->status() != "starting"; }, 30000) &&
               service->status() == "ready";
    }
    // True only for a Failure with the code SESSION_UNAVAILABLE. A call that succeeds or fails
    // with another code gives false, and an exception of another type escapes and fails the test.
    static bool callFails(JorvServicePort& port) {
        try {
            test::await(port.call("apps.list", Json::object()));
            return false;
        } catch (const Failure& failure) {
            return failure.code() == "SESSION_UNAVAILABLE";
        }
    }

    // Armed timers (call and key time-outs) never fire on their own.
    test::ScopedManualClock clock;
    std::unique_ptr<Subject> subject;
    std::unique_ptr<JorvServicePort> service;
    // Filled through the handler's captured this. TearDown drops the service before the fixture's
    // members go, so the handler does not outlive the list.
    std::vector<Json> events;
};

TEST_P(JorvPortContract, AnIdentityBringsTheServiceUpOnItsScopeAndNoneSignsOut) {
    EXPECT_EQ(service->status(), "signedOut");
    EXPECT_EQ(service->scope(), "");
    EXPECT_EQ(service->instances(), Json::array());
    EXPECT_TRUE(callFails(*service));

    service->activate(identity("a"), 1);
    ASSERT_TRUE(becomesReady());
    EXPECT_EQ(service->scope(), identity("a").key());
    // The library list may follow "ready" by a moment.
    ASSERT_TRUE(test::spinUntil([this] { return !service->instances().empty(); }));
    const Json instances = service->instances();
    ASSERT_TRUE(instances.is_array());
    for (const Json& instance : instances) EXPECT_TRUE(instance.value("id", Json()).is_string());
    EXPECT_EQ(test::await(service->call("apps.list", Json::object())), instances);
    ASSERT_TRUE(test::spinUntil([this] { return eventCount("account.changed") == 1; }));

    // Status, scope and list are checked right after this call without spinning, so signing out
    // has to clear them before activate returns. Only the event may come later.
    service->activate(std::nullopt, 2);
    EXPECT_EQ(service->status(), "signedOut");
    EXPECT_EQ(service->scope(), "");
    EXPECT_EQ(service->instances(), Json::array());
    EXPECT_TRUE(callFails(*service));
    ASSERT_TRUE(test::spinUntil([this] { return eventCount("account.changed") == 2; }));
}

TEST_P(JorvPortContract, OfTwoQuickActivationsTheLaterHolds) {
    service->activate(identity("a"), 1);
    // Nothing is awaited between the two activations, so the second arrives while the first may
    // still be starting. The scope must end as b's, yet both changes are announced.
    service->activate(identity("b"), 2);
    ASSERT_TRUE(becomesReady());
    EXPECT_EQ(service->scope(), identity("b").key());
    // The result is ignored on purpose: the check below then reports the count actually reached,
    // such as 1 instead of 2.
    test::spinUntil([this] { return eventCount("account.changed") == 2; });
    EXPECT_EQ(eventCount("account.changed"), 2);
}

TEST_P(JorvPortContract, ShutdownStopsTheServiceAndTellsTheAccountChanged) {
    service->activate(identity("a"), 1);
    ASSERT_TRUE(becomesReady());
    // The activation's own event has to be in first, so that the second one counted below can only
    // come from the shutdown.
    ASSERT_TRUE(test::spinUntil([this] { return eventCount("account.changed") == 1; }));
    // TearDown calls shutdown again on the same service, so a repeated shutdown has to complete as
    // well.
    test::await(service->shutdown());
    EXPECT_EQ(service->status(), "stopped");
    EXPECT_EQ(service->instances(), Json::array());
    EXPECT_TRUE(callFails(*service));
    ASSERT_TRUE(test::spinUntil([this] { return eventCount("account.changed") == 2; }));
}

TEST_P(JorvPortContract, AnEmptyHandlerHearsNothingMore) {
    service->setEventHandler({});
    service->activate(std::nullopt, 1);
    // An event that must not come cannot be waited for, so the loop spins for a fixed while and
    // the list is checked after it.
    test::spinFor(50);
    EXPECT_TRUE(events.empty());
}

// For the real factory these log entries come from the neighbour it was given, which proves that
// both requests reach it.
TEST_P(JorvPortContract, TheWindowCentreAndChannelAreMadeOnRequest) {
    auto windows = subject->factory().makeWindowCenter(*service);
    auto channel = subject->factory().makeSharedChannel({});
    ASSERT_NE(windows, nullptr);
    ASSERT_NE(channel, nullptr);
    channel->bind(std::nullopt, std::nullopt);
    EXPECT_TRUE(subject->restLog().contains("windowCenter.make"));
    EXPECT_TRUE(subject->restLog().contains("channel.bind none none"));
}

// The name in each pair becomes part of the test name, so it must be unique and made of letters
// and digits only.
INSTANTIATE_TEST_SUITE_P(Implementations, JorvPortContract,
                         ::testing::Values(std::make_pair("RecordingFake",
                                                          SubjectMaker([] { return std::make_unique<FakeSubject>(); })),
                                           std::make_pair("ServiceOnTheStandIn", SubjectMaker([] {
                                                              return std::make_unique<RealSubject>();
                                                          }))),
                         [](const auto& info) { return std::string(info.param.first); });

TEST(JorvShellFactory, TheBundleWithoutAJorvRuntimeKeepsTheAbsentForms) {
    test::ScopedEnv env;
    Messenger messenger;
    auto rest = std::make_unique<test::RecordingJorv>();
    // Kept for comparing addresses only. The object itself goes with the temporary that forBundle
    // returns, at the end of that statement.
    JorvFactory* restPointer = rest.get();
    env.set(JorvShellFactory::kRuntimeFolderVariable, "/nonexistent/KeltoRuntime");
    EXPECT_EQ(JorvShellFactory::forBundle(&messenger, std::move(rest)).get(), restPointer);

    test::JorvRuntimeFolder runtime;
    // The variable takes bytes, so the path is converted with the file name encoding.
    // runtimeFolder() must give the same path back.
    env.set(JorvShellFactory::kRuntimeFolderVariable, QFile::encodeName(runtime.path()));
    EXPECT_EQ(JorvShellFactory::runtimeFolder(), runtime.path());
    auto made = JorvShellFactory::forBundle(&messenger, std::make_unique<test::RecordingJorv>());
    EXPECT_NE(dynamic_cast<JorvShellFactory*>(made.get()), nullptr);

    env.unset(JorvShellFactory::kRuntimeFolderVariable);
    EXPECT_EQ(JorvShellFactory::runtimeFolder(), ProcessJorvTransport::defaultRuntimeFolder());
}

}  // namespace
}  // namespace kelto
