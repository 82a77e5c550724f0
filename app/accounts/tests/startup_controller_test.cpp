#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include <memory>

#include "app/accounts/auth_exception.h"
#include "app/accounts/startup_controller.h"
#include "app/accounts/tests/account_service_standin.h"
#include "app/accounts/tests/account_test_support.h"
#include "app/accounts/tests/fake_keychain.h"
#include "app/accounts/zemtrel_auth_service.h"
#include "engine/clock.h"
#include "engine/http/testing/http_test_client.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

AccountSession savedSession(const QString& server) {
    AccountSession s;
    s.accountId = "acct-saved";
    s.accessToken = "t";
    s.zemtrelApiKey = "k";
    s.serverBaseUrl = server;
    return s;
}

// The shell's side: every call-back the controller makes, in order.
struct Shell {
    QStringList calls;
    std::optional<QString> failSwitch;
    std::function<void(const QString&)> observe;

    StartupController::SwitchAccount switcher() {
        return [this](std::optional<AccountSession> account, bool force) -> QCoro::Task<void> {
            calls << QStringLiteral("switch(%1, %2)")
                         .arg(account ? account->accountId : QStringLiteral("none"),
                              force ? QStringLiteral("forced") : QStringLiteral("not forced"));
            if (failSwitch) throw StateError(*failSwitch);
            co_return;
        };
    }
    StartupController::Action record(const QString& name) {
        return [this, name]() -> QCoro::Task<void> {
            calls << name;
            if (observe) observe(name);
            co_return;
        };
    }
};

std::unique_ptr<StartupController> makeController(AuthService* service, Shell& shell, StartupController::Action load,
                                                  StartupController::Action loadInteractively,
                                                  StartupController::Action cancel) {
    return std::make_unique<StartupController>(service, std::move(load), std::move(loadInteractively),
                                               std::move(cancel), shell.switcher(), shell.record("ready"),
                                               shell.record("signed in"), shell.record("before sign-out"));
}

struct StartupControllerTest : ::testing::Test {
    test::TempHome home;
    test::AccountServiceStandIn standIn;
    test::FakeKeychain keychain;
    ZemtrelAuthService service{AuthStore(&keychain.messenger), AccountServiceSettings::withBaseUrls(standIn.baseUrl())};
    Shell shell;
    std::unique_ptr<StartupController> controller = makeController(
        &service, shell, [this] { return service.init(); }, [this] { return service.init(true); },
        [this] { return service.cancelBrowserSignIn(); });
    int notifications = 0;
    QStringList startUrls;

    void SetUp() override {
        QObject::connect(controller.get(), &StartupController::changed, [this] { ++notifications; });
        // The browser never answers: sign-ins wait until cancelled.
        service.setUrlOpener([this](QString url) -> QCoro::Task<void> {
            startUrls << url;
            co_return;
        });
    }
    void save(const AccountSession& session) {
        keychain.items.insert("account_session", dumpJsonString(session.toJson()));
    }
};

}  // namespace

TEST_F(StartupControllerTest, ASavedSessionSwitchesThenTheWorkspaceIsReady) {
    save(savedSession(standIn.baseUrl()));
    bool initializedAtReady = true;
    shell.observe = [&](const QString& call) {
        if (call == "ready") initializedAtReady = controller->isInitialized();
    };
    test::await(controller->initialize());
    EXPECT_EQ(shell.calls, (QStringList{"switch(acct-saved, not forced)", "ready"}));
    EXPECT_FALSE(initializedAtReady);
    EXPECT_TRUE(controller->isInitialized());
    EXPECT_FALSE(controller->isInitializing());
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    EXPECT_EQ(keychain.reads, QList<bool>{false});

    // Once is enough.
    test::await(controller->initialize());
    EXPECT_EQ(keychain.reads.size(), 1);
    EXPECT_EQ(shell.calls.size(), 2);
    // Nothing to restore without a keychain failure.
    test::await(controller->restoreSavedLogin());
    EXPECT_EQ(keychain.reads.size(), 1);
}

TEST_F(StartupControllerTest, AnUnreadableKeychainOffersTheInteractiveRetry) {
    keychain.failReadWithCode = "keychain_unavailable";
    test::await(controller->initialize());
    EXPECT_TRUE(controller->isInitialized());
    EXPECT_TRUE(controller->isKeychainUnavailable());
    EXPECT_EQ(controller->errorMessage(), "无法读取系统钥匙串。你可以恢复已有登录，或重新登录。");
    EXPECT_EQ(shell.calls, QStringList{"switch(none, forced)"});
    EXPECT_GT(notifications, 0);

    keychain.failReadWithCode.reset();
    save(savedSession(standIn.baseUrl()));
    QList<bool> busy;
    QObject::connect(controller.get(), &StartupController::changed, [&] { busy << controller->isBusy(); });
    test::await(controller->restoreSavedLogin());
    ASSERT_GE(busy.size(), 2);
    EXPECT_TRUE(busy.first());
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    EXPECT_EQ(keychain.reads, (QList<bool>{false, true}));
    EXPECT_FALSE(controller->isBusy());
    EXPECT_FALSE(controller->isKeychainUnavailable());
    EXPECT_EQ(shell.calls, (QStringList{"switch(none, forced)", "switch(acct-saved, not forced)", "ready"}));
}

TEST_F(StartupControllerTest, AFailedSwitchAfterAFailedLoadShowsTheSecondFailure) {
    keychain.failReadWithCode = "keychain_unavailable";
    shell.failSwitch = "disk full";
    test::await(controller->initialize());
    EXPECT_TRUE(controller->isInitialized());
    EXPECT_TRUE(controller->isKeychainUnavailable());
    EXPECT_EQ(controller->errorMessage(), "账号服务暂时不可用，请稍后重试。");
}

TEST_F(StartupControllerTest, BrowserSignInIgnoresRepeatsAndReopensOnANewPort) {
    test::await(controller->initialize());
    // Not waiting: cancelling does nothing.
    const int generation = controller->generation();
    test::await(controller->cancelSignIn());
    EXPECT_EQ(controller->generation(), generation);

    auto first = controller->signIn();
    EXPECT_TRUE(controller->isBusy());
    EXPECT_TRUE(controller->isWaitingForBrowser());
    const quint16 oldPort = service.browserCallbackPort();
    ASSERT_NE(oldPort, 0);
    // Busy: a second sign-in does nothing.
    test::await(controller->signIn());
    EXPECT_EQ(startUrls.size(), 1);
    EXPECT_EQ(service.browserCallbackPort(), oldPort);

    auto reopened = controller->reopenSignIn();
    const quint16 newPort = service.browserCallbackPort();
    EXPECT_EQ(startUrls.size(), 2);
    ASSERT_NE(newPort, 0);
    EXPECT_NE(newPort, oldPort);
    EXPECT_EQ(test::runCurl({QStringLiteral("http://127.0.0.1:%1/callback").arg(oldPort)}).exitCode, 7);
    EXPECT_TRUE(controller->isBusy());
    EXPECT_TRUE(controller->isWaitingForBrowser());
    test::await(std::move(first));
    EXPECT_EQ(controller->errorMessage(), std::nullopt);  // the old sign-in ended silently

    test::await(controller->cancelSignIn());
    test::await(std::move(reopened));
    EXPECT_FALSE(controller->isBusy());
    EXPECT_FALSE(controller->isWaitingForBrowser());
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    EXPECT_EQ(service.browserCallbackPort(), 0);
    EXPECT_EQ(test::runCurl({QStringLiteral("http://127.0.0.1:%1/callback").arg(newPort)}).exitCode, 7);
    EXPECT_EQ(shell.calls, (QStringList{"switch(none, forced)", "ready"}));
}

TEST_F(StartupControllerTest, PasswordSignInSwitchesAndSignOutStopsWorkFirst) {
    test::await(controller->initialize());
    test::await(controller->signInWithPassword("a@x.test", "pw"));
    EXPECT_FALSE(controller->isBusy());
    test::await(controller->signInWithPassword("a@x.test", "wrong"));
    EXPECT_EQ(controller->errorMessage(), "邮箱或密码错误。");
    test::await(controller->signOut());
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    EXPECT_FALSE(controller->isBusy());
    EXPECT_EQ(service.currentAccount(), std::nullopt);
    EXPECT_EQ(shell.calls, (QStringList{"switch(none, forced)", "ready", "switch(acct-a@x.test, not forced)",
                                        "signed in", "before sign-out"}));
}

namespace {

// A service whose browser sign-in and sign-out take their time on the clock.
class SlowAuthService : public AuthService {
public:
    std::optional<AccountSession> currentAccount() const override { return std::nullopt; }
    std::optional<KeltoBillingSnapshot> currentBilling() const override { return std::nullopt; }
    QList<KeltoNotification> currentNotifications() const override { return {}; }
    QCoro::Task<void> init(bool) override { co_return; }
    QCoro::Task<AccountSession> signInWithPassword(QString, QString) override { throw StateError("unused"); }
    QCoro::Task<std::optional<AccountSession>> refreshSession(qint64) override { co_return std::nullopt; }
    QCoro::Task<AccountSession> prepareModelRequest() override { throw StateError("unused"); }
    QCoro::Task<void> signOut() override {
        co_await sleepFor(2000);
        ++signOuts;
    }
    QCoro::Task<AccountSession> signInWithBrowser() override {
        co_await sleepFor(1000);
        AccountSession s;
        s.accountId = "late";
        s.accessToken = "t";
        co_return s;
    }
    QCoro::Task<void> cancelBrowserSignIn() override { co_return; }
    QCoro::Task<QList<KeltoNotification>> refreshNotifications(qint64) override {
        co_return QList<KeltoNotification>();
    }
    QCoro::Task<std::optional<KeltoBillingSnapshot>> refreshBilling(qint64) override { co_return std::nullopt; }
    int signOuts = 0;
};

}  // namespace

TEST(StartupControllerRace, ASignOutDuringABrowserSignInWins) {
    test::ScopedManualClock clock;
    SlowAuthService service;
    Shell shell;
    auto controller = makeController(
        &service, shell, [&] { return service.init(false); }, [&] { return service.init(true); },
        [&] { return service.cancelBrowserSignIn(); });
    test::await(controller->initialize());
    shell.calls.clear();

    auto signingIn = controller->signIn();
    EXPECT_TRUE(controller->isWaitingForBrowser());
    auto signingOut = controller->signOut();
    EXPECT_TRUE(controller->isBusy());
    EXPECT_FALSE(controller->isWaitingForBrowser());

    clock->advance(1000);  // the sign-in succeeds, too late
    EXPECT_TRUE(signingIn.isReady());
    EXPECT_TRUE(controller->isBusy());
    EXPECT_EQ(shell.calls, QStringList{"before sign-out"});

    clock->advance(1000);
    test::await(std::move(signingOut));
    EXPECT_EQ(service.signOuts, 1);
    EXPECT_FALSE(controller->isBusy());
    EXPECT_EQ(shell.calls, QStringList{"before sign-out"});
}

TEST(StartupControllerRace, NothingChangesOnceDisposed) {
    test::ScopedManualClock clock;
    SlowAuthService service;
    Shell shell;
    auto controller = makeController(
        &service, shell, [&] { return service.init(false); }, [&] { return service.init(true); },
        [&] { return service.cancelBrowserSignIn(); });
    int changes = 0;
    QObject::connect(controller.get(), &StartupController::changed, [&] { ++changes; });
    auto signingIn = controller->signIn();
    const int before = changes;
    controller->dispose();
    controller->setError(QStringLiteral("x"));
    clock->advance(1000);
    EXPECT_TRUE(signingIn.isReady());
    EXPECT_EQ(changes, before);
    EXPECT_TRUE(shell.calls.isEmpty());
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    test::await(controller->initialize());
    EXPECT_FALSE(controller->isInitialized());
}
