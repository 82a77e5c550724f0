// The account surfaces against the real account service client and its
// stand-in: billing reaches the quota notice and the usage line, a closed
// notice stays closed until its text changes, and signing out revokes.

#include <gtest/gtest.h>

#include "app/accounts/tests/account_service_standin.h"
#include "app/accounts/tests/account_test_support.h"
#include "app/accounts/tests/fake_keychain.h"
#include "app/accounts/zemtrel_auth_service.h"
#include "app/workbench/tests/workbench_test_support.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/workbench/views/project_sidebar.h"
#include "app/workbench/views/sidebar_account.h"
#include "app/workbench/views/sidebar_glyph_button.h"
#include "app/workbench/views/sidebar_quota_notice.h"
#include "app/workbench/views/sidebar_quota_slot.h"

namespace kelto {
namespace {

const char* kBilling = "/api/account/wendrix";

// Builds a reply that carries weekly figures and no window figures, so the notice and the usage
// line can speak of the week alone. The three amounts are sent as given and not checked against
// each other: a caller keeps used + remaining = quota itself, as in 950 + 50 = 1000.
Json billingReply(qint64 quota, qint64 used, qint64 remaining, const QString& resetAt) {
    Json service = Json::object();
    service["name"] = "Kelto Pro";
    service["enabled"] = true;
    service["weeklyQuota"] = quota;
    service["weeklyUsed"] = used;
    service["weeklyRemaining"] = remaining;
    service["weeklyResetAt"] = resetAt.toStdString();
    Json body = Json::object();
    body["service"] = service;
    return test::standInReply(200, dumpJson(body));
}

struct AccountFlow : ::testing::Test {
    test::TempHome home;
    test::AccountServiceStandIn standIn;
    test::FakeKeychain keychain;
    ZemtrelAuthService service{AuthStore(&keychain.messenger), AccountServiceSettings::withBaseUrls(standIn.baseUrl())};
    test::TestWindow harness;
    test::RecordingShell shell;
    ProjectSidebar* sidebar = nullptr;
    SidebarAccount* account = nullptr;

    void SetUp() override { test::setAnimations(false); }
    // The animation switch is shared by the whole test program, so it is turned on again for the
    // tests that follow.
    void TearDown() override { test::setAnimations(true); }

    // The shell's part: every change of the service sets the inputs again.
    void follow() {
        // The shell hands its new state to the sidebar through push; the account button is not
        // behind push and gets its inputs directly. The account view must exist by now, because it
        // is dereferenced without a check.
        shell.state.account = service.currentAccount();
        shell.state.billing = service.currentBilling();
        shell.changed();
        account->setInputs(accountInputs());
    }
    SidebarAccountInputs accountInputs() {
        SidebarAccountInputs in;
        in.account = service.currentAccount();
        in.billing = service.currentBilling();
        in.onOpenSettings = [this] { shell.calls << "settings"; };
        in.onOpenSettingsCategory = [this](const QString& l) { shell.calls << "category " + l; };
        in.onSignOut = [this] {
            // Noted before the wait, so the call is on record even if signing out at the service
            // fails.
            shell.calls << "signOut";
            test::await(service.signOut());
        };
        return in;
    }
    QStringList revokes() {
        QStringList out;
        // Matches the start of the path, so a query string after it does no harm.
        for (const Json& entry : standIn.log())
            if (jsonToQString(entry["path"].get<std::string>()).startsWith("/oauth/revoke")) out << "revoke";
        return out;
    }
};

TEST_F(AccountFlow, BillingFeedsTheNoticeAndTheMenuUntilSignOut) {
    sidebar = new ProjectSidebar(shell.inputs(), &harness.window);
    sidebar->setGeometry(60, 0, 280, 740);
    sidebar->show();
    shell.push = [this](const ProjectSidebarInputs& in) { sidebar->setInputs(in); };
    account = new SidebarAccount(accountInputs(), &harness.window);
    account->move(10, 690);
    account->show();
    // The sidebar is the context object, so the connection ends with it. It is made after the
    // account view exists, since follow() uses that view.
    QObject::connect(&service, &AuthService::billingChanged, sidebar, [this] { follow(); });

    test::await(service.signInWithPassword(QStringLiteral("ann@x.test"), QStringLiteral("pw")));
    const QString reset = QStringLiteral("2030-05-06T08:05:00");
    standIn.script(kBilling, billingReply(1000, 950, 50, reset));
    test::await(service.refreshBilling());
    // Called directly as well, so the inputs are current whether or not the refresh sent the
    // signal.
    follow();

    SidebarQuotaNotice* notice = sidebar->quotaSlot()->notice();
    ASSERT_TRUE(notice);
    const QString resetText = accountusage::resetActualMoment(reset);
    // 50 left of 1000 is 5.0%, which is low enough for a warning. The reset text is computed
    // rather than written out, so the check holds in any time zone.
    EXPECT_EQ(notice->texts(), (QStringList{"额度快用尽", "本周 Kelto token 仅剩 5.0%。", "下次重置：" + resetText}));
    EXPECT_EQ(notice->objectName(), "quota-sidebar-额度快用尽-" + resetText);

    test::tap(account->button());
    KeltoFloatingMenu* menu = test::openMenu(harness.overlay);
    ASSERT_TRUE(menu);
    EXPECT_EQ(test::menuLabels(menu), (QStringList{"设置", "用量", "更新记录", "退出登录"}));
    // The menu states the used share, 950 of 1000, while the notice states what is left.
    EXPECT_EQ(menu->rows()[1]->choice().subtitle, QString("本周已用 95%"));
    EXPECT_EQ(menu->rows()[0]->choice().extra.toString(), "ann@x.test");
    harness.overlay->pop();
    QCoreApplication::processEvents();

    // Closed, it stays closed while its text stays; new text shows again.
    test::tap(notice->closeButton());
    QCoreApplication::processEvents();
    EXPECT_FALSE(sidebar->quotaSlot()->notice());
    // The same numbers give the same title, message and reset time, so the earlier closing still
    // applies.
    standIn.script(kBilling, billingReply(1000, 950, 50, reset));
    test::await(service.refreshBilling());
    follow();
    EXPECT_FALSE(sidebar->quotaSlot()->notice());
    // 40 left of 1000 turns the message into 4.0%, and the changed text brings the notice back.
    standIn.script(kBilling, billingReply(1000, 960, 40, reset));
    test::await(service.refreshBilling());
    follow();
    ASSERT_TRUE(sidebar->quotaSlot()->notice());
    EXPECT_EQ(sidebar->quotaSlot()->notice()->texts()[1], "本周 Kelto token 仅剩 4.0%。");

    // Signing out revokes at the service and leaves two entries.
    test::tap(account->button());
    menu = test::openMenu(harness.overlay);
    // Asserted, because the tap on row 3 would otherwise reach past the end of a shorter menu.
    ASSERT_EQ(menu->rows().size(), 4);
    test::tap(menu->rows()[3]);
    // No manual clock is installed here, so the menu and the sign-out call get real time to
    // finish.
    test::spinFor(300);
    EXPECT_EQ(shell.calls.last(), "signOut");
    EXPECT_FALSE(revokes().isEmpty());
    follow();
    test::tap(account->button());
    EXPECT_EQ(test::menuLabels(test::openMenu(harness.overlay)), (QStringList{"设置", "更新记录"}));
    EXPECT_FALSE(sidebar->quotaSlot()->notice());
}

}  // namespace
}  // namespace kelto
