/*
 * Tests the window that hosts an app's guest view, together with the geometry and identity helpers
 * it relies on. Window tests build a harness that records what the window reports back: closes,
 * menu choices and the arguments handed to the guest. The usual path is to construct, show, act,
 * let the event loop run briefly, then compare those records or the window's own state. Geometry
 * tests compare plain rectangles and need no window. Some tests also save PNG files to an artifact
 * directory.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/desktop_settings.h"
#include "engine/testing/test_support.h"
#include "runner/jorv_app_geometry.h"
#include "runner/jorv_app_identity.h"
#include "runner/kelto_jorv_app_window.h"

namespace kelto {
namespace {

Json json(std::string_view text) { return parseJson(text); }

// Keeps the event loop turning for at least the given time, so that focus changes, paints and
// popups take effect before a test looks at them. A pass handles events for up to about 5 ms, and
// the half-millisecond sleep keeps the wait from using a full core.
void spin(int ms = 30) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
}

// A guest with a text field, and optionally a page that takes edit commands.
class FieldGuest : public QWidget, public JorvGuestView {
public:
    explicit FieldGuest(bool page) : m_page(page) {
        auto* layout = new QVBoxLayout(this);
        field = new QLineEdit(QStringLiteral("hello"), this);
        layout->addWidget(field);
        // The stretch holds the field at the top, leaving plain background below, which the
        // picture test samples 20 pixels above the bottom edge.
        layout->addStretch();
    }
    QWidget* widget() override { return this; }
    void invalidate() override { ++invalidated; }
    // The result steers the window's edit(): false means the guest declined and the focus widget
    // gets the command, true means it was handled here. Declined commands are not logged, so an
    // empty list shows that the page took nothing.
    bool triggerEditAction(const QString& action) override {
        if (!m_page) return false;
        pageActions << action;
        return true;
    }
    // Created with this widget as parent, so Qt deletes it along with the guest.
    QLineEdit* field;
    QStringList pageActions;
    // A count rather than a flag, so a close that invalidated the guest twice would show up as 2.
    int invalidated = 0;

private:
    bool m_page;
};

// Builds a window with id 7 and collects its callbacks. The lambdas capture this, so a harness has
// to stay where it was constructed while its window lives.
struct WindowHarness {
    explicit WindowHarness(JorvAppVariant variant, const Json& arguments = json(R"({"title":"日历"})"),
                           bool page = false, QString bundleId = {}) {
        // Replies to an outgoing call at once with a default-constructed reply, so no caller is
        // left waiting.
        auto bridge = JorvKuvBridge::create(
            [](const QString&, const std::optional<Json>&, const JorvKuvReplyCallback& r) { r({}); });
        KeltoJorvAppWindow::Options options;
        options.variant = variant;
        options.bundleId = std::move(bundleId);
        // Expected to run inside the window's constructor, since tests read guest and
        // guestArguments straight afterwards. The parameter hides the member of the same name,
        // hence this-> on the left side.
        options.guestFactory = [this, page](const std::shared_ptr<JorvKuvBridge>&, const Json& guestArguments) {
            this->guestArguments = guestArguments;
            guest = new FieldGuest(page);
            return guest;
        };
        window = std::make_unique<KeltoJorvAppWindow>(
            7, bridge, arguments, std::move(options),
            [this](qint64 id, bool byUser) { closes.emplace_back(id, byUser); },
            [this](qint64, const QString& action) { menus << action; });
    }
    std::unique_ptr<KeltoJorvAppWindow> window;
    FieldGuest* guest = nullptr;
    Json guestArguments;
    // The flag is true after close() and false after closeQuietly().
    std::vector<std::pair<qint64, bool>> closes;
    QStringList menus;
};

// In these cases letters, digits and combining marks of any script stay, as do '-' and '_', while
// other characters become '_'. The emoji is two UTF-16 units yet yields one '_', so replacement
// goes by whole code points. The limit counts the part after the prefix: 100 x's leave 80. A
// missing or non-string instanceId falls back to the window id, 7.
TEST(KeltoJorvAppWindow, FrameNamesKeepLettersOfAnyScriptAndCutAt80) {
    const std::vector<std::pair<Json, QString>> cases = {
        {json(R"({"instanceId":"a/b c"})"), QStringLiteral("KeltoJorvApp.a_b_c")},
        {json(R"({"instanceId":"日历-Ωé١_x.y"})"), QStringLiteral("KeltoJorvApp.日历-Ωé١_x_y")},
        {json(R"({"instanceId":"e\u0301🙂"})"), QStringLiteral("KeltoJorvApp.e\u0301_")},
        {Json{{"instanceId", std::string(100, 'x')}}, QStringLiteral("KeltoJorvApp.") + QString(80, QLatin1Char('x'))},
        {json("{}"), QStringLiteral("KeltoJorvApp.7")},
        {json(R"({"instanceId":5})"), QStringLiteral("KeltoJorvApp.7")},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(dumpJson(arguments));
        EXPECT_EQ(KeltoJorvAppWindow::frameName(arguments, 7), expected);
    }
}

TEST(KeltoJorvAppWindow, ManageMenuHasSixRowsOrTheOwnersNineAndASeparator) {
    // Separators are listed as a dash, so their position is compared as well as the row texts.
    const auto titles = [](QMenu* menu) {
        QStringList out;
        for (QAction* action : menu->actions()) out << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return out;
    };
    WindowHarness user(JorvAppVariant::Web);
    EXPECT_EQ(titles(user.window->manageMenu()),
              QStringList({"权限", "后台任务", "归档记录", "通知中心", "分享", "协作与同步"}));
    WindowHarness owner(JorvAppVariant::Web, json(R"({"owner":true})"));
    EXPECT_EQ(titles(owner.window->manageMenu()),
              QStringList({"权限", "后台任务", "归档记录", "通知中心", "分享", "协作与同步", "生命周期与版本", "—",
                           "停止应用与后台任务", "归档应用"}));
    EXPECT_EQ(titles(owner.window->sizeMenu()), QStringList({"手机比例", "大屏比例"}));
    EXPECT_EQ(owner.window->manageButton()->accessibleName(), QStringLiteral("应用管理"));
    EXPECT_EQ(owner.window->manageButton()->popupMode(), QToolButton::InstantPopup);

    // Index 8 counts the separator: rows 0 to 5 are the six that a plain user also gets, 6 is the
    // lifecycle row, 7 the separator and 8 the stop row. A row inserted above it shifts this
    // index. The callback receives the command name, not the visible text.
    owner.window->manageMenu()->actions()[8]->trigger();
    EXPECT_EQ(owner.menus, QStringList({"stop"}));
}

TEST(KeltoJorvAppWindow, GuestGetsOnlySessionAndPackageAndTheTitleFallsBack) {
    // A title of 3 is not a string, so the window shows its default title. The title and owner
    // keys must not reach the guest.
    WindowHarness harness(JorvAppVariant::Web, json(R"({"sessionId":"s","package":{"a":1},"title":3,"owner":true})"));
    EXPECT_EQ(harness.guestArguments, json(R"({"sessionId":"s","package":{"a":1}})"));
    EXPECT_EQ(harness.window->windowTitle(), QStringLiteral("应用"));
    // With no arguments both keys still arrive, as an empty string and an empty object, so a guest
    // can read them without testing for presence.
    WindowHarness bare(JorvAppVariant::Web, json("{}"));
    EXPECT_EQ(bare.guestArguments, json(R"({"sessionId":"","package":{}})"));
}

TEST(KeltoJorvAppWindow, MainMenuCarriesTheAppTitleAndTheShortcuts) {
    WindowHarness harness(JorvAppVariant::Web);
    harness.window->installMainMenu(QStringLiteral("日历"), [] {});
    QStringList menus;
    QMap<QString, QKeySequence> keys;
    for (QAction* menu : harness.window->menuBar()->actions()) {
        menus << menu->text();
        // Shortcuts are keyed by item text across the menus, so two items sharing a text would
        // overwrite one another here.
        for (QAction* item : menu->menu()->actions()) keys[item->text()] = item->shortcut();
    }
    EXPECT_EQ(menus, QStringList({"日历", "编辑", "窗口"}));
    EXPECT_EQ(keys.value(QStringLiteral("退出日历")), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(keys.value(QStringLiteral("重做")), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    EXPECT_EQ(keys.value(QStringLiteral("全选")), QKeySequence(QStringLiteral("Ctrl+A")));
    EXPECT_EQ(keys.value(QStringLiteral("最小化")), QKeySequence(QStringLiteral("Ctrl+M")));
    EXPECT_EQ(keys.value(QStringLiteral("关闭窗口")), QKeySequence(QStringLiteral("Ctrl+W")));
    // value() also returns an empty sequence for a missing key, so contains() is needed to tell an
    // item without a shortcut from one that is absent.
    EXPECT_TRUE(keys.contains(QStringLiteral("缩放")));
    EXPECT_EQ(keys.value(QStringLiteral("缩放")), QKeySequence());
}

TEST(KeltoJorvAppWindow, EditItemsGoToTheFocusWidgetOrTheWebPage) {
    for (const bool page : {false, true}) {
        SCOPED_TRACE(page ? "page" : "focus widget");
        WindowHarness harness(JorvAppVariant::Web, json(R"({"title":"日历"})"), page);
        harness.window->installMainMenu(QStringLiteral("日历"), [] {});
        harness.window->show(0);
        // Keyboard focus follows the active window, so activation comes before setFocus(). The
        // assertion below stops the test if focus did not arrive, because edit() would then have
        // no field to act on.
        QApplication::setActiveWindow(harness.window.get());
        harness.guest->field->setFocus();
        spin();
        ASSERT_EQ(QApplication::focusWidget(), harness.guest->field);
        harness.window->edit(QStringLiteral("selectAll"));
        // The two paths exclude each other: either the field's text is selected and the page log
        // stays empty, or the page logs the command and nothing is selected.
        EXPECT_EQ(harness.guest->field->selectedText(), page ? QString() : QStringLiteral("hello"));
        EXPECT_EQ(harness.guest->pageActions, page ? QStringList({"selectAll"}) : QStringList());
    }
    // The native variant never asks a page.
    WindowHarness native(JorvAppVariant::Flutter, json(R"({"title":"日历"})"), true);
    native.window->show(0);
    QApplication::setActiveWindow(native.window.get());
    native.guest->field->setFocus();
    spin();
    native.window->edit(QStringLiteral("selectAll"));
    // This guest would have accepted the command, as page is true, so the selected text proves
    // that the window went straight to the field.
    EXPECT_EQ(native.guest->field->selectedText(), QStringLiteral("hello"));
}

TEST(KeltoJorvAppWindow, ClosingReportsOnceAndAfterwardsMenusAndAlertsDoNothing) {
    WindowHarness user(JorvAppVariant::Web);
    user.window->show(0);
    user.window->close();
    // The repeated close must change nothing: one report and one invalidation are expected in
    // total.
    user.window->close();
    EXPECT_EQ(user.closes, (std::vector<std::pair<qint64, bool>>{{7, true}}));
    EXPECT_EQ(user.guest->invalidated, 1);
    user.window->choose(QStringLiteral("jobs"));
    EXPECT_TRUE(user.menus.isEmpty());
    // Being optional, this tells a callback that never ran from one that ran with false. On a
    // closed window the answer has to come before alert() returns, as no event loop runs in
    // between.
    std::optional<bool> answer;
    user.window->alert(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("好"), std::nullopt,
                       [&](bool confirmed) { answer = confirmed; });
    EXPECT_EQ(answer, false);

    WindowHarness quiet(JorvAppVariant::Flutter);
    quiet.window->show(0);
    quiet.window->closeQuietly();
    EXPECT_EQ(quiet.closes, (std::vector<std::pair<qint64, bool>>{{7, false}}));
}

TEST(KeltoJorvAppWindow, AnAlertWithoutCancelIgnoresEscape) {
    WindowHarness harness(JorvAppVariant::Web);
    harness.window->show(0);
    std::vector<bool> answers;
    harness.window->alert(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("好"), std::nullopt,
                          [&](bool confirmed) { answers.push_back(confirmed); });
    QMessageBox* box = harness.window->openAlert();
    ASSERT_TRUE(box);
    // sendEvent() delivers directly and does not take ownership, so one event on the stack serves
    // both boxes.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &escape);
    spin();
    // Without a cancel button Escape must leave the box open and unanswered; the click below
    // relies on the same box still being there.
    EXPECT_TRUE(answers.empty());
    box->buttons()[0]->click();
    EXPECT_EQ(answers, std::vector<bool>{true});

    // Given a cancel label, Escape counts as a refusal. The earlier true stays in the list, so the
    // final pair shows one answer per box.
    harness.window->alert(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("好"), QStringLiteral("取消"),
                          [&](bool confirmed) { answers.push_back(confirmed); });
    box = harness.window->openAlert();
    ASSERT_TRUE(box);
    QApplication::sendEvent(box, &escape);
    spin();
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST(KeltoJorvAppWindow, TheWebVariantFollowsThePageAndTheDesktopScheme) {
    desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                                 QStringLiteral("prefer-dark"));
    WindowHarness web(JorvAppVariant::Web);
    WindowHarness native(JorvAppVariant::Flutter);
    // Cleared once both windows exist, so the dark look must have been picked up during
    // construction. Clearing also keeps the override from reaching later tests.
    desktopsettings::clearOverrides();
    EXPECT_EQ(web.window->state()["appearance"], "NSAppearanceNameDarkAqua");
    EXPECT_EQ(native.window->state()["appearance"], "NSAppearanceNameAqua");
    EXPECT_EQ(web.window->palette().color(QPalette::Window), KeltoJorvAppWindow::defaultBackground(true));
    // The page's report outranks the desktop scheme: the window turns from dark to light and takes
    // the page's exact colour as its background.
    web.guest->onAppearance(QColor(250, 250, 240), false);
    EXPECT_EQ(web.window->state()["appearance"], "NSAppearanceNameAqua");
    EXPECT_EQ(web.window->palette().color(QPalette::Window), QColor(250, 250, 240));
    // The native variant leaves this callback unset, so a guest has to test it before calling.
    EXPECT_FALSE(native.guest->onAppearance);
}

TEST(KeltoJorvAppWindow, SavesItsFrameUnderTheBundleAndRestoresIt) {
    // Declared ahead of the windows so that it outlives them, including a frame written while one
    // closes.
    test::TempHome home;
    const Json arguments = json(R"({"instanceId":"cal/1"})");
    {
        // The inner scope destroys this window before the next one opens, so a matching frame can
        // only come from the saved file.
        WindowHarness first(JorvAppVariant::Web, arguments, false, QStringLiteral("ai.test.jorv.app.abc"));
        first.window->show(0);
        first.window->setGeometry(QRect(30, 40, 400, 500));
        first.window->close();
    }
    const auto path = KeltoJorvAppWindow::frameSettingsPath(QStringLiteral("ai.test.jorv.app.abc"));
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->startsWith(home.path()));
    EXPECT_TRUE(path->endsWith(QStringLiteral("/ai.test.jorv.app.abc/JORVApplication.conf")));
    EXPECT_TRUE(QFile::exists(*path));
    WindowHarness again(JorvAppVariant::Web, arguments, false, QStringLiteral("ai.test.jorv.app.abc"));
    again.window->show(0);
    EXPECT_EQ(again.window->geometry(), QRect(30, 40, 400, 500));

    // Same instanceId but no bundle: there is no settings path, so the saved frame must not be
    // picked up.
    WindowHarness unbundled(JorvAppVariant::Web, arguments);
    unbundled.window->show(0);
    EXPECT_NE(unbundled.window->geometry(), QRect(30, 40, 400, 500));
    EXPECT_FALSE(KeltoJorvAppWindow::frameSettingsPath(QString()));
}

TEST(JorvAppGeometry, FirstPlacement) {
    using jorvappgeometry::firstPlacement;
    // The gap on the right is 1440 - 940 - 420 = 80 and the gap above is 40. The next case adds
    // 100 pixels of screen height and the window still stops at 760.
    EXPECT_EQ(firstPlacement(QRect(0, 0, 1440, 900), 0), QRect(940, 40, 420, 760));
    EXPECT_EQ(firstPlacement(QRect(0, 0, 1440, 1000), 0).height(), 760);
    EXPECT_EQ(firstPlacement(QRect(0, 0, 600, 900), 0).width(), 240);
    EXPECT_EQ(firstPlacement(QRect(0, 0, 1440, 800), 0).height(), 688);
    // Compared with the first case, a second argument of 7 moves the window 28 pixels left and 28
    // down, at the same size.
    EXPECT_EQ(firstPlacement(QRect(0, 0, 1440, 900), 7), QRect(912, 68, 420, 760));
    // The screen's origin is added to the position: 940 + 100 and 40 + 30. With no screen at all,
    // the result equals that of a 1440 by 900 screen at the origin.
    EXPECT_EQ(firstPlacement(QRect(100, 30, 1440, 900), 0), QRect(1040, 70, 420, 760));
    EXPECT_EQ(firstPlacement(std::nullopt, 0), QRect(940, 40, 420, 760));
}

TEST(JorvAppGeometry, ResizesKeepTheTopEdgeWithinTheVisibleFrame) {
    using jorvappgeometry::flutterResize;
    using jorvappgeometry::webResize;
    const QRect screen(0, 0, 1440, 900);
    struct Case {
        const char* name;
        QRect result;
        QRect expected;
    };
    // Web wide is 1100 across, so x drops from 940 to 1440 - 1100 = 340. On 1024 by 768 the width
    // is cut to 1024 and y goes from 10 to 768 - 760 = 8. A top of 800 becomes 900 - 760 = 140.
    // The unlisted mode "tablet" acts like phone. Where flutter's 380 exceeds a 300-high screen,
    // the bottom edge is the one held: 300 - 380 = -80.
    const Case cases[] = {
        {"web phone", webResize("phone", screen, QRect(940, 40, 420, 760)), QRect(940, 40, 390, 760)},
        {"web other mode", webResize("tablet", screen, QRect(940, 40, 420, 760)), QRect(940, 40, 390, 760)},
        {"web wide moves left", webResize("wide", screen, QRect(940, 40, 420, 760)), QRect(340, 40, 1100, 760)},
        {"web wide on 1024", webResize("wide", QRect(0, 0, 1024, 768), QRect(10, 10, 420, 600)),
         QRect(0, 8, 1024, 760)},
        {"web top near the bottom", webResize("phone", screen, QRect(0, 800, 420, 100)), QRect(0, 140, 390, 760)},
        {"flutter phone", flutterResize("phone", screen, QRect(940, 40, 420, 760), 60), QRect(940, 40, 390, 840)},
        {"flutter wide", flutterResize("wide", screen, QRect(940, 40, 420, 760), 60), QRect(160, 40, 1280, 860)},
        {"flutter short screen", flutterResize("phone", QRect(0, 0, 1440, 300), QRect(0, 0, 420, 300), 60),
         QRect(0, -80, 390, 380)},
        {"flutter narrow screen", flutterResize("wide", QRect(0, 0, 800, 900), QRect(0, 0, 420, 700), 60),
         QRect(0, 0, 800, 860)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
}

TEST(JorvAppIdentity, NamesTheProcessAndDrawsTheFirstCharacter) {
    EXPECT_EQ(jorvappidentity::processName(QStringLiteral("日历")), QByteArray("日历"));
    EXPECT_EQ(jorvappidentity::processName(QStringLiteral("JORV 应用")), QByteArray("JORV 应用"));
    // 15 bytes at most, never half a character.
    EXPECT_EQ(jorvappidentity::processName(QStringLiteral("日历日历日历")), QByteArray("日历日历日"));
    // Fourteen letters plus a three-byte character make 17 bytes. A cut at 15 would keep one byte
    // of that character, so it goes entirely and 14 bytes remain. The case above drops from 18
    // bytes to 15, exactly five characters.
    EXPECT_EQ(jorvappidentity::processName(QStringLiteral("abcdefghijklmn日")), QByteArray("abcdefghijklmn"));
    EXPECT_EQ(jorvappidentity::iconText(QStringLiteral("日历")), QStringLiteral("日"));
    // The letter and its combining accent are two code points but one visible character, so they
    // stay together.
    EXPECT_EQ(jorvappidentity::iconText(QStringLiteral("e\u0301x")), QStringLiteral("e\u0301"));
    EXPECT_EQ(jorvappidentity::iconText(QString()), QString());

    const QImage icon = jorvappidentity::icon(QStringLiteral("日历"));
    EXPECT_EQ(icon.size(), QSize(128, 128));
    // The corner is fully transparent, while the point at mid-height near the left edge shows the
    // solid fill, clear of the drawn character.
    EXPECT_EQ(icon.pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(icon.pixelColor(20, 64).rgb(), QColor::fromRgbF(0.96f, 0.95f, 0.92f).rgb());
    const QString dir = test::artifactDir(QStringLiteral("jorv-runner"));
    for (const auto& [title, file] : {std::pair{QStringLiteral("日历"), QStringLiteral("icon-calendar.png")},
                                      std::pair{QStringLiteral("JORV 应用"), QStringLiteral("icon-default.png")},
                                      std::pair{QStringLiteral("Notes"), QStringLiteral("icon-notes.png")}}) {
        ASSERT_TRUE(jorvappidentity::icon(title).save(dir + QLatin1Char('/') + file));
    }
}

TEST(JorvAppIdentity, ReadsTheBundleIdentifierBesideTheExecutable) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/Contents/MacOS"));
    // Nothing has been written yet, so this pins the result for an absent Info.plist: an empty
    // string.
    EXPECT_EQ(jorvappidentity::bundleIdentifier(dir.path() + QStringLiteral("/Contents/MacOS")), QString());
    // The argument is the executable's directory and the plist sits one level up, in Contents. The
    // nested dict comes first with the same key, so taking the first match in the text would
    // return "wrong"; the key must belong to the top-level dict.
    test::writeFile(dir.path() + QStringLiteral("/Contents/Info.plist"), R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleExecutable</key><string>JORVApplication</string>
<key>Nested</key><dict><key>CFBundleIdentifier</key><string>wrong</string></dict>
<key>CFBundleIdentifier</key><string>ai.zemtrel.wendrix.jorv.app.0123</string>
</dict></plist>)");
    EXPECT_EQ(jorvappidentity::bundleIdentifier(dir.path() + QStringLiteral("/Contents/MacOS")),
              QStringLiteral("ai.zemtrel.wendrix.jorv.app.0123"));
}

// Pictures: the web window with the owner's menu open on a light and a dark
// page, the native variant, and a two-button alert.
QImage withPopup(QWidget* window, QWidget* popup) {
    // A popup is a window of its own and is missing from window->grab(), so both are grabbed and
    // painted on one canvas. Positions are in screen coordinates until the area's top-left is
    // subtracted: with the window at x 100 and a popup at x 80, the window is drawn at x 20.
    const QRect windowRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    QRect area = windowRect;
    if (popup && popup->isVisible()) area = area.united(popup->geometry());
    QImage image(area.size(), QImage::Format_RGB32);
    // A new QImage is uninitialised, so parts covered by neither window nor popup need a defined
    // colour.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(windowRect.topLeft() - area.topLeft(), window->grab());
    if (popup && popup->isVisible()) painter.drawPixmap(popup->geometry().topLeft() - area.topLeft(), popup->grab());
    return image;
}

TEST(KeltoJorvAppWindowPictures, RendersBothVariantsMenusAndAnAlert) {
    const QString dir = test::artifactDir(QStringLiteral("jorv-runner"));
    for (const auto& [name, colour, dark] :
         {std::tuple{"light", QColor(250, 249, 245), false}, std::tuple{"dark", QColor(22, 26, 30), true}}) {
        SCOPED_TRACE(name);
        WindowHarness harness(JorvAppVariant::Web, json(R"({"title":"日历","owner":true})"));
        harness.window->installMainMenu(QStringLiteral("日历"), [] {});
        harness.window->show(0);
        harness.guest->onAppearance(colour, dark);
        spin(50);
        QToolButton* button = harness.window->manageButton();
        // popup() returns at once, unlike exec(), so the test can go on to grab the open menu.
        harness.window->manageMenu()->popup(button->mapToGlobal(QPoint(0, button->height())));
        spin(100);
        const QImage image = withPopup(harness.window.get(), harness.window->manageMenu());
        // Holds while the menu ends above this point. A menu reaching below the window would
        // enlarge the canvas, and the sample could then land on the menu or on white.
        EXPECT_EQ(image.pixelColor(40, image.height() - 20).rgb(), colour.rgb());
        ASSERT_TRUE(image.save(dir + QStringLiteral("/web-owner-menu-%1.png").arg(QLatin1String(name))));
        harness.window->manageMenu()->hide();
    }
    WindowHarness native(JorvAppVariant::Flutter, json(R"({"title":"日历"})"));
    native.window->installMainMenu(QStringLiteral("日历"), [] {});
    native.window->show(0);
    spin(50);
    const QImage nativeImage = native.window->grab().toImage();
    // No page has reported a colour here, so the light default background must show.
    EXPECT_EQ(nativeImage.pixelColor(nativeImage.width() / 2, nativeImage.height() - 20).rgb(),
              KeltoJorvAppWindow::defaultBackground(false).rgb());
    ASSERT_TRUE(nativeImage.save(dir + QStringLiteral("/flutter-window.png")));

    native.window->alert(QStringLiteral("删除这条记录？"), QStringLiteral("删除后无法恢复。"), QStringLiteral("删除"),
                         QStringLiteral("取消"), [](bool) {});
    spin(100);
    QMessageBox* box = native.window->openAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->buttons().size(), 2);
    ASSERT_TRUE(box->grab().save(dir + QStringLiteral("/alert-two-buttons.png")));
}

}  // namespace
}  // namespace kelto
