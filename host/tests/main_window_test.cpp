/*
 * Runs the main window and its glass container for real, feeds them clicks, keys, wheel events and
 * channel calls, and checks the resulting window state, event logs and channel lists. A test that
 * opens a MainFlutterWindow in this process makes a TempHome first, so the home outlives the
 * window that uses it. StartedWindow waits for the real interface library to start,
 * QuestionedWindow names a library that does not exist so the test can answer for the interface,
 * and PageWindow needs no engine at all. Effects may arrive on a later turn of the event loop,
 * which is why many checks wait with a time limit instead of comparing at once.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QThread>
#include <QWheelEvent>
#include <QWindow>

#include "app/accounts/storage_paths.h"
#include "engine/desktop_settings.h"
#include "engine/entry_points.h"
#include "engine/testing/test_support.h"
#include "host/kelto_glass_container_view.h"
#include "host/kelto_platform_host.h"
#include "host/kelto_window_buttons.h"
#include "host/main_flutter_window.h"
#include "host/startup_fonts.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelto;

namespace {

// Brings the window up in the order its start needs: construct, awakeFromNib, show, then wait up
// to five seconds for interfaceStarted. A start that times out is recorded with EXPECT, so the
// test body still runs and may report follow-on failures.
struct StartedWindow {
    MainFlutterWindow window;
    // With the default empty steps the window registers just its own "kelto/window" channel on the
    // host side; a test that needs more host channels passes steps that create them.
    explicit StartedWindow(MainFlutterWindow::Steps steps = {})
        : window(InterfaceLibrary::defaultPath(), std::move(steps)) {
        QSignalSpy started(&window, &MainFlutterWindow::interfaceStarted);
        window.awakeFromNib();
        window.show();
        // wait() counts emissions that arrive while it spins the event loop, not earlier ones, so
        // this also relies on the start finishing on a later turn than awakeFromNib and show.
        EXPECT_TRUE(started.wait(5000));
    }
    // Speaks as the interface's end of "kelto/window" and blocks until the host has replied, so a
    // check on the next line already sees the effect. An unknown method comes back out of the
    // await as an exception.
    Json call(const QString& method, const Json& args = nullptr) {
        MethodChannel ui("kelto/window", window.messenger(), ChannelSide::Interface);
        return test::await(ui.invokeMethod(method, args));
    }
};

}  // namespace

TEST(MainFlutterWindow, StartsTheInterfaceAfterEveryChannelExists) {
    test::TempHome home;
    StartedWindow w;
    EXPECT_TRUE(w.window.started());
    EXPECT_EQ(w.window.windowTitle(), "Kelto");
    // No steps were given, so the list is exactly one entry; a channel registered by accident
    // would show here.
    EXPECT_EQ(w.window.messenger()->channels(ChannelSide::Host), QStringList{"kelto/window"});
    // The interface built its root inside the engine's view, above the page layer.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w.window.interfaceView()->findChild<QWidget*>("KeltoApp") != nullptr; }, 5000));
    EXPECT_EQ(w.window.interfaceView()->parentWidget(), w.window.container());
    // Qt stacks sibling widgets in the order of children(), so index 0 is the lowest: the page
    // layer must lie beneath the interface view.
    EXPECT_EQ(w.window.container()->children().indexOf(w.window.container()->pageLayer()), 0);

    // The picture is for people to look at; the test itself only demands that saving it succeeds.
    const QString dir = test::artifactDir("host");
    EXPECT_TRUE(w.window.grab().save(dir + "/main_window.png"));
}

TEST(MainFlutterWindow, WindowChannel) {
    test::TempHome home;
    StartedWindow w;
    // The window starts in the workbench layout. Switching it off first makes the malformed calls
    // below meaningful: one that fell back to the starting value would flip the flag to true and
    // be noticed.
    EXPECT_TRUE(w.call("layout", Json{{"workbench", false}}).is_null());
    EXPECT_FALSE(w.window.workbenchLayout());
    // Null, a string in place of the boolean, a missing key and an array instead of an object:
    // each gets an ordinary null reply and leaves the layout as it was.
    for (const Json& ignored : {Json(), Json{{"workbench", "no"}}, Json{{"other", true}}, Json::array({false})}) {
        EXPECT_TRUE(w.call("layout", ignored).is_null());
        EXPECT_FALSE(w.window.workbenchLayout());
    }
    EXPECT_TRUE(w.call("layout", Json{{"workbench", true}}).is_null());
    EXPECT_TRUE(w.window.workbenchLayout());
    EXPECT_TRUE(w.call("drag").is_null());  // no press seen yet: nothing happens
    // "drag" moves the window only while the left button is down.
    QWindow* handle = w.window.windowHandle();
    // The events go to the QWindow rather than to a widget, so they take the window's own
    // dispatch, where the state of the left button is followed.
    QTest::mousePress(handle, Qt::LeftButton, {}, {300, 20});
    EXPECT_TRUE(w.window.leftButtonHeld());
    QTest::mouseMove(handle, {320, 24});
    EXPECT_TRUE(w.window.leftButtonHeld());
    QTest::mouseRelease(handle, Qt::LeftButton, {}, {320, 24});
    EXPECT_FALSE(w.window.leftButtonHeld());
    // A right press must not count as the left button being held, or "drag" would move the window
    // during a right click.
    QTest::mousePress(handle, Qt::RightButton, {}, {300, 20});
    EXPECT_FALSE(w.window.leftButtonHeld());
    QTest::mouseRelease(handle, Qt::RightButton, {}, {300, 20});

    // "none" makes a title-bar double-click do nothing. The channel's "zoom" obeys that setting,
    // so the window must neither maximise nor change its geometry.
    desktopsettings::setOverride("org.gnome.desktop.wm.preferences", "action-double-click-titlebar", QString("none"));
    const QRect before = w.window.geometry();
    EXPECT_TRUE(w.call("zoom").is_null());
    EXPECT_FALSE(w.window.isMaximized());
    EXPECT_EQ(w.window.geometry(), before);
    // The override lives outside the window object, so it has to be cleared here or later tests in
    // this process would run with it.
    desktopsettings::clearOverrides();

    EXPECT_THROW(w.call("resize"), MethodNotImplemented);
}

namespace {

using Role = KeltoWindowButton::Role;

// Reads the frames in the order Close, Minimize, Zoom; the expected lists in the tests below are
// written in the same order.
QList<QRect> buttonFrames(MainFlutterWindow& window) {
    QList<QRect> frames;
    for (Role role : {Role::Close, Role::Minimize, Role::Zoom})
        frames << window.windowButtons()->button(role)->geometry();
    return frames;
}

// QRect::center rounds down: the frame {19, 16, 12, 12} spans 19 to 30 and 16 to 27, which gives
// (24, 21). Callers use the result as a window position, which holds as long as the buttons'
// parent sits at the window's origin.
QPoint centreOf(MainFlutterWindow& window, Role role) {
    return window.windowButtons()->button(role)->geometry().center();
}

}  // namespace

// Switches workbench to compact and back, with a resize in between, to show that the frames depend
// on the layout alone and not on the window's size or on earlier switches.
TEST(MainFlutterWindow, WindowButtonsSitInTheTitleBarOfEitherLayout) {
    test::TempHome home;
    StartedWindow w;
    // Buttons are 12 pixels wide and start 20 apart, leaving gaps of 8. The compact layout is the
    // same row moved 5 left and 8 up.
    const QList<QRect> workbench{{19, 16, 12, 12}, {39, 16, 12, 12}, {59, 16, 12, 12}};
    const QList<QRect> compact{{14, 8, 12, 12}, {34, 8, 12, 12}, {54, 8, 12, 12}};
    EXPECT_EQ(buttonFrames(w.window), workbench);
    w.call("layout", Json{{"workbench", false}});
    EXPECT_EQ(buttonFrames(w.window), compact);
    // The buttons hang on the top left corner, so a window grown to the right and downwards must
    // leave them where they are.
    w.window.resize(w.window.size() + QSize(40, 30));
    EXPECT_EQ(buttonFrames(w.window), compact);
    w.call("layout", Json{{"workbench", true}});
    EXPECT_EQ(buttonFrames(w.window), workbench);
    // Above the interface, where the pointer finds them.
    for (Role role : {Role::Close, Role::Minimize, Role::Zoom}) {
        // childAt returns the topmost visible child at that point, so getting the button itself
        // proves that the interface view does not cover it and swallow its clicks.
        EXPECT_EQ(w.window.childAt(centreOf(w.window, role)), w.window.windowButtons()->button(role));
        EXPECT_FALSE(w.window.windowButtons()->button(role)->accessibleName().isEmpty());
    }
}

TEST(MainFlutterWindow, WindowButtonsCloseMinimiseAndZoomAsClicked) {
    test::TempHome home;
    StartedWindow w;
    // The clicks below are meant for a window that is on screen, so the test stops here if it does
    // not get that far.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    QWindow* handle = w.window.windowHandle();
    // The button zooms whatever the title bar's double-click would do.
    desktopsettings::setOverride("org.gnome.desktop.wm.preferences", "action-double-click-titlebar", QString("none"));
    // Unlike the "zoom" call on the channel, the button maximises even while the double-click
    // setting says "none". The change of state can take the window system a moment, hence the
    // wait.
    QTest::mouseClick(handle, Qt::LeftButton, {}, centreOf(w.window, Role::Zoom));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.window.isMaximized(); }, 2000));
    // The centre is read afresh because the window has changed size since the first click; a
    // second click on the same button restores it.
    QTest::mouseClick(handle, Qt::LeftButton, {}, centreOf(w.window, Role::Zoom));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.window.isMaximized(); }, 2000));
    desktopsettings::clearOverrides();

    QTest::mouseClick(handle, Qt::LeftButton, {}, centreOf(w.window, Role::Minimize));
    // Read without a wait, so the minimised state has to be set by the time the click returns.
    EXPECT_TRUE(w.window.isMinimized());
    // The window must be back on screen before the next click, which is aimed at its Close button.
    w.window.showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));

    QTest::mouseClick(handle, Qt::LeftButton, {}, centreOf(w.window, Role::Close));
    // The interface is asked first; it agrees on a later turn at the latest.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.window.isVisible(); }, 5000));
}

TEST(MainFlutterWindow, WindowButtonsShowGlyphsOnHoverAndDimWhileInactive) {
    test::TempHome home;
    StartedWindow w;
    // Dimming follows activation, so the test needs the window active before it can expect
    // undimmed buttons.
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QWindow* handle = w.window.windowHandle();
    auto* buttons = w.window.windowButtons();
    const QString dir = test::artifactDir("host");
    // The title bar corner four times over, to see the pixels.
    auto save = [&](const char* name) {
        // The grabbed corner covers the buttons of the workbench layout, the last of which ends at
        // x = 70. FastTransformation copies the nearest pixel, so the enlarged picture keeps hard
        // edges instead of blurring them.
        const QPixmap corner = w.window.grab(QRect(0, 0, 96, 44));
        EXPECT_TRUE(corner.scaled(corner.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                        .save(dir + "/window_buttons_" + name + ".png"));
    };
    // Takes a pointer to a member function, so one helper reads either showsGlyph or isDimmed from
    // the three buttons and returns them as a list to compare with none or all.
    auto states = [&](bool (KeltoWindowButton::*state)() const) {
        QList<bool> out;
        for (Role role : {Role::Close, Role::Minimize, Role::Zoom}) out << (buttons->button(role)->*state)();
        return out;
    };
    const QList<bool> none{false, false, false}, all{true, true, true};
    // The X pointer goes there too: its own crossing events would otherwise
    // undo a synthetic hover when the server sends them late.
    auto pointAt = [&](QPoint at) {
        QCursor::setPos(handle->mapToGlobal(at));
        QTest::mouseMove(handle, at);
    };

    // A point in the interface far from the buttons, to begin without hover whatever place the
    // pointer was left in.
    pointAt({400, 300});
    EXPECT_EQ(states(&KeltoWindowButton::showsGlyph), none);
    EXPECT_EQ(states(&KeltoWindowButton::isDimmed), none);
    save("active");
    // Hover reaches the buttons through the window's event queue: wait for it.
    pointAt(centreOf(w.window, Role::Minimize));
    // The pointer is over Minimize alone, yet all three must show their glyphs: the buttons react
    // to hover as a group.
    EXPECT_TRUE(test::spinUntil([&] { return states(&KeltoWindowButton::showsGlyph) == all; }));
    save("hover");
    pointAt({400, 300});
    EXPECT_TRUE(test::spinUntil([&] { return states(&KeltoWindowButton::showsGlyph) == none; }));

    // A second top-level window takes the activation away. It lives to the end of the test, so the
    // main window stays inactive during the checks that follow.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(test::spinUntil([&] { return states(&KeltoWindowButton::isDimmed) == all; }));
    save("inactive");
    EXPECT_TRUE(w.window.grab().save(dir + "/main_window_inactive.png"));
    // Pointing at them while inactive brings the colours and glyphs back.
    pointAt(centreOf(w.window, Role::Close));
    // The other window still has the activation here; hovering over Close alone is enough to undim
    // all three.
    EXPECT_TRUE(test::spinUntil([&] { return states(&KeltoWindowButton::isDimmed) == none; }));
    save("inactive_hover");
}

// Ctrl+Q closes wherever the focus is, while Ctrl+W closes only when the focus is outside a page,
// since a page may have its own use for that key.
TEST(MainFlutterWindow, CtrlQAndCtrlWCloseTheWindowUnlessAPageHasCtrlW) {
    test::TempHome home;
    struct Case {
        // The name is also input: the modifier is derived from whether it begins with "Ctrl", so
        // renaming a case can change what it presses.
        const char* name;
        Qt::Key key;
        bool focusInPage;
        bool closes;
    };
    const Case cases[] = {
        {"Ctrl+Q", Qt::Key_Q, false, true},          {"Ctrl+W", Qt::Key_W, false, true},
        {"Ctrl+Q in a page", Qt::Key_Q, true, true}, {"Ctrl+W in a page", Qt::Key_W, true, false},
        {"W alone", Qt::Key_W, false, false},
    };
    for (const auto& c : cases) {
        // A fresh window for each case, because a case that closes its window leaves nothing for
        // the next one to use.
        StartedWindow w;
        w.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
        // Stands in for a page's content. Its keyPressEvent leaves the event accepted, so a key
        // logged here does not travel on to the parent widgets.
        struct Page : QWidget {
            using QWidget::QWidget;
            QList<int> keys;
            void keyPressEvent(QKeyEvent* e) override { keys << e->key(); }
        };
        // The container's page layer is the parent, so the page is deleted with the window, and a
        // focused page counts as focus inside the page layer.
        auto* page = new Page(w.window.container()->pageLayer());
        page->setFocusPolicy(Qt::StrongFocus);
        page->show();
        if (c.focusInPage)
            page->setFocus();
        else
            w.window.interfaceView()->setFocus();
        // "W alone" does not start with "Ctrl" and is sent bare; it shows that the shortcut
        // depends on the modifier and not on the letter.
        const Qt::KeyboardModifiers modifiers =
            QString(c.name).startsWith("Ctrl") ? Qt::ControlModifier : Qt::NoModifier;
        QTest::keyClick(w.window.windowHandle(), c.key, modifiers);
        if (c.closes) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !w.window.isVisible(); }, 5000)) << c.name;
        } else {
            // A close could still come on a later turn, so the loop runs for 50 ms before the
            // window is declared to have stayed open.
            QTest::qWait(50);
            EXPECT_TRUE(w.window.isVisible()) << c.name;
        }
        // Staying open is not enough: the key must also reach the page. contains is used instead
        // of equality because the press of Ctrl itself may be logged too.
        if (c.focusInPage && !c.closes) {
            EXPECT_TRUE(page->keys.contains(c.key)) << c.name;
        }
    }
}

namespace {

// A window whose interface never loads, so the test alone answers the quit
// question on "kelto/lifecycle".
struct QuestionedWindow {
    MainFlutterWindow window{QStringLiteral("/nonexistent/libApp.so")};
    QStringList answers;  // what the next questions get: "exit", "cancel", "hold"
    // Counts each "requestAppExit" when it arrives, before any holding back, so a question that is
    // still open is already included.
    int asked = 0;
    // A held answer waits for this flag; the test sets it to let the answer go.
    bool released = false;

    QuestionedWindow() {
        window.awakeFromNib();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The handler goes on working after this temporary MethodChannel is gone, since the
        // messenger keeps it. It captures this, so the object has to stay where it was built.
        MethodChannel("kelto/lifecycle", window.messenger(), ChannelSide::Interface)
            .setMethodCallHandler([this](const QString& method, const Json&) -> QCoro::Task<Json> {
                if (method != "requestAppExit") throw MethodNotImplemented("kelto/lifecycle", method);
                ++asked;
                // Once the script is used up the answer is "exit", so a test only has to list the
                // answers that differ.
                const QString answer = answers.isEmpty() ? QString("exit") : answers.takeFirst();
                // The wait is a coroutine that sleeps in short steps, so the event loop keeps
                // running and further close attempts can arrive while the question is open.
                if (answer == "hold") {
                    while (!released) co_await sleepFor(Clock::current(), 5);
                }
                // Anything but "cancel" becomes "exit"; a held question therefore ends in an exit
                // once released.
                co_return Json{{"response", answer == "cancel" ? "cancel" : "exit"}};
            });
    }
};

}  // namespace

// Covers the three outcomes of a close: the interface refuses, its answer is still pending, or
// nobody is there to be asked.
TEST(MainFlutterWindow, EveryCloseAsksTheInterfaceAndQuitsOnlyOnExit) {
    test::TempHome home;
    {
        // Refused: the window stays; asked again on the next close.
        QuestionedWindow q;
        q.answers = {"cancel"};
        q.window.close();
        QTest::qWait(50);
        EXPECT_TRUE(q.window.isVisible());
        EXPECT_EQ(q.asked, 1);
        // Ctrl+Q takes the same route as close(), so it raises a second question. The script is
        // empty by now, the answer is "exit" and the window closes.
        QTest::keyClick(q.window.windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !q.window.isVisible(); }, 5000));
        EXPECT_EQ(q.asked, 2);
    }
    {
        // While the answer is open, further closes (the button, the window
        // manager) ask nothing more; the answer "exit" closes the window.
        QuestionedWindow q;
        q.answers = {"hold"};
        q.window.close();
        QTest::mouseClick(q.window.windowHandle(), Qt::LeftButton, {}, centreOf(q.window, Role::Close));
        QCloseEvent fromWindowManager;  // what a window manager's close arrives as
        // Sent to the QWindow instead of calling close() on the widget, which makes it a different
        // way in from the two attempts before it.
        QCoreApplication::sendEvent(q.window.windowHandle(), &fromWindowManager);
        QTest::qWait(50);
        EXPECT_TRUE(q.window.isVisible());
        // Three attempts, one question: a close that comes while an answer is awaited joins the
        // open question.
        EXPECT_EQ(q.asked, 1);
        q.released = true;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !q.window.isVisible(); }, 5000));
        // The count is read again after the window has gone, because closing on "exit" must not
        // ask once more.
        EXPECT_EQ(q.asked, 1);
    }
    {
        // No interface end at all: the close goes through at once.
        MainFlutterWindow window(QStringLiteral("/nonexistent/libApp.so"));
        window.awakeFromNib();
        window.show();
        // Visibility is read straight afterwards without a wait, so with no handler on the
        // interface's side the close has to finish inside this call.
        window.close();
        EXPECT_FALSE(window.isVisible());
    }
}

TEST(MainFlutterWindow, ChannelsComeIntoBeingInStartUpOrder) {
    test::TempHome home;
    // What the channels answer does not matter in this test, only that a handler exists and when
    // it was registered.
    auto answerNull = [](const QString&, const Json&) -> QCoro::Task<Json> { co_return Json(); };
    MainFlutterWindow::Steps steps;
    steps.registerDiagnosticsChannel = [=](Messenger* m) {
        MethodChannel("kelto/diagnostics", m, ChannelSide::Host).setMethodCallHandler(answerNull);
    };
    steps.createBrowserHost = [=](Messenger* m, KeltoGlassContainerView*, QWidget*) {
        MethodChannel("kelto/browser_host", m, ChannelSide::Host).setMethodCallHandler(answerNull);
    };
    steps.createPlatformHost = [](Messenger* m, PlatformViewRegistry* views, QWidget* window) {
        new KeltoPlatformHost(m, views, window, nullptr, window);
    };
    StartedWindow w(steps);
    // The list keeps the order of registration: diagnostics, the browser host, the platform host's
    // ten channels and last the window's own. By the time "kelto/window" exists, the others can
    // already be called.
    EXPECT_EQ(w.window.messenger()->channels(ChannelSide::Host),
              (QStringList{"kelto/diagnostics", "kelto/browser_host", "kelto/jorv_system", "kelto/jorv_windows",
                           "kelto/jorv_keys", "wendrix/pasteboard", "wendrix/audio_recorder", "wendrix/credentials",
                           "kelto/desktop_permissions", "kelto/desktop_test_window", "kelto/driver_install",
                           "kelto/foreground_control", "kelto/window"}));
    // "kelto/kuv" is a view factory and not a channel, so it is absent from the list above and
    // needs a check of its own.
    EXPECT_TRUE(w.window.platformViews()->hasFactory("kelto/kuv"));
}

TEST(PlatformHost, StepsRunInTheOrderOfTheirTable) {
    // The table has eleven steps: the view factory first, then ten channels.
    EXPECT_EQ(
        KeltoPlatformHost::registrationOrder(),
        (QStringList{"kelto/kuv", "kelto/jorv_system", "kelto/jorv_windows", "kelto/jorv_keys", "wendrix/pasteboard",
                     "wendrix/audio_recorder", "wendrix/credentials", "kelto/desktop_permissions",
                     "kelto/desktop_test_window", "kelto/driver_install", "kelto/foreground_control"}));
    Messenger messenger;
    PlatformViewRegistry views;
    // The guest-view factory is there before the first channel.
    bool factoryFirst = false;
    // Connected before the host is built, because the registrations happen in its constructor and
    // would otherwise go unseen.
    QObject::connect(&messenger, &Messenger::handlerRegistered, [&](ChannelSide, const QString& channel) {
        // The list equals just this channel only at the first registration, so factoryFirst
        // records whether the factory existed at that moment and later signals leave it alone.
        if (messenger.channels(ChannelSide::Host) == QStringList{channel}) factoryFirst = views.hasFactory("kelto/kuv");
    });
    KeltoPlatformHost host(&messenger, &views, nullptr);
    EXPECT_TRUE(factoryFirst);
    // The channels that exist so far came in the table's order.
    QStringList inTableOrder;
    // Filters the table down to names that have a handler, which drops "kelto/kuv". Comparing the
    // result with the messenger's list tests the order alone.
    for (const QString& name : KeltoPlatformHost::registrationOrder()) {
        if (messenger.hasHandler(ChannelSide::Host, name)) inTableOrder << name;
    }
    EXPECT_EQ(messenger.channels(ChannelSide::Host), inTableOrder);
    // The filter would quietly skip a channel that failed to register, so the complete list is
    // spelled out as well.
    EXPECT_EQ(inTableOrder,
              (QStringList{"kelto/jorv_system", "kelto/jorv_windows", "kelto/jorv_keys", "wendrix/pasteboard",
                           "wendrix/audio_recorder", "wendrix/credentials", "kelto/desktop_permissions",
                           "kelto/desktop_test_window", "kelto/driver_install", "kelto/foreground_control"}));
}

TEST(MainFlutterWindow, RestoresTheSavedFrameInsideTheScreenAndTheLaunchColour) {
    test::TempHome home;
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    {
        // The home is new, so the folder for the settings file has to be made before anything is
        // written into it.
        QDir().mkpath(QFileInfo(*MainFlutterWindow::settingsPath()).absolutePath());
        // The enclosing block matters: QSettings writes its changes out when it is destroyed,
        // which has to happen before the window reads the file.
        QSettings settings(*MainFlutterWindow::settingsPath(), QSettings::IniFormat);
        // The saved text is "x y width height". On a free area of 1920 by 1080 at the origin,
        // right() is 1919, so this stores "1819 0 2420 200": too far right, too wide and too low.
        settings.setValue(
            MainFlutterWindow::kSavedFrameName,
            QString("%1 %2 %3 %4").arg(visible.right() - 100).arg(visible.y()).arg(visible.width() + 500).arg(200));
    }
    // The value ends in a line break, as a text file would, and the colour must still be
    // understood.
    test::writeFile(appDataEntry("launch_background"), "#1A2B3C\n");
    StartedWindow w;
    // In the same example the width is cut from 2420 to 1920, and a window that wide fits only if
    // x moves from 1819 back to 0.
    EXPECT_EQ(w.window.geometry().width(), visible.width());
    EXPECT_EQ(w.window.geometry().x(), visible.x());
    // The saved height of 200 must be raised to 720, or to the height of the screen where that is
    // smaller.
    EXPECT_GE(w.window.geometry().height(), std::min(visible.height(), 720));
    EXPECT_TRUE(visible.contains(w.window.geometry()));
    // The hexadecimal pairs of the file in decimal: 1A is 26, 2B is 43 and 3C is 60.
    EXPECT_EQ(w.window.palette().color(QPalette::Window), QColor(26, 43, 60));
}

// Only a user without a password entry and without HOME has no home folder;
// the window then runs in a child as such a user.
TEST(MainFlutterWindow, WithoutAHomeFolderTheFrameIsSavedNowhere) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a child as a user without a password entry";
    // Walks upwards from an arbitrary start until getpwuid finds no entry, so the test does not
    // depend on which accounts the machine has.
    uid_t uid = 47000;
    while (::getpwuid(uid)) ++uid;
    QTemporaryDir tmp;  // the child's temporary folder, open to it
    // QTemporaryDir creates its folder for the owner alone, and the child runs under another user
    // ID.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0777), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each of these could give the child a folder to save in, or point it at one belonging to the
    // parent's user.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.remove(name);
    env.insert("TMPDIR", tmp.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec. The user ID goes last, because after giving up root
    // the process may no longer change its groups. On failure _exit leaves at once without running
    // the parent's exit handlers, and code 90 fails the exit check below.
    child.setChildProcessModifier([uid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(90);
    });
    child.start(QCoreApplication::applicationDirPath() + "/host_test_helper", {"window"});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    QStringList saved;
    // Looks through hidden folders as well, since settings are commonly kept under names that
    // begin with a dot.
    QDirIterator it(tmp.path(), {"Kelto.conf"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) saved << it.next();
    EXPECT_TRUE(saved.isEmpty()) << saved.join(' ').toStdString();
}

TEST(MainFlutterWindow, MissingInterfaceLibraryIsReportedNotCrashed) {
    test::TempHome home;
    MainFlutterWindow window("/nonexistent/libApp.so");
    // The failure is announced by a signal during the wait, so awakeFromNib has to return normally
    // even though the library cannot be opened.
    QSignalSpy failed(&window, &MainFlutterWindow::interfaceFailed);
    window.awakeFromNib();
    EXPECT_TRUE(failed.wait(5000));
    EXPECT_TRUE(window.started());  // the native side stays up
}

// The interface library exports its entry points and nothing of what it
// links in: the loader then binds none of its own code and data through the
// process's whole list of libraries when the host opens it.
TEST(InterfaceLibrary, ExportsOnlyItsEntryPoints) {
    InterfaceLibrary library(InterfaceLibrary::defaultPath());
    for (const char* name : {kMainEntryPoint, kStudioEntryPoint, kApplicationEntryPoint})
        EXPECT_NE(library.resolve(name), nullptr) << name;
    // Opens the same file through plain QLibrary, to look up raw symbol names that are not entry
    // points.
    QLibrary raw(InterfaceLibrary::defaultPath());
    // The loader knows C++ functions by their mangled names only. A name that no longer exists
    // resolves to null too, so these must follow any renaming of the functions for the check to
    // keep its meaning.
    for (const char* inside : {"_ZN5kelto10KeltoFonts12textFamiliesEv",
                               "_ZN5kelto16runInterfaceMainEPNS_13EngineContextENS_15ShellNeighboursE"})
        EXPECT_EQ(raw.resolve(inside), nullptr) << inside;
}

// The start-up font work runs on a thread that ends and goes by itself; the
// text the main thread lays out meanwhile waits for nothing but Qt's lock.
TEST(StartupFonts, TheThreadEndsAndGoes) {
    // A QPointer turns null when its object is deleted, so it can tell a thread that was really
    // removed from one that has merely finished.
    QPointer<QThread> thread = startupfonts::prepare();
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(thread.data(), QThread::currentThread());
    // Latin and Chinese in one line make the layout look for fonts for both scripts while the
    // thread may still be working.
    QTextLayout layout(QStringLiteral("Kelto 正在读取"), QFont());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    EXPECT_TRUE(test::spinUntil([&] { return thread.isNull(); }, 30000)) << "the thread stays";
    // The fonts must remain usable after the thread that prepared them has gone.
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
}

// Asks hitTest directly, without real events. A point goes to the page only if input is on, the
// point lies in the input area and no exclusion covers it.
TEST(GlassContainer, SendsThePointerToThePageOnlyInsideItsInputArea) {
    KeltoGlassContainerView container(QRect(0, 0, 1200, 800));
    auto* interface = new QWidget(&container);
    interface->setGeometry(container.rect());
    interface->show();
    auto* page = new QWidget(container.pageLayer());
    container.pageLayer()->setGeometry(100, 50, 800, 600);
    page->setGeometry(0, 0, 800, 600);
    container.show();

    EXPECT_EQ(container.hitTest({120, 60}), interface);  // input off
    container.setInputEnabled(true);
    container.setInputRect({100, 50, 800, 600});
    EXPECT_EQ(container.hitTest({120, 60}), page);
    EXPECT_EQ(container.hitTest({99, 60}), interface);
    EXPECT_EQ(container.hitTest({100, 50}), page);       // minimum edge inside
    // The area starts at 100 and is 800 wide, so 899 is the last column inside and 900 belongs to
    // the interface.
    EXPECT_EQ(container.hitTest({900, 60}), interface);  // maximum edge outside
    // The exclusion covers x from 100 to 299 and y from 50 to 89: (150, 70) falls in it, while
    // (150, 95) is below it and goes to the page again.
    container.setExclusions({QRect(100, 50, 200, 40)});
    EXPECT_EQ(container.hitTest({150, 70}), interface);
    EXPECT_EQ(container.hitTest({150, 95}), page);
    // Nobody else's hit test of the page layer finds anything.
    EXPECT_EQ(container.pageLayer()->hitTest({120, 60}), nullptr);
}

namespace {

// Keeps the pointer events that reach it as "press 20,10" and the like.
class PointerLog : public QWidget {
public:
    // Without mouse tracking Qt delivers moves only while a button is down, and hovering would
    // leave no trace in the log.
    explicit PointerLog(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }
    QStringList events;
    // Without hover moves, entering and leaving.
    QStringList buttons() const {
        QStringList out;
        for (const QString& e : events) {
            // The blank after "move" matters: it drops hover moves such as "move 400,350" but
            // keeps "move-held 400,300", which belongs to a press.
            if (!e.startsWith("move ") && e != "enter" && e != "leave") out << e;
        }
        return out;
    }

protected:
    // Overrides event() so that the different kinds of event land in one list in the order they
    // came.
    bool event(QEvent* e) override {
        // Positions are relative to this widget, so a page at (100, 50) logs a window point of
        // (400, 300) as "300,250".
        auto at = [](QPointF p) { return QStringLiteral("%1,%2").arg(p.x()).arg(p.y()); };
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove: {
                auto* m = static_cast<QMouseEvent*>(e);
                const char* kind = e->type() == QEvent::MouseButtonPress     ? "press"
                                   : e->type() == QEvent::MouseButtonRelease ? "release"
                                   : m->buttons()                            ? "move-held"
                                                                             : "move";
                events << QStringLiteral("%1 %2").arg(kind, at(m->position()));
                // Accepting the event stops Qt from offering it to the parent widget as well.
                e->accept();
                return true;
            }
            case QEvent::Wheel:
                events << "wheel " + at(static_cast<QWheelEvent*>(e)->position());
                e->accept();
                return true;
            case QEvent::Enter: events << "enter"; break;
            case QEvent::Leave: events << "leave"; break;
            default: break;
        }
        return QWidget::event(e);
    }
};

// The route of a real wheel event: the window finds the widget under it.
void wheelAt(QWindow* window, QPoint at) {
    // An angle delta of 120 is one notch of an ordinary wheel.
    QWheelEvent wheel(at, window->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &wheel);
}

// Writes a point the way PointerLog does, so expected entries can be compared as text.
QString at(QPoint p) { return QStringLiteral("%1,%2").arg(p.x()).arg(p.y()); }

// Members are initialised in the order they are declared, so the window must come before the
// container, and the container before the two logs. The window owns the others as child widgets,
// which is why nothing here deletes them.
struct PageWindow {
    QWidget window;
    KeltoGlassContainerView* container = new KeltoGlassContainerView(QRect(0, 0, 1200, 800), &window);
    PointerLog* interface = new PointerLog(container);
    PointerLog* page = new PointerLog(container->pageLayer());
    PageWindow() {
        window.resize(1200, 800);
        interface->setGeometry(container->rect());
        container->pageLayer()->setGeometry(100, 50, 800, 600);
        page->setGeometry(0, 0, 800, 600);
        // Lets a click give the page the keyboard, which one of the tests below checks.
        page->setFocusPolicy(Qt::ClickFocus);
        container->setInputRect({100, 50, 800, 600});
        container->setExclusions({QRect(100, 50, 200, 40)});
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void clear() {
        interface->events.clear();
        page->events.clear();
    }
};

}  // namespace

TEST(GlassContainer, RealClicksAndWheelsGoWhereTheRuleSends) {
    PageWindow w;
    QWindow* handle = w.window.windowHandle();
    struct Case {
        const char* name;
        bool inputOn;
        QPoint at;
        bool toPage;
    };
    // The case for the minimum edges uses y = 90 and not 50, because the exclusion takes rows 50
    // to 89 at that x; 90 is the first row that belongs to the page.
    const Case cases[] = {
        {"input off", false, {400, 300}, false},          {"inside", true, {400, 300}, true},
        {"left of the area", true, {99, 300}, false},     {"on its minimum edges", true, {100, 90}, true},
        {"on its maximum edge", true, {900, 300}, false}, {"in an exclusion", true, {150, 70}, false},
    };
    for (const auto& c : cases) {
        w.container->setInputEnabled(c.inputOn);
        // Puts the focus on the interface before each click, so a focused page afterwards can only
        // be the work of that click.
        w.interface->setFocus();
        w.clear();
        QTest::mouseClick(handle, Qt::LeftButton, {}, c.at);
        wheelAt(handle, c.at);
        // The page logs positions relative to itself: (100, 90) in the window becomes "0,40"
        // there, while the interface starts at the container's origin and needs no shift.
        const QString local = at(c.toPage ? c.at - QPoint(100, 50) : c.at);
        const QStringList expected{"press " + local, "release " + local, "wheel " + local};
        EXPECT_EQ((c.toPage ? w.page : w.interface)->buttons(), expected) << c.name;
        EXPECT_EQ((c.toPage ? w.interface : w.page)->buttons(), QStringList()) << c.name;
        // A click on a page gives it the keyboard.
        EXPECT_EQ(w.window.focusWidget() == w.page, c.toPage) << c.name;
    }
}

TEST(GlassContainer, APressKeepsThePointerWhereItWentUntilReleased) {
    PageWindow w;
    w.container->setInputEnabled(true);
    QWindow* handle = w.window.windowHandle();

    // Out of the page with the button down: the page follows to the release.
    QTest::mouseMove(handle, {400, 300});
    // The move beforehand brings the pointer to its start, and clearing afterwards keeps the
    // traces of that move out of the log.
    w.clear();
    QTest::mousePress(handle, Qt::LeftButton, {}, {400, 300});
    QTest::mouseMove(handle, {50, 60});
    QTest::mouseRelease(handle, Qt::LeftButton, {}, {50, 60});
    // The page goes on receiving the pointer outside its own bounds: (50, 60) in the window is
    // "-50,10" seen from the page.
    EXPECT_EQ(w.page->buttons(), (QStringList{"press 300,250", "move-held -50,10", "release -50,10"}));
    EXPECT_EQ(w.interface->buttons(), QStringList());

    // Into the page with the button down: the interface keeps it.
    QTest::mouseMove(handle, {50, 300});
    w.clear();
    QTest::mousePress(handle, Qt::LeftButton, {}, {50, 300});
    QTest::mouseMove(handle, {400, 300});
    QTest::mouseRelease(handle, Qt::LeftButton, {}, {400, 300});
    EXPECT_EQ(w.interface->buttons(), (QStringList{"press 50,300", "move-held 400,300", "release 400,300"}));
    EXPECT_EQ(w.page->buttons(), QStringList());

    // Hovering: the page sees the pointer come, move and go.
    w.clear();
    QTest::mouseMove(handle, {50, 300});
    QTest::mouseMove(handle, {500, 400});
    QTest::mouseMove(handle, {50, 300});
    // Compares events and not buttons(), since buttons() would drop exactly the hover entries that
    // matter here.
    EXPECT_EQ(w.page->events, (QStringList{"enter", "move 400,350", "leave"}));
}
