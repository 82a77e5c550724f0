// Pictures of the workbench's surfaces in the light and dark themes, under
// build/test-artifacts/workbench/, with a check that each shows something.

#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/views/kelto_menu_button.h"
#include "app/workbench/tests/workbench_test_support.h"
#include "app/workbench/views/chat_changes_card.h"
#include "app/workbench/views/classic_project_sidebar.h"
#include "app/workbench/views/kelto_notice_surface.h"
#include "app/workbench/views/project_group_name_dialog_view.h"
#include "app/workbench/views/project_sidebar.h"
#include "app/workbench/views/secondary_sidebar.h"
#include "app/workbench/views/service_notice_banner.h"
#include "app/workbench/views/sidebar_account.h"
#include "app/workbench/views/sidebar_list.h"
#include "app/workbench/views/workbench_bar_button.h"
#include "app/workbench/views/workbench_sheet.h"
#include "app/workbench/views/workbench_title.h"
#include "app/workbench/views/workbench_title_bar.h"
#include "app/workbench/workbench_glyphs.h"

namespace kelto {
namespace {

// A ground in the theme's colour for a picture.
class Ground : public QWidget {
public:
    // The colour is copied once, so a later theme change doesn't reach an existing ground. The
    // theme must be in force before one is built.
    explicit Ground(QColor color, QWidget* parent) : QWidget(parent), m_color(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), m_color);
    }

private:
    QColor m_color;
};

// Fills the shell's state and returns inputs made from it. The data mixes grouped chats with
// ungrouped ones (d, e and f), a group without chats (g3), an overlong title, and one chat each in
// the selected, running and finished states. Because the state stays in the shell, a later
// shell.inputs() call gives a second sidebar the same data.
ProjectSidebarInputs sample(test::RecordingShell& shell) {
    shell.state.groups = {test::defaultGroup(),
                          test::projectGroup("g1", "官网改版", false, false, QString("/home/u/site")),
                          test::projectGroup("g2", "季度报告", true), test::projectGroup("g3", "空项目")};
    shell.state.projects = {
        test::chatItem("a", "首页首屏重新设计", QString("g1")),
        test::chatItem("b", "导航栏的移动端适配和一个很长很长的标题", QString("g1")),
        test::chatItem("c", "三季度数据整理", QString("g2")),
        test::chatItem("d", "帮我写一封邀请函"),
        test::chatItem("e", "周报草稿"),
        test::chatItem("f", "常用提示词", std::nullopt, true),
    };
    shell.state.selectedProjectId = "a";
    shell.state.runningIds = {"b"};
    shell.state.finishedIds = {"d"};
    shell.state.timeLabelFor = [](const ProjectItem& p) { return p.id == "e" ? QString("3天") : QString("2小时"); };
    KeltoBillingSnapshot billing;
    billing.service.displayName = "Kelto Pro";
    billing.service.enabled = true;
    billing.service.weeklyQuota = 1000;
    // 950 of 1000 used leaves 50, so the quota is 95% spent. The three numbers are set by hand and
    // must be kept in agreement.
    billing.service.weeklyUsed = 950;
    billing.service.weeklyRemaining = 50;
    billing.service.weeklyResetAt = "2030-05-06T08:05:00";
    shell.state.billing = billing;
    AccountSession a;
    a.accountId = "acct";
    a.accessToken = "t";
    a.email = "ann@x.test";
    shell.state.account = a;
    return shell.inputs();
}

// Compares the centre pixel with a grid of samples 7 pixels apart, and one different sample is
// enough. Details that fall between samples go unnoticed, so this tells a flat picture from a
// drawn one and no more. An image that could not be loaded has zero width and height, so the loops
// never run and the result is false.
bool showsSomething(const QImage& image) {
    const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (image.pixel(x, y) != first) return true;
    return false;
}

// Runs each picture test once per theme with animations off and a manual clock, so timed steps
// move only when a test advances them. TearDown turns animations back on and returns the shared
// colours to light, because both outlive a single test.
struct Pictures : ::testing::TestWithParam<InterfaceTheme> {
    test::ScopedManualClock clock;
    void SetUp() override { test::setAnimations(false); }
    void TearDown() override {
        test::setAnimations(true);
        KeltoColors::use(InterfaceTheme::light);
    }
    // Keeps the light and dark runs from writing to the same picture name.
    QString suffix() const { return GetParam() == InterfaceTheme::dark ? "-dark" : "-light"; }
    void save(QWidget* w, const QString& name) {
        // Lets pending layout and paint events run before the widget is captured. The check then
        // reads the picture back from disk, so it covers the saved file as well as the drawing. A
        // failed expectation doesn't stop the test, so the remaining pictures are still made.
        QCoreApplication::processEvents();
        const QString path = test::savePicture(w, name + suffix());
        EXPECT_TRUE(showsSomething(QImage(path))) << path.toStdString();
    }
};

TEST_P(Pictures, Sidebars) {
    test::TestWindow harness(QSize(900, 760), GetParam());
    test::RecordingShell shell;
    // Built after the harness, which is given the theme, because the chrome colour is read at this
    // point.
    auto* ground = new Ground(KeltoColors::chrome(), &harness.window);
    ground->setGeometry(0, 0, 900, 760);
    ground->show();
    auto* standard = new ProjectSidebar(sample(shell), ground);
    standard->setGeometry(10, 10, 280, 740);
    standard->show();
    standard->openSearch();
    // Reuses the state that sample() filled for the standard sidebar, so sample() has to run
    // first. Search is opened only in the standard one.
    auto* classic = new ClassicProjectSidebar(shell.inputs(), ground);
    classic->setGeometry(310, 10, 280, 740);
    classic->show();
    SecondarySidebarInputs in;
    in.title = "设置";
    in.categories = {"常规", "账号", "外观", "权限", "模型", "记忆", "已归档", "快捷键", "关于"};
    in.selected = "外观";
    in.onOpenSettings = [] {};
    auto* secondary = new SecondarySidebar(in, ground);
    secondary->setGeometry(610, 10, 260, 740);
    secondary->show();
    QCoreApplication::processEvents();
    save(standard, "sidebar-standard");
    save(classic, "sidebar-classic");
    save(secondary, "sidebar-secondary");
}

// Sets two bars against each other: one with the sidebar open, a divider and a back action, the
// other with only forward enabled and a glyph beside its title. They are stacked above a sheet, so
// the last picture shows all three on one ground.
TEST_P(Pictures, TitleBarsAndSheet) {
    test::TestWindow harness(QSize(900, 420), GetParam());
    auto* ground = new Ground(KeltoColors::chrome(), &harness.window);
    ground->setGeometry(0, 0, 900, 420);
    ground->show();
    WorkbenchTitleBarInputs with;
    // Gives 332 pixels, room for a 280-wide sidebar plus 52 more.
    with.leadingWidth = 52 + 280;
    with.dividerShown = true;
    with.canGoBack = true;
    with.back = [] {};
    with.sidebarOpen = true;
    with.sidebarToggle = [] {};
    with.title = new WorkbenchTitle("首页首屏重新设计", std::nullopt, nullptr);
    with.trailing = {new WorkbenchBarButton(
        wbglyph::kPanelLeft, "收起工作区", [] {}, true)};
    auto* barWith = new WorkbenchTitleBar(with, ground);
    barWith->setGeometry(0, 0, 900, 44);
    barWith->show();
    WorkbenchTitleBarInputs without;
    without.canGoForward = true;
    without.forward = [] {};
    without.sidebarToggle = [] {};
    without.title = new WorkbenchTitle("插件", wbglyph::kPackage);
    auto* barWithout = new WorkbenchTitleBar(without, ground);
    barWithout->setGeometry(0, 50, 900, 44);
    barWithout->show();
    auto* content = new Ground(KeltoColors::paperSoft(), nullptr);
    auto* sheet = new WorkbenchSheet(true, content, ground);
    sheet->setGeometry(40, 110, 820, 300);
    sheet->show();
    save(barWith, "titlebar-with-sidebar");
    save(barWithout, "titlebar-without-sidebar");
    save(ground, "titlebars-and-sheet");
}

TEST_P(Pictures, ChangesCardNoticesAndMenus) {
    test::TestWindow harness(QSize(900, 760), GetParam());
    auto* ground = new Ground(KeltoColors::paperSoft(), &harness.window);
    ground->setGeometry(0, 0, 900, 760);
    ground->show();
    ChatChangesCardInputs in;
    // The first file has only a written count and the rest have deltas, so both kinds of count
    // appear. Files 1 to 6 add 3, 6, up to 18 lines and remove 1 to 6, which makes +63 -21 beside
    // the 10 written lines.
    for (int i = 0; i < 7; ++i) {
        AgentFileChange c;
        c.path = QString("/w/src/file_%1.cpp").arg(i);
        c.displayPath = QString("src/file_%1.cpp").arg(i);
        if (i == 0)
            c.writtenLines = 10;
        else {
            c.addedLines = 3 * i;
            c.removedLines = i;
        }
        in.changes << c;
    }
    in.openLink = [](const QString&) {};
    auto* card = new ChatChangesCard(in, ground);
    card->setGeometry(20, 20, 560, card->sizeHint().height());
    card->show();
    save(card, "changes-card-shut");
    card->setExpanded(true);
    // No layout manages the card, so its height must be set again from the new size hint. Without
    // this it would keep the height it had when shut.
    card->resize(560, card->sizeHint().height());
    save(card, "changes-card-open");

    auto* notices = new QWidget(ground);
    auto* column = new QVBoxLayout(notices);
    column->addWidget(
        new KeltoNoticeSurface("新版本可用", "Kelto 1.1 已发布，重启后即可使用。", KeltoNoticeTone::info, [] {}));
    column->addWidget(new ServiceNoticeBanner(
        ServiceNoticeData{"服务维护", "今晚 22:00 至 23:00 部分功能暂不可用。", KeltoNoticeTone::warning, std::nullopt,
                          QString("查看详情"), QString("https://status.example/")},
        [] {}, [](const QString&) {}));
    column->addWidget(new KeltoNoticeSurface("Kelto 服务暂时不可用", "ZEMTREL 服务连接失败，请稍后重试。",
                                             KeltoNoticeTone::danger, [] {}));
    // Created after the card and so stacked above it, which keeps the column on top where the two
    // overlap. The picture is taken of the column alone.
    notices->setGeometry(20, 360, 520, 380);
    notices->show();
    save(notices, "notice-tones");

    SidebarAccountInputs account;
    AccountSession a;
    a.accountId = "acct";
    a.accessToken = "t";
    a.email = "ann@x.test";
    account.account = a;
    KeltoBillingSnapshot billing;
    billing.service.weeklyQuota = 1000;
    billing.service.weeklyUsed = 950;
    account.billing = billing;
    auto* button = new SidebarAccount(account, ground);
    button->move(620, 700);
    button->show();
    test::tap(button->button());
    // Moves the manual clock past the opening steps before the capture. The whole window is saved,
    // so what the tap opens outside the button's own bounds is included.
    test::advanceFrames(*clock, 400);
    save(&harness.window, "account-menu");
}

TEST_P(Pictures, GroupDialog) {
    test::TestWindow harness(QSize(700, 420), GetParam());
    auto* ground = new Ground(KeltoColors::paper(), &harness.window);
    ground->setGeometry(0, 0, 700, 420);
    ground->show();
    // The closure is kept in a named local because the coroutine reads its captures through it
    // after suspending. Calling a temporary lambda here would leave those references dangling.
    auto run = [&]() -> QCoro::Task<void> {
        auto shown = showProjectGroupNameDialog(&harness.window, QString("官网改版"), QString("/home/u/site"), nullptr);
        co_await shown;
    };
    // A QCoro task starts running when called, so the dialog is requested here, and control
    // returns once the coroutine suspends. The task is held while the dialog is up.
    QCoro::Task<void> task = run();
    test::advanceFrames(*clock, 400);
    save(&harness.window, "group-dialog");
    // Closes the dialog while the window and closure still exist, then advances the clock so
    // closing steps and the waiting coroutine can finish before the locals are destroyed.
    harness.overlay->pop();
    test::advanceFrames(*clock, 400);
}

INSTANTIATE_TEST_SUITE_P(Themes, Pictures, ::testing::Values(InterfaceTheme::light, InterfaceTheme::dark));

}  // namespace
}  // namespace kelto
